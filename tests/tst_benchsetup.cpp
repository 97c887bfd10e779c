// The bench set-up: the [Bench] keys of program.ini read in one place and
// written in one place, for the window and dtu-cli alike.
#include "AppFixture.h"
#include "BenchOpen.h"
#include "BenchSetup.h"
#include "BenchUi.h"
#include "CliRun.h"
#include "DbRecords.h"
#include "IniFile.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>

namespace {

// Every [Bench] key of the set-up, as its field holds it.
QMap<QString, QString> fieldsOf(const BenchSetup &s)
{
    // Flags become "1" or "0" so that a whole set-up compares as one map of strings against
    // literal text.
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // The port map and the station's ports are not in this map, so equal maps say nothing of them;
    // tests that care compare them apart. A field added to the set-up belongs here and in
    // defaults(): added to one alone, missingKeys() fails, and added to neither, no comparison of
    // these maps sees it.
    return {{"PowerUp", QString::number(int(s.powerUp))},
            {"Verify", flag(s.verify)},
            {"Numbering", flag(s.numbering)},
            {"Pattern", s.pattern},
            {"Log", flag(s.log)},
            {"LogFile", s.logPath},
            {"IdentityQuery", s.identityQuery},
            {"IdentityPattern", s.identityPattern},
            {"NewNumber", flag(s.newNumber)},
            {"Database", s.database},
            {"Station", s.station},
            {"UnitList", s.listPath},
            {"LabelTemplate", s.labels.templatePath},
            {"LabelPdf", s.labels.pdfSize},
            {"LabelCommand", s.labels.command}};
}

// What a file without the key gives.
QMap<QString, QString> defaults()
{
    // Spelled out as literals rather than taken from BenchSetup(), so missingKeys() can hold the
    // default-constructed object against them too. Station depends on the machine the test runs
    // on, so it is asked for at run time.
    return {{"PowerUp", "0"},       {"Verify", "0"},          {"Numbering", "0"},
            {"Pattern", "LOGIN:{n:4}"}, {"Log", "0"},         {"LogFile", ""},
            {"IdentityQuery", ""},  {"IdentityPattern", ""},  {"NewNumber", "0"},
            {"Database", ""},       {"Station", QSysInfo::machineHostName()},
            {"UnitList", ""},       {"LabelTemplate", ""},    {"LabelPdf", ""},
            {"LabelCommand", ""}};
}

// Parses from memory, so the rows need no file on disk. Each call starts from a fresh IniFile and
// nothing carries over from one text to the next.
BenchSetup readText(const QByteArray &text)
{
    IniFile ini;
    ini.parse(text);
    return BenchSetup::read(ini);
}

// Every key, in the order the window writes them.
const QByteArray kWhole = "[Bench]\r\n"
                          "PowerUp=2\r\n"
                          "Verify=1\r\n"
                          "Numbering=1\r\n"
                          "Pattern=LOGIN:{n:6}\r\n"
                          "Log=1\r\n"
                          "LogFile=/srv/line/bench.csv\r\n"
                          "IdentityQuery=AT+CGSN\r\n"
                          "IdentityPattern=^(\\d{15})$\r\n"
                          "NewNumber=1\r\n"
                          "Database=postgresql://dtu_station@factory-db/factory\r\n"
                          "Station=line-3\r\n"
                          "UnitList=/srv/line/units.csv\r\n"
                          "LabelTemplate=/srv/line/label.zpl\r\n"
                          "LabelPdf=50x30mm\r\n"
                          "LabelCommand=lp -d LABELS -o raw\r\n";

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. The early tests pin reading and writing on text in memory; the last drives the window
// and dtu-cli over a real folder.
class TstBenchSetup : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, ahead of the test slots, so the setting stands before labelsOpened() compares
    // messages word for word.
    void initTestCase() { LanguageSetting = false; }
    void missingKeys_data();
    void missingKeys();
    void valueRead_data();
    void valueRead();
    void writtenBack_data();
    void writtenBack();
    void newFileWritten();
    void portsRead();
    void folderPartForCli();
    void optionsCarried();
    void labelsOpened_data();
    void labelsOpened();
    void windowAndCliSeeOneSetup();
};

// Every key missing, or in a section it is not read from: its default.
void TstBenchSetup::missingKeys_data()
{
    // The column's name and type must match the QFETCH in missingKeys(), or the fetch fails at run
    // time.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("no [Bench]") << QByteArray("[Sys]\r\nLang=0\r\n[DTU]\r\nDevID=A\r\n");
    QTest::newRow("[Bench] without keys") << QByteArray("[Bench]\r\n");
    // NextNumber lies in the same section but is no field of the set-up: its presence leaves every
    // field at its default.
    QTest::newRow("only the counter") << QByteArray("[Bench]\r\nNextNumber=42\r\n");
    QTest::newRow("keys in another section") << QByteArray("[Station]\r\nPowerUp=2\r\nVerify=1\r\nPattern=X{n}\r\n");
    // Where a section name comes twice, the first one counts. The first [Bench] is empty here, so
    // Verify=1 and Station=s are passed over.
    QTest::newRow("keys of a second [Bench]") << QByteArray("[Bench]\r\n[Sys]\r\n[Bench]\r\nVerify=1\r\nStation=s\r\n");
    QTest::newRow("a comment") << QByteArray("[Bench]\r\n;Verify=1\r\n");
}

void TstBenchSetup::missingKeys()
{
    QFETCH(QByteArray, text);
    QCOMPARE(fieldsOf(readText(text)), defaults());
    // A set-up that never saw a file must hold the same as one read from an empty file, so code
    // may start from either.
    QCOMPARE(fieldsOf(BenchSetup()), defaults());
}

// One key of [Bench] in the file: that field reads this, every other its default.
void TstBenchSetup::valueRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("line");   // as the file holds it
    QTest::addColumn<QString>("field");     // what the set-up reads
    QTest::newRow("PowerUp read") << "PowerUp" << QByteArray("PowerUp=1") << "1";
    QTest::newRow("PowerUp write all") << "PowerUp" << QByteArray("PowerUp=2") << "2";
    // Numbers may be written in hex: 0x2 gives the same field as 2.
    QTest::newRow("PowerUp in hex") << "PowerUp" << QByteArray("PowerUp=0x2") << "2";
    // A number outside 0 to 2 falls back to 0 and is not clamped to the nearest: 3 gives 0, not 2.
    QTest::newRow("PowerUp 3: nothing") << "PowerUp" << QByteArray("PowerUp=3") << "0";
    QTest::newRow("PowerUp -1: nothing") << "PowerUp" << QByteArray("PowerUp=-1") << "0";
    QTest::newRow("PowerUp no number") << "PowerUp" << QByteArray("PowerUp=write") << "0";
    QTest::newRow("PowerUp empty") << "PowerUp" << QByteArray("PowerUp=") << "0";
    QTest::newRow("Verify on") << "Verify" << QByteArray("Verify=1") << "1";
    QTest::newRow("Verify off") << "Verify" << QByteArray("Verify=0") << "0";
    // The field is a bool, so 7 reads as on and the number itself is lost; writtenBack() has the
    // same case coming out as 1.
    QTest::newRow("Verify any number but 0") << "Verify" << QByteArray("Verify=7") << "1";
    QTest::newRow("Verify no number") << "Verify" << QByteArray("Verify=yes") << "0";
    QTest::newRow("key in other case") << "Verify" << QByteArray("vERIFY=1") << "1";
    QTest::newRow("blanks around") << "Verify" << QByteArray("  Verify = 1 ") << "1";
    QTest::newRow("Numbering on") << "Numbering" << QByteArray("Numbering=1") << "1";
    QTest::newRow("Pattern") << "Pattern" << QByteArray("Pattern=S{n}") << "S{n}";
    // A key that is there but empty differs from a missing one: Pattern= gives an empty pattern,
    // while no Pattern line gives LOGIN:{n:4}. Station below follows the same rule.
    QTest::newRow("Pattern empty is no default") << "Pattern" << QByteArray("Pattern=") << "";
    // Blanks around a bare value are dropped; quotes keep them, and the quotes themselves are not
    // part of the value.
    QTest::newRow("Pattern quoted") << "Pattern" << QByteArray("Pattern=\" A{n:3} \"") << " A{n:3} ";
    QTest::newRow("Log on") << "Log" << QByteArray("Log=1") << "1";
    QTest::newRow("LogFile") << "LogFile" << QByteArray("LogFile=/srv/bench.csv") << "/srv/bench.csv";
    QTest::newRow("LogFile in UTF-8") << "LogFile" << QByteArray("LogFile=/srv/\xe8\xae\xbe\xe5\xa4\x87.csv")
                                      << QString::fromUtf8("/srv/\xe8\xae\xbe\xe5\xa4\x87.csv");
    QTest::newRow("IdentityQuery") << "IdentityQuery" << QByteArray("IdentityQuery=AT+CGSN") << "AT+CGSN";
    QTest::newRow("IdentityPattern") << "IdentityPattern" << QByteArray("IdentityPattern=ID:(\\w+)") << "ID:(\\w+)";
    QTest::newRow("NewNumber on") << "NewNumber" << QByteArray("NewNumber=1") << "1";
    QTest::newRow("Database") << "Database" << QByteArray("Database=postgresql://dtu@db/f") << "postgresql://dtu@db/f";
    // Reading keeps the password; it is dropped when the set-up is written.
    QTest::newRow("Database with a password, as written by hand")
        << "Database" << QByteArray("Database=postgresql://dtu:pw@db/f") << "postgresql://dtu:pw@db/f";
    QTest::newRow("Station") << "Station" << QByteArray("Station=line-3") << "line-3";
    QTest::newRow("Station empty is no host name") << "Station" << QByteArray("Station=") << "";
    QTest::newRow("UnitList") << "UnitList" << QByteArray("UnitList=units.csv") << "units.csv";
    QTest::newRow("LabelTemplate") << "LabelTemplate" << QByteArray("LabelTemplate=l.zpl") << "l.zpl";
    QTest::newRow("LabelPdf") << "LabelPdf" << QByteArray("LabelPdf=50x30mm") << "50x30mm";
    QTest::newRow("LabelCommand") << "LabelCommand" << QByteArray("LabelCommand=lp -d L -o raw") << "lp -d L -o raw";
}

void TstBenchSetup::valueRead()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    // Starting from all defaults and changing one entry makes the comparison also catch a line
    // that leaks into another field.
    QMap<QString, QString> expected = defaults();
    // operator[] would quietly insert a mistyped key from the table, so the key is checked first.
    QVERIFY(expected.contains(key));
    expected[key] = field;
    // Each row is read with CRLF, LF and lone CR line ends, and all three must give the same
    // fields.
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")})
        QCOMPARE(fieldsOf(readText("[Sys]" + eol + "Lang=0" + eol + "[Bench]" + eol + line + eol)), expected);
}

// A file read and written back: the same bytes, but for what the set-up
// writes as it holds it (a password dropped, a number out of range as its
// default).
void TstBenchSetup::writtenBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("every key") << kWhole << kWhole;
    QByteArray lf = kWhole;
    // Lines that the set-up writes must keep the file's own line ends, so an LF file stays LF
    // throughout.
    lf.replace("\r\n", "\n");
    QTest::newRow("LF line ends") << lf << lf;
    // The comment, the blank lines, the other sections and the counter at the end of [Bench] must
    // all survive a write that touches the same section.
    QByteArray mixed = "; the line's settings\r\n[Sys]\r\nLang=1\r\n\r\n" + kWhole + "NextNumber=42\r\n\r\n[Ports]\r\nCOM1=/dev/ttyUSB3\r\n";
    QTest::newRow("among other sections, with the counter") << mixed << mixed;
    // All fifteen keys are present here. A write adds the keys it does not find, so leaving one
    // out would make the result longer than the input.
    const QByteArray order = "[bench]\r\nlabelcommand = lp\r\nstation = s\r\nverify = 0\r\npowerup=1\r\n"
                             "PATTERN = x{n}\r\nlog=0\r\nlogfile=\r\nnumbering=1\r\nidentityquery=\r\n"
                             "identitypattern=\r\nnewnumber=0\r\ndatabase=\r\nunitlist=\r\nlabeltemplate=\r\n"
                             "labelpdf=\r\n";
    QTest::newRow("other order, case and blanks") << order << order;
    // The quotes are gone from the field once read, yet the line must keep them, as its value has
    // not changed. The copy is needed because replace() works in place and kWhole is const.
    const QByteArray quoted = QByteArray(kWhole).replace("LabelCommand=lp -d LABELS -o raw", "LabelCommand=\"lp -d LABELS -o raw\"");
    QTest::newRow("a quoted value") << quoted << quoted;
    // These bytes are not valid UTF-8, so the path must come through reading and writing without
    // being turned into other bytes.
    const QByteArray gbk = QByteArray(kWhole).replace("/srv/line/bench.csv", "/srv/\xc9\xe8\xb1\xb8.csv");
    QTest::newRow("GBK bytes in a path") << gbk << gbk;
    QTest::newRow("a password dropped")
        << QByteArray(kWhole).replace("dtu_station@", "dtu_station:secret@")
        << kWhole;
    // The 9 reads as 0, and that 0 is what goes into the file; the number out of range is not
    // kept.
    QTest::newRow("PowerUp out of range") << QByteArray(kWhole).replace("PowerUp=2", "PowerUp=9")
                                          << QByteArray(kWhole).replace("PowerUp=2", "PowerUp=0");
    QTest::newRow("Verify as 7") << QByteArray(kWhole).replace("Verify=1", "Verify=7") << kWhole;
    QTest::newRow("Numbering no number") << QByteArray(kWhole).replace("Numbering=1", "Numbering=on")
                                         << QByteArray(kWhole).replace("Numbering=1", "Numbering=0");
}

void TstBenchSetup::writtenBack()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    IniFile ini;
    ini.parse(text);
    const BenchSetup s = BenchSetup::read(ini);
    // The set-up is written into the same IniFile it was read from. That object still holds the
    // comments, order and spelling of the file, which the set-up itself does not.
    s.write(ini);
    QCOMPARE(ini.serialize(), written);
    // And what was written reads as what was read (but for a password).
    QMap<QString, QString> again = fieldsOf(readText(ini.serialize())), read = fieldsOf(s);
    // take() removes Database from both maps while comparing it without its password, so the
    // comparison after it can demand that everything left is equal.
    QCOMPARE(again.take("Database"), DbRecords::withoutPassword(read.take("Database")));
    QCOMPARE(again, read);
}

// A file without [Bench]: the keys in their order, each as its field holds it.
void TstBenchSetup::newFileWritten()
{
    IniFile ini;
    ini.parse("[Sys]\r\nLang=0\r\n");
    BenchSetup s;
    // The default station is the host name, which would make the expected bytes differ from
    // machine to machine.
    s.station = QStringLiteral("s1");
    s.write(ini);
    // The missing section is added after those already there, and empty values are written as bare
    // keys rather than left out.
    QCOMPARE(ini.serialize(), QByteArray("[Sys]\r\nLang=0\r\n[Bench]\r\nPowerUp=0\r\nVerify=0\r\nNumbering=0\r\n"
                                         "Pattern=LOGIN:{n:4}\r\nLog=0\r\nLogFile=\r\nIdentityQuery=\r\n"
                                         "IdentityPattern=\r\nNewNumber=0\r\nDatabase=\r\nStation=s1\r\nUnitList=\r\n"
                                         "LabelTemplate=\r\nLabelPdf=\r\nLabelCommand=\r\n"));
    // Written again over its keys, in place.
    readText(kWhole).write(ini);
    // The new values replace the old ones under the same header, so [Bench] still directly follows
    // [Sys]. The comparison below then covers the remaining keys.
    QVERIFY(ini.serialize().startsWith("[Sys]\r\nLang=0\r\n[Bench]\r\nPowerUp=2\r\nVerify=1\r\n"));
    QCOMPARE(fieldsOf(readText(ini.serialize())), fieldsOf(readText(kWhole)));
}

// [Ports] and [Station] Ports are read with it; the station's ports written
// apart, at a station's start.
void TstBenchSetup::portsRead()
{
    const QByteArray text = "[Ports]\r\nCOM1=/dev/ttyUSB3\r\ncom2=/dev/serial/by-id/usb-FTDI-if00\r\n"
                            "[Station]\r\nPorts=COM1,,/dev/ttyUSB0\r\n";
    const BenchSetup s = readText(text);
    QCOMPARE(s.portMap.value("COM1"), QStringLiteral("/dev/ttyUSB3"));
    // Port names keep the case they have in the file: com2 is looked up as com2.
    QCOMPARE(s.portMap.value("com2"), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
    QCOMPARE(s.portMap.size(), 2);
    // Empty entries are skipped: "COM1,,/dev/ttyUSB0" has three parts and gives two ports.
    QCOMPARE(s.stationPorts, QStringList({"COM1", "/dev/ttyUSB0"}));
    // An empty value gives an empty list, not a list holding one empty name.
    QVERIFY(readText("[Station]\r\nPorts=\r\n").stationPorts.isEmpty());
    QVERIFY(BenchSetup().portMap.isEmpty() && BenchSetup().stationPorts.isEmpty());

    IniFile ini;
    ini.parse(text);
    s.write(ini);   // [Ports] and [Station] are not the set-up's to write
    // The text has no [Bench], so write() appends one; hence the original is looked for at the
    // start and not as the whole.
    QVERIFY(ini.serialize().startsWith(text));
    IniFile station;
    station.parse(text);
    BenchSetup::writeStationPorts(station, {"COM2", "/dev/ttyUSB1"});
    // Exactly the value of Ports changes: no [Bench] is added and [Ports] keeps its bytes.
    QCOMPARE(station.serialize(), QByteArray(text).replace("COM1,,/dev/ttyUSB0", "COM2,/dev/ttyUSB1"));
    QCOMPARE(BenchSetup::read(station).stationPorts, QStringList({"COM2", "/dev/ttyUSB1"}));
}

// dtu-cli takes from the folder where records are kept, the station's name
// and the port names; numbering, log, identity, list and labels come from
// its options only.
void TstBenchSetup::folderPartForCli()
{
    const BenchSetup whole = readText(kWhole + "[Ports]\r\nCOM1=/dev/ttyUSB3\r\n");
    const BenchSetup folder = whole.folderPart();
    QMap<QString, QString> expected = defaults();
    expected["Database"] = "postgresql://dtu_station@factory-db/factory";
    expected["Station"] = "line-3";
    QCOMPARE(fieldsOf(folder), expected);
    // fieldsOf() does not carry the port map, so it needs a check of its own.
    QCOMPARE(folder.portMap, whole.portMap);
    QVERIFY(folder.usesDatabase());
    // A Database of nothing but blanks counts as none.
    QVERIFY(!readText("[Bench]\r\nDatabase= \r\n").usesDatabase());
}

// The set-up's part that the bench's options hold goes there and back whole.
void TstBenchSetup::optionsCarried()
{
    const BenchSetup s = readText(kWhole);
    // Fresh options, so each value checked below has to come from applyTo().
    BenchOptions o;
    s.applyTo(&o);
    QCOMPARE(int(o.powerUp), 2);
    QVERIFY(o.verify && o.numbering && o.log && o.newNumber);
    QCOMPARE(o.pattern, QStringLiteral("LOGIN:{n:6}"));
    QCOMPARE(o.logPath, QStringLiteral("/srv/line/bench.csv"));
    QCOMPARE(o.identityQuery, QStringLiteral("AT+CGSN"));
    QCOMPARE(o.identityPattern, QStringLiteral("^(\\d{15})$"));
    QCOMPARE(o.station, QStringLiteral("line-3"));
    // The round trip is put together from its parts: folderPart() brings the database, the list
    // path and labels are copied by hand, and takeFrom() must restore the rest, such as the
    // pattern LOGIN:{n:6} that folderPart() put back to its default.
    BenchSetup back = s.folderPart();
    back.listPath = s.listPath;
    back.labels = s.labels;
    back.takeFrom(o);
    QCOMPARE(fieldsOf(back), fieldsOf(s));
}

// The labels of a set-up as the window and dtu-cli open them: read before
// any unit, and a template's columns checked against the list's.
void TstBenchSetup::labelsOpened_data()
{
    QTest::addColumn<QString>("templ");     // the template's text; none: no file
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("loaded");    // loadLabels(): empty, or its reason
    QTest::addColumn<QString>("checked");   // checkLabels() against a list of the column Site
    // Without a command the template is not taken into the options, though its file exists.
    QTest::newRow("no command: no labels") << "{number}" << "" << "" << "" << "";
    // Column names match whatever their case: {col:site} finds the list's Site.
    QTest::newRow("a template") << "{number} {col:site}" << "" << "cat" << "" << "";
    // Loading succeeds here, as the template by itself is sound; the missing column shows when it
    // is held against the list.
    QTest::newRow("a column the list lacks") << "{col:Room}" << "" << "cat" << ""
                                             << "line 1: the unit list has no column Room";
    // A null QString means that no file is made, whereas the "" in the next row makes an empty
    // one. After a failed load the options hold no template, so checkLabels() finds nothing to
    // object to.
    QTest::newRow("no template file") << QString() << "" << "cat" << "No such file or directory" << "";
    QTest::newRow("a PDF too small") << "" << "5x3mm" << "cat" << "'5x3mm': each side of a label is 10 to 1000 mm" << "";
}

void TstBenchSetup::labelsOpened()
{
    QFETCH(QString, templ);
    QFETCH(QString, pdf);
    QFETCH(QString, command);
    QFETCH(QString, loaded);
    QFETCH(QString, checked);
    QTemporaryDir dir;
    const QString path = dir.filePath("label.txt");
    if (!templ.isNull()) {
        // The file lives in this inner block so that it is closed, and its bytes flushed, before
        // loadLabels() reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(templ.toUtf8());
    }
    BenchOptions o;
    // A value from before, to show that loadLabels() clears the command when it fails or when none
    // is given.
    o.labelCommand = "left over";
    auto list = std::make_shared<UnitList>();
    list->columns = QStringList{"Site"};
    o.list = list;
    QString why;
    // This must come before checkLabels(), which looks at the template that loadLabels() put into
    // the options.
    QCOMPARE(BenchOpen::loadLabels({path, pdf, command}, &o, &why), loaded.isEmpty());
    QCOMPARE(why, loaded);
    QCOMPARE(o.labelCommand, loaded.isEmpty() ? command : QString());
    QCOMPARE(o.labelTemplate, loaded.isEmpty() && !command.isEmpty() ? templ.toUtf8() : QByteArray());
    QCOMPARE(BenchOpen::checkLabels(o, &why), checked.isEmpty());
    // The reason is compared just for a failed check, since after a failed load the string may
    // still hold the earlier reason.
    if (!checked.isEmpty())
        QCOMPARE(why, checked);
}

// The window writes its set-up, and dtu-cli run on the same folder works by
// it: the station's name the window was given is the one dtu-cli records,
// while the window's own numbering and log are not dtu-cli's.
void TstBenchSetup::windowAndCliSeeOneSetup()
{
    AppFixture app({}, false);
    // The file has to be in place before start(), so that the window comes up with these keys. It
    // has no Station line yet, and COM1 points to a path that does not exist, so the later run
    // cannot reach a device.
    app.write("program.ini", "[Sys]\r\nLang=0\r\n[Bench]\r\nNumbering=1\r\nPattern=W{n:3}\r\nNextNumber=7\r\nLog=1\r\n"
                             "LogFile=" + app.path("window.csv").toUtf8() + "\r\n[Ports]\r\nCOM1=/nonexistent\r\n");
    app.start();
    // Set up before the menu action is triggered, since the callback is what fills in and closes
    // the dialog that the action brings up.
    ModalWatcher dialog([](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d || d->objectName() != QLatin1String("dlg_Database")) {
            // Any other dialog is turned away so that it cannot hold up the test; widgets that are
            // no dialogs are left alone.
            if (d)
                d->reject();
            return;
        }
        d->findChild<QLineEdit *>("edt_StationName")->setText("line-3");
        d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    app.main()->benchUi().menu()->findChild<QAction *>("N_Database")->trigger();
    const QByteArray file = app.read("program.ini");
    QVERIFY2(file.contains("\r\nStation=line-3\r\n"), file.constData());
    // Loaded afresh from disk and compared with the set-up the window holds, so that the two
    // cannot drift apart unseen.
    IniFile ini(app.path("program.ini"));
    QVERIFY(ini.load());
    QCOMPARE(fieldsOf(BenchSetup::read(ini)), fieldsOf(app.main()->benchUi().setup()));
    QCOMPARE(BenchSetup::read(ini).station, QStringLiteral("line-3"));

    const QString folder = QFileInfo(app.path("program.ini")).absolutePath();
    const Cli c = runCli({"--config-dir", folder, "--port", "COM1", "defaults", "--jsonl"});
    QCOMPARE(c.code, 3);   // the port is not there
    // Output that is not one JSON object parses to an empty object, and the comparisons below then
    // fail.
    const QJsonObject o = QJsonDocument::fromJson(c.out.trimmed()).object();
    QCOMPARE(o.value("station").toString(), QStringLiteral("line-3"));
    // The port is reported by its name and the path it stands for, which shows that dtu-cli read
    // [Ports] from the folder.
    QCOMPARE(o.value("port").toString(), QStringLiteral("COM1 (/nonexistent)"));
    // isNull() is true for a JSON null and false for a missing key, so number must be present and
    // null despite Numbering=1 in the file.
    QVERIFY(o.value("number").isNull());
    QVERIFY2(!c.err.contains("next number"), c.err.constData());
    // Log=1 names this file, but the run of dtu-cli must not create it.
    QVERIFY(!QFileInfo::exists(app.path("window.csv")));
}

// The window and its dialog are widgets and need the application object that this macro's main()
// creates. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstBenchSetup)
#include "tst_benchsetup.moc"
