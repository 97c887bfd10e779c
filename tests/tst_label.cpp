/*
 * Tests labels from template to output: filling in a unit's fields, handing the bytes to a print
 * command, and drawing a PDF. The fields come from someUnit(), whose packet a test can replace to
 * bring in bytes that are not text. Printing is asynchronous, so those tests start a LabelPrinter
 * and wait for its finished signal, which carries success and a reason. PDF output is judged from
 * outside, by turning the page into an image and reading its QR code and words with command-line
 * tools.
 */
#include "Catalogue.h"
#include "DeviceText.h"
#include "Label.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

// Labels: templates filled, print commands run as the user's shell runs
// them, PDF labels whose QR code a reader gives back byte for byte.
class TstLabel : public QObject
{
    Q_OBJECT
private slots:
    // The messages in English, as dtu-cli gives them.
    void initTestCase() { LanguageSetting = false; }
    void fill_data();
    void fill();
    void exampleTemplate();
    void printerGetsTheLabel();
    void printerFailures_data();
    void printerFailures();
    void printerTimeOut();
    void pdf_data();
    void pdf();
    void pdfRefused();
    void sizes_data();
    void sizes();
};

namespace {

// The packet goes through deviceText(), so arbitrary device bytes can be carried in a text field
// and come out unchanged. The non-ASCII column value lets a row check that list text lands in the
// label as UTF-8.
LabelFields someUnit(const QByteArray &packet = "LOGIN:0042")
{
    LabelFields f;
    f.number = "42";
    f.packet = deviceText(packet);
    f.identity = "Pump 1";
    f.time = "2024-05-06T07:08:09+02:00";
    f.port = "/dev/ttyUSB0";
    f.station = "line-2";
    f.columns = {{"Port1", "5001"}, {"APN Str", "专网"}};
    return f;
}

// A program's standard output, once it has ended with status 0.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning() << program << args << "failed:" << p.readAllStandardError();
    // A non-zero status gives a marker instead of empty output, because pdf() expects empty output
    // from pdftoppm when it succeeds.
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("(failed)");
}

// True when the process has no entry in /proc or is a zombie: a killed process keeps its entry
// until its parent collects it. The state letter is looked up after the last ')', since the
// program name in brackets may itself hold blanks or brackets; "12 (sleep) S 1" gives "S".
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

void TstLabel::fill_data()
{
    QTest::addColumn<QByteArray>("templ");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("label");   // empty: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("every field") << QByteArray("N={number} P={packet} I={identity}\r\nT={time} O={port} S={station}")
                                 << QByteArray("LOGIN:0042")
                                 << QByteArray("N=42 P=LOGIN:0042 I=Pump 1\r\nT=2024-05-06T07:08:09+02:00 O=/dev/ttyUSB0 S=line-2")
                                 << "";
    // Column names ignore case, whereas the fixed placeholders do not, as the row with {Number}
    // shows.
    QTest::newRow("list columns, any case") << QByteArray("{col:Port1}/{col:port1}/{col:APN Str}") << QByteArray("X")
                                            << QByteArray("5001/5001/专网") << "";
    // Doubled braces are taken from left to right: in {{{number}}} the first two make a brace,
    // {number} makes 42 and the last two make a brace, giving {42}.
    QTest::newRow("literal braces") << QByteArray("{{x}} {{{number}}} }}{{") << QByteArray("X")
                                    << QByteArray("{x} {42} }{") << "";
    QTest::newRow("the packet's own bytes") << QByteArray("^FD{packet}^FS") << QByteArray("\xC9\xE8\xB1\xB8-42\x01")
                                            << QByteArray("^FD\xC9\xE8\xB1\xB8-42\x01^FS") << "";
    QTest::newRow("an unknown placeholder")
        << QByteArray("^XA\n^FD{serial}^FS") << QByteArray("X") << QByteArray()
        << "line 2: {serial} is not a placeholder ({number}, {packet}, {identity}, {time}, {port}, {station}, {col:NAME})";
    QTest::newRow("a placeholder in another case") << QByteArray("{Number}") << QByteArray("X") << QByteArray()
                                                   << "line 1: {Number} is not a placeholder ({number}, {packet}, "
                                                      "{identity}, {time}, {port}, {station}, {col:NAME})";
    QTest::newRow("a column the list lacks") << QByteArray("a\rb\r{col:IP9}") << QByteArray("X") << QByteArray()
                                             << "line 3: the unit list has no column IP9";
    // The first } closes the placeholder, which leaves the second one without a partner.
    QTest::newRow("a brace alone") << QByteArray("SIZE 50 mm, 30 mm\n{number}}") << QByteArray("X") << QByteArray()
                                   << "line 2: a } alone (}} stands for a brace)";
    // A placeholder may not run over a line end, and the error names the line where it was opened.
    QTest::newRow("a placeholder not closed") << QByteArray("{number\n}") << QByteArray("X") << QByteArray()
                                              << "line 1: a { that opens no placeholder ({{ stands for a brace)";
}

void TstLabel::fill()
{
    QFETCH(QByteArray, templ);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, label);
    QFETCH(QString, error);
    const LabelFields fields = someUnit(packet);
    QString why;
    // The check knows only the column names, while the filling has the values; both must reach the
    // same verdict with the same words, so that a template accepted beforehand does not fail at a
    // unit.
    QCOMPARE(checkLabelTemplate(templ, fields.columns.keys(), &why), error.isEmpty());
    QCOMPARE(why, error);
    // Cleared so that the second comparison cannot pass on the reason left by the check.
    why.clear();
    QCOMPARE(fillLabel(templ, fields, &why), label);
    QCOMPARE(why, error);
}

void TstLabel::exampleTemplate()
{
    QFile f(QStringLiteral(DTU_EXAMPLES "/label.zpl"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray templ = f.readAll();
    QString why;
    // These columns and those of someUnit() have only Port1 in common. As the template must pass
    // here and also fill below, it can use no other list column.
    QVERIFY2(checkLabelTemplate(templ, {"Identity", "DevID", "IP1", "Port1"}, &why), qPrintable(why));
    const QByteArray label = fillLabel(templ, someUnit(), &why);
    QVERIFY(label.startsWith("^XA"));
    // The "MA," belongs to ZPL's QR field, as error correction level and input mode; the packet
    // starts after it.
    QVERIFY(label.contains("^BQN,2,4^FDMA,LOGIN:0042^FS"));
    QVERIFY(label.contains("^FDNo. 42^FS"));
    QVERIFY(label.contains("^FDPump 1^FS"));
}

// What the command reads is the label, whatever bytes it holds; a value that
// looks like shell code stays data.
void TstLabel::printerGetsTheLabel()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("label.out"), touched = dir.filePath("touched");
    // The length is given because the packet holds a NUL byte, at which a plain C string would
    // end.
    LabelFields fields = someUnit(QByteArray("\xC9\xE8\xB1\xB8\0-", 6));
    // Three ways to break out into a shell: $(...), a closing quote and backticks. If the value
    // ever became part of the command line, one of them would create the file looked for at the
    // end.
    fields.identity = QStringLiteral("$(touch %1)';touch %1;'`touch %1`").arg(touched);
    QString why;
    const QByteArray label = fillLabel("^XA^FD{packet}^FS\r\n^FD{identity}^FS^XZ\n", fields, &why);
    QVERIFY2(!label.isEmpty(), qPrintable(why));

    LabelPrinter printer;
    QSignalSpy finished(&printer, &LabelPrinter::finished);
    QVERIFY(printer.print(QStringLiteral("cat > '%1'").arg(out), label));
    QVERIFY(printer.isBusy());
    // One printer runs one command at a time. A second label is refused, not queued, and the file
    // compared below must still hold the first.
    QVERIFY(!printer.print(QStringLiteral("cat > '%1'").arg(out), "other"));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QString());
    QVERIFY(!printer.isBusy());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), label);
    QVERIFY(!QFile::exists(touched));
}

void TstLabel::printerFailures_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("why");   // a regular expression
    QTest::newRow("an exit status") << "cat >/dev/null; exit 3" << "exit status 3";
    // The first line on standard error is blank and the last is "more"; the reason takes the first
    // line that says something and leaves out the rest.
    QTest::newRow("what it said") << "echo >&2; echo 'lp: The printer or class does not exist.' >&2; echo more >&2; exit 1"
                                  << "exit status 1: lp: The printer or class does not exist\\.";
    // Shells word this message differently, so only the status 127, the command's name and "not
    // found" are fixed.
    QTest::newRow("no such command") << "no-such-print-command-x7" << "exit status 127: .*no-such-print-command-x7.*not found";
    QTest::newRow("a signal") << "kill -9 $$" << "killed by a signal";
    // With standard input closed, writing the label fails as well, yet the exit status must remain
    // the reported reason.
    QTest::newRow("reads nothing, fails") << "exec 0<&-; exit 4" << "exit status 4";
    // A blank command is also reported through the signal, and print() still returns true for it.
    QTest::newRow("no command") << " " << "no print command";
}

void TstLabel::printerFailures()
{
    QFETCH(QString, command);
    QFETCH(QString, why);
    LabelPrinter printer;
    QSignalSpy finished(&printer, &LabelPrinter::finished);
    // 200000 bytes are more than a Linux pipe holds by default (64 KiB), so a command that does
    // not read leaves part of the label unwritten.
    QVERIFY(printer.print(command, QByteArray(200000, 'x')));
    // wait() sees only signals sent after it was called, so a failure must not be reported from
    // inside print().
    QVERIFY(finished.wait(120000));
    // A failed write and the end of the process can both occur in one run, but they must lead to
    // one report.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QString said = finished.first().at(1).toString();
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(why)).match(said).hasMatch(), qPrintable(said));
}

// A command that never ends is killed at its time-out, with what it started.
void TstLabel::printerTimeOut()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    LabelPrinter printer;
    QSignalSpy finished(&printer, &LabelPrinter::finished);
    // The shell starts a sleep in the background, notes its process id and waits. Killing the
    // shell alone would leave the sleep running, which the recorded id brings to light.
    QVERIFY(printer.print(QStringLiteral("sleep 3000 & echo $! > '%1'; wait").arg(pidFile), "label", 1));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("did not end within 1 s (killed)"));
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const qint64 pid = f.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 60000);
}

void TstLabel::pdf_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("text");   // the packet as the label shows it
    QTest::newRow("plain, wide") << QByteArray("LOGIN:0042") << "50x30mm" << "LOGIN:0042";
    // A packet that is not plain text is shown as hex: C9 E8 B1 B8 are the four GBK bytes, 2D is
    // the hyphen and 30 30 34 32 are the digits 0042.
    QTest::newRow("GBK bytes, tall") << QByteArray("\xC9\xE8\xB1\xB8-0042") << "30x50mm" << "HEX C9E8B1B82D30303432";
}

void TstLabel::pdf()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, size);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("label.pdf");
    QSizeF mm;
    QString why;
    QVERIFY(parseLabelSize(size, &mm, &why));
    QVERIFY2(writePdfLabel(pdf, someUnit(packet), mm, &why), qPrintable(why));

    QCOMPARE(run("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, dir.filePath("label")}), QByteArray());
    QImage image(dir.filePath("label.png"));
    QVERIFY(!image.isNull());
    // The page is the label, in whole points (a point is 4 pixels at 300 dpi).
    QVERIFY(qAbs(image.width() - mm.width() / 25.4 * 300) <= 2);
    // For the wide label, 50 mm is 141.7 points; a page of 142 points is 591.7 pixels wide against
    // an exact 590.6, which the two pixels allow for.
    QVERIFY(qAbs(image.height() - mm.height() / 25.4 * 300) <= 2);
    // The reader's bytes as they are (binary: no guess at a character set).
    QCOMPARE(run("zbarimg", {"--raw", "-q", "-Sbinary", dir.filePath("label.png")}), packet);

    // The words, wherever a line was broken.
    const QString words = QString::fromUtf8(run("pdftotext", {pdf, "-"})).remove(QRegularExpression("\\s"));
    // All blanks were removed from the extracted words, so the expected text loses its own too:
    // "Pump 1" is looked for as "Pump1".
    QVERIFY2(words.contains(text.remove(' ')) && words.contains("Pump1") && words.contains("2024-05-06T07:08:09+02:00"),
             qPrintable(words));
}

void TstLabel::pdfRefused()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("label.pdf");
    QString why;
    // 10 mm is the smallest side parseLabelSize() accepts, but 77 modules across it would be about
    // 0.13 mm each.
    QVERIFY(!writePdfLabel(pdf, someUnit(QByteArray(300, 'A')), QSizeF(10, 10), &why));
    QCOMPARE(why, QStringLiteral("a 10x10 mm label is too small for the QR code of this packet (77 modules a side)"));
    QVERIFY(!writePdfLabel(pdf, someUnit(QByteArray()), QSizeF(50, 30), &why));
    QCOMPARE(why, QStringLiteral("no registration packet for the label"));
    // A QR code holds at most 2953 bytes in byte mode, so even the largest label size does not
    // help here.
    QVERIFY(!writePdfLabel(pdf, someUnit(QByteArray(4000, 'A')), QSizeF(1000, 1000), &why));
    QCOMPARE(why, QStringLiteral("the registration packet (4000 bytes) is too long for a QR code"));
    // None of the three refusals may leave a file behind, not even an empty one.
    QVERIFY(!QFile::exists(pdf));
}

void TstLabel::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("mm");   // empty: refused
    QTest::addColumn<QString>("error");
    const QString form = "'%1' is not a label size: width x height in millimetres, e.g. 50x30mm";
    const QString range = "'%1': each side of a label is 10 to 1000 mm";
    QTest::newRow("plain") << "50x30mm" << QSizeF(50, 30) << "";
    QTest::newRow("no unit, capital X") << "100X150" << QSizeF(100, 150) << "";
    QTest::newRow("decimals, spaces") << " 50.8 x 25.4 mm " << QSizeF(50.8, 25.4) << "";
    // Centimetres are refused and not converted, although 5x3cm would be a valid 50x30mm.
    QTest::newRow("another unit") << "5x3cm" << QSizeF() << form.arg("5x3cm");
    QTest::newRow("one side") << "50mm" << QSizeF() << form.arg("50mm");
    // A minus sign breaks the form, so the message is about the form and not about the range.
    QTest::newRow("negative") << "-50x30" << QSizeF() << form.arg("-50x30");
    QTest::newRow("words") << "A4" << QSizeF() << form.arg("A4");
    QTest::newRow("too small") << "5x30mm" << QSizeF() << range.arg("5x30mm");
    QTest::newRow("too large") << "50x2000mm" << QSizeF() << range.arg("50x2000mm");
}

void TstLabel::sizes()
{
    QFETCH(QString, text);
    QFETCH(QSizeF, mm);
    QFETCH(QString, error);
    QSizeF got(-1, -1);
    QString why;
    QCOMPARE(parseLabelSize(text, &got, &why), !mm.isEmpty());
    QCOMPARE(why, error);
    // The size starts at -1 by -1 and must still be that after a refusal: the output is written
    // only on success.
    QCOMPARE(got, mm.isEmpty() ? QSizeF(-1, -1) : mm);
}

QTEST_MAIN(TstLabel)
#include "tst_label.moc"
