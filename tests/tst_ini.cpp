#include "DeviceText.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TstIni : public QObject
{
    Q_OBJECT
private slots:
    void windowsFileReadAndKept();
    void integers_data();
    void integers();
    void readsAsWindowsDoes_data();
    void readsAsWindowsDoes();
    void writesAsWindowsDoes();
    void keysAddedAnywhereReadBack();
    void newFileLayout();
    void failedSaveLeavesFileAlone();
};

// A file as the Windows profile functions leave it: CR LF, GBK text,
// blanks in key names, a section of someone else's.
static const QByteArray kWindowsFile =
    "[Sys]\r\nLang=0\r\n[Com]\r\nComName=2\r\nBaudRate=5\r\n"
    "[DTU]\r\nAPN Index=2\r\nAPN Str=\xD2\xC6\xB6\xAF,user,pw\r\n  CIPMUX = AT + CIPMUX = 1 \r\n"
    "; a comment\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";

void TstIni::windowsFileReadAndKept()
{
    IniFile ini;
    ini.parse(kWindowsFile);
    QCOMPARE(ini.readBool("SYS", "lang", true), false);
    QCOMPARE(ini.readInteger("Com", "ComName", 0), 2);
    QCOMPARE(ini.readInteger("dtu", "apn index", 0), 2);
    // Bytes that are no UTF-8 are kept as they are, for the device.
    QCOMPARE(ini.readString("DTU", "APN Str", "CMNET"), deviceText("\xD2\xC6\xB6\xAF,user,pw"));
    QCOMPARE(deviceBytes(ini.readString("DTU", "APN Str", "CMNET")), QByteArray("\xD2\xC6\xB6\xAF,user,pw"));
    QCOMPARE(ini.readString("DTU", "CIPMUX", "x"), QStringLiteral("AT + CIPMUX = 1"));
    QCOMPARE(ini.readString("DTU", "missing", "dflt"), QStringLiteral("dflt"));
    QCOMPARE(ini.section("ports").value("COM1"), QStringLiteral("/dev/ttyUSB0"));

    // Writing back keeps everything else in place, byte for byte.
    ini.writeInteger("Com", "BaudRate", 10);
    ini.writeString("DTU", "APN Str", "CMNET");
    QByteArray expected = kWindowsFile;
    expected.replace("BaudRate=5", "BaudRate=10");
    expected.replace("APN Str=\xD2\xC6\xB6\xAF,user,pw", "APN Str=CMNET");
    QCOMPARE(ini.serialize(), expected);
}

void TstIni::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("read");
    QTest::newRow("decimal") << "12" << 12;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("0x") << "0x1A" << 26;
    QTest::newRow("$") << "$ff" << 255;
    QTest::newRow("not a number") << "12abc" << 77;
    QTest::newRow("empty") << "" << 77;
}

void TstIni::integers()
{
    QFETCH(QString, value);
    QFETCH(int, read);
    IniFile ini;
    ini.parse("[S]\nk=" + value.toUtf8() + "\n");
    QCOMPARE(ini.readInteger("S", "k", 77), read);
}

void TstIni::readsAsWindowsDoes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("read");   // "-" when the key is not found
    QTest::newRow("a key twice: the first") << QByteArray("[S]\nk=1\nk=2\n") << "S" << "k" << "1";
    QTest::newRow("quotes around a value") << QByteArray("[S]\nk=\"a b\"\n") << "S" << "k" << "a b";
    QTest::newRow("a second section of a name: not read")
        << QByteArray("[DTU]\nA=1\n[Other]\nx=0\n[DTU]\nB=2\nA=3\n") << "DTU" << "B" << "-";
    QTest::newRow("a second section of a name: the first wins")
        << QByteArray("[DTU]\nA=1\n[Other]\nx=0\n[DTU]\nB=2\nA=3\n") << "DTU" << "A" << "1";
    QTest::newRow("CR-only line ends") << QByteArray("[S]\rk=1\rj=2\r") << "S" << "j" << "2";
}

void TstIni::readsAsWindowsDoes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, read);
    IniFile ini;
    ini.parse(file);
    QCOMPARE(ini.readString(section, key, "-"), read);
    // Every way of reading a section reads the same lines.
    QCOMPARE(ini.section(section).value(key, "-"), read);
    QString listed = "-";
    for (const auto &e : ini.entries(section))
        if (e.first.compare(key, Qt::CaseInsensitive) == 0 && listed == "-")
            listed = e.second;
    QCOMPARE(listed, read);
    // A copy changed elsewhere lays only its changes over the file.
    IniFile changed = ini, onto;
    changed.writeString("Other", "new", "1");
    onto.parse(file);
    onto.applyChanges(ini, changed);
    QCOMPARE(onto.readString(section, key, "-"), read);
    QCOMPARE(ini.serialize(), file);   // untouched, byte for byte
}

void TstIni::writesAsWindowsDoes()
{
    // A new key goes after the last key of its section, before the blank lines that close it.
    IniFile a;
    a.parse("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    a.writeString("A", "z", "3");
    QCOMPARE(a.serialize(), QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"));
    // A second section of a name keeps its lines as they are.
    IniFile b;
    b.parse("[DTU]\r\nA=1\r\n[DTU]\r\nA=3\r\nB=2\r\n");
    b.writeString("DTU", "A", "9");
    b.writeString("DTU", "B", "8");
    QCOMPARE(b.serialize(), QByteArray("[DTU]\r\nA=9\r\nB=8\r\n[DTU]\r\nA=3\r\nB=2\r\n"));
}

// New keys inserted in the middle of the file move the lines after them:
// every later key must still be read and rewritten on its own line.
void TstIni::keysAddedAnywhereReadBack()
{
    IniFile ini;
    ini.parse("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nx=9\r\n[C]\r\nz=3\r\n");
    ini.writeString("A", "new1", "n1");
    ini.writeString("B", "new2", "n2");
    ini.writeString("D", "new3", "n3");
    ini.writeString("A", "new4", "n4");
    ini.writeString("C", "z", "30");
    ini.writeString("B", "y", "20");
    const QList<QStringList> expected{{"A", "x", "1"}, {"A", "new1", "n1"}, {"A", "new4", "n4"}, {"B", "y", "20"},
                                      {"B", "new2", "n2"}, {"C", "z", "30"}, {"D", "new3", "n3"}};
    for (const QStringList &e : expected) {
        QCOMPARE(ini.readString(e[0], e[1], "-"), e[2]);
        QCOMPARE(ini.section(e[0]).value(e[1], "-"), e[2]);
    }
    QVERIFY(ini.hasSection("d"));
    QVERIFY(!ini.hasSection("E"));
    QCOMPARE(ini.entries("B"), (QList<QPair<QString, QString>>{{"y", "20"}, {"new2", "n2"}}));
    QCOMPARE(ini.serialize(), QByteArray("[A]\r\nx=1\r\nnew1=n1\r\nnew4=n4\r\n[B]\r\ny=20\r\nnew2=n2\r\n"
                                         "[a]\r\nx=9\r\n[C]\r\nz=30\r\n[D]\r\nnew3=n3\r\n"));
}

void TstIni::newFileLayout()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("program.ini"));
    ini.load();
    ini.writeBool("Sys", "Lang", true);
    ini.writeInteger("DTU", "APN Index", 1);
    ini.writeString("DTU", "APN Str", "UNINET");
    QVERIFY(ini.save());
    QFile f(ini.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Sys]\r\nLang=1\r\n[DTU]\r\nAPN Index=1\r\nAPN Str=UNINET\r\n"));
    QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

void TstIni::failedSaveLeavesFileAlone()
{
    // A directory where the file should be: the write must fail cleanly.
    QTemporaryDir dir;
    const QString path = dir.filePath("program.ini");
    QVERIFY(QDir().mkpath(path + "/blocker"));
    IniFile ini(path);
    ini.writeString("Sys", "Lang", "1");
    QString error;
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TstIni)
#include "tst_ini.moc"
