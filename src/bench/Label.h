#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QIODevice;
class QProcess;
class QTimer;

// A label for each unit that passes, so that what was written into it is on
// it: printed from a template the printer understands, or drawn as a PDF.

// What a label says about its unit.
struct LabelFields {
    QString number;     // the unit's number, empty when it took none
    QString packet;     // the registration packet, as a field holds it (DeviceText.h)
    QString identity;   // the unit list's Identity, if any
    QString time;       // when the unit passed
    QString port;       // the fixture's port
    QString station;    // the station's name
    QHash<QString, QString> columns;   // the unit list's columns: name -> the unit's value
};

// A template is a text file for the printer (ZPL, TSPL, or any text), taken
// byte for byte except for its placeholders:
//   {number} {packet} {identity} {time} {port} {station}
//   {col:NAME}  the unit's value for a column of the unit list (NAME matched
//               without regard to case)
// "{{" stands for "{" and "}}" for "}". Any other brace is a fault, so that a
// misspelt placeholder never reaches a label: a run is refused before its
// first unit. A value goes in as the unit's bytes (the packet as the device
// holds it; text as UTF-8), as it stands: it is data for the printer's own
// language, never part of a command line. Braces are found as bytes, so a
// template is UTF-8 or any encoding whose characters hold no brace byte.
//
// Whether a template is sound for a list of these columns; else *error says
// where and why ("line 3: {serial} is not a placeholder").
bool checkLabelTemplate(const QByteArray &templ, const QStringList &columns, QString *error);
// The label of one unit; empty with *error for a template that is not sound
// or a column that `fields` lacks.
QByteArray fillLabel(const QByteArray &templ, const LabelFields &fields, QString *error);

// A label size as given on a command line: "50x30mm" (or "50x30", "50.5X30 mm"),
// each side 10 to 1000 mm; else false with *error in words.
bool parseLabelSize(const QString &text, QSizeF *mm, QString *error);

// A PDF label of one page of that size (in mm, no margins), for an ordinary
// printer: the registration packet as a QR code (8-bit mode, level M, its
// bytes exactly, with a quiet zone) and as text (a packet that is not plain
// text as hexadecimal), the identity and the time beside it (below it on a
// label taller than wide). False with *error for an empty packet, or one
// whose QR code would have modules under 0.25 mm (too small to print) on
// that label, or with no QGuiApplication (its fonts draw the text; the
// offscreen platform will do).
//
// The QR code library (libqrencode.so.4, or the file DTU_LIBQRENCODE names)
// is loaded by the first PDF label, or by canDrawPdfLabels(), which says
// why when it cannot be (a PDF label choice is refused before any unit).
//
// Where it goes is the caller's: with a label command, its bytes go to the
// command's standard input as a template's do (`lp` prints a PDF); without
// one, to a file (the path variant replaces the file whole, or leaves it).
bool writePdfLabel(QIODevice *out, const LabelFields &fields, const QSizeF &mm, QString *error);
bool writePdfLabel(const QString &path, const LabelFields &fields, const QSizeF &mm, QString *error);
bool canDrawPdfLabels(QString *why);

// A unit's label, printed at its pass or again later: a PDF label when pdfMm
// is valid, else the template filled in; empty (error) when it cannot be made.
// The time is the unit's in local time, as it passed.
QByteArray makeLabel(const QDateTime &when, LabelFields fields, const QByteArray &templ, const QSizeF &pdfMm,
                     QString *error);

// One label at a time to the user's print command ("lp -d NAME -o raw" for a
// raw label printer). The command line is the user's own and is run by the
// shell on purpose (/bin/sh -c); the label's bytes go only to its standard
// input, which is then closed. Never blocks: finished() tells how it ended.
// A command that outlives its time-out is killed with the processes it
// started (it runs in a process group of its own).
class LabelPrinter : public QObject
{
    Q_OBJECT
public:
    explicit LabelPrinter(QObject *parent = nullptr);
    // A job still running is killed.
    ~LabelPrinter() override;

    // Starts a job (a time-out of at least 1 s); false (and nothing
    // started) while one is running.
    bool print(const QString &command, const QByteArray &label, int timeoutSeconds = 30);
    bool isBusy() const { return m_process != nullptr; }

signals:
    // ok: the command ended with status 0. why, otherwise: "exit status 3:
    // <first line of its standard error>", "killed by a signal", "did not end
    // within 30 s (killed)", "could not start: <reason>", "no print command".
    void finished(bool ok, const QString &why);

private:
    void done(bool ok, const QString &why);
    void killGroup();

    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_stderr;
    int m_timeout = 0;
    bool m_timedOut = false;
};
