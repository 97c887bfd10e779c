#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// An INI file in the Windows private-profile format: "[Section]" lines and
// "key=value" lines, names looked up without regard to case. Every line the
// program does not change is written back byte for byte, whatever its
// encoding; a UTF-8 byte-order mark is kept and does not hide the first line.
class IniFile
{
public:
    explicit IniFile(const QString &path = QString());

    // Reads the file if it exists; see TextCodec.h for how lines are decoded.
    // False (why) only when the file is there but cannot be read: a missing
    // file reads as empty. Whoever writes the file back must not go on then.
    bool load(QString *error = nullptr);
    void parse(const QByteArray &bytes);

    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    QHash<QString, QString> section(const QString &name) const;
    bool hasSection(const QString &name) const;
    // The key lines of the (first) section of that name, in file order.
    QList<QPair<QString, QString>> entries(const QString &section) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Writes into this file every key of `after` (in the first section of
    // each name) whose value differs from `before`, or that this file lacks:
    // the changes of a copy taken at `before`, laid over the file as it is now.
    void applyChanges(const IniFile &before, const IniFile &after);

    QByteArray serialize() const;
    // Replaces the file (mode 0600) so that a failure at any point leaves
    // the old file whole (see SafeFile.h). False with the reason.
    bool save(QString *error = nullptr) const;

    QString path() const { return m_path; }
    // The file held bytes that no text file holds (a zero byte); its
    // readable lines were used all the same.
    bool wasNotText() const { return m_notText; }

private:
    struct Line {
        QByteArray raw;        // as read, without the line end; empty for new lines
        QByteArray eol;        // the line end as read
        bool isHeader = false;
        QString name;          // section name of a header line, key of a key line
        QString value;         // value of a key line
        bool isKey = false;
        bool rewrite = false;  // written anew from name and value
    };
    int find(const QString &section, const QString &key) const;
    // The line of the first header of that name, or -1.
    int header(const QString &section) const;
    void buildIndex() const;

    QString m_path;
    QVector<Line> m_lines;
    // "section\nkey", folded for a lookup without regard to case -> the first
    // line that holds it; kept up to date as keys are added.
    mutable QHash<QString, int> m_index;
    // Folded section name -> its first header line.
    mutable QHash<QString, int> m_headers;
    mutable bool m_indexValid = false;
    bool m_notText = false;
};

// Integer text as the profile functions read it: decimal, or hexadecimal
// after "0x" or "$"; *ok tells whether it was one of these.
int parseIniInteger(const QString &text, bool *ok);
// Whether text is one or more decimal digits and nothing else.
bool isDecimalDigits(const QString &text);
