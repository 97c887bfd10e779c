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
