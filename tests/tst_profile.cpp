/*
 * Checks the plain functions behind profiles: writing and reading them, making unit ids from
 * patterns, quoting CSV fields and comparing written settings with those read back. Most checks
 * are tables: Qt Test runs a slot once for each row of the function with the same name plus _data.
 * The tests share no state, so a new case is usually just a new row. Faults in a profile come back
 * through ProfileError as a kind, a key and a line, and the tables fix all three.
 */
#include "BenchLog.h"
#include "Numbering.h"
#include "Profile.h"
#include "Verify.h"

#include <QTest>

class TstProfile : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void handWritten_data();
    void handWritten();
    void unitIds_data();
    void unitIds();
    void largestNumbers_data();
    void largestNumbers();
    void patternProblems_data();
    void patternProblems();
    void csvFields();
    void compareHonoursHexViews();
};

void TstProfile::roundTrip()
{
    DeviceSettings s = DeviceSettings::factory("h.example");
    s.apnIndex = 2;
    // The comma and the quote must come back unchanged, and the text below shows them written
    // without quoting or escaping.
    s.apnText = "apn,user,p\"w";
    // The links count from 0 and the keys from 1: links[0] is written as enable1 and IP1, so this
    // one is the second link.
    s.links[1] = {true, "two.example", "6000", 1};
    s.baudIndex = 3;
    s.workModeIndex = 3;
    s.regMode0 = false;
    s.devIdHex = true;
    s.devId = "FF0041";
    s.heartbeat = "设备";
    s.cipMux = "AT+CIPMUX=1";
    ProfileError e;
    // The host passed here differs from the one written, so a first host lost on the way would
    // come back as other.example and break the comparison.
    const DeviceSettings back = readProfile(writeProfile(s), "other.example", &e);
    QVERIFY(!e);
    QVERIFY(back == s);
    // Each key once, under [DTU], readable by eye.
    const QByteArray text = writeProfile(s);
    QVERIFY(text.startsWith("[DTU]\r\nAPN Index=2\r\nAPN Str=apn,user,p\"w\r\nenable1=1\r\nIP1=h.example\r\n"));
    // regMode0 is false and appears as RegMode=1: the key holds the number of the chosen mode, not
    // the flag.
    QVERIFY(text.contains("\r\nWorkMode=3\r\nRegMode=1\r\nDevIDHex=1\r\nHeartbeatHex=0\r\n"));
}

void TstProfile::handWritten_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("line");
    // Section and key names match whatever their case. A row of kind None must set DevID to U1 and
    // leave the first host and the restart time alone, because handWritten() checks those values.
    QTest::newRow("a few keys, the rest factory") << QByteArray("; unit\n[dtu]\ndevid=U1\nparity=2\n") << int(ProfileError::None) << "" << 0;
    QTest::newRow("keys of another section") << QByteArray("[DTU]\nDevID=U1\n[Notes]\nwho=me\n")
                                             << int(ProfileError::OutsideSection) << "who" << 4;
    QTest::newRow("keys before [DTU]") << QByteArray("DevID=U1\n[DTU]\n") << int(ProfileError::OutsideSection) << "DevID" << 1;
    QTest::newRow("no [DTU]") << QByteArray("; nothing\n") << int(ProfileError::NoSection) << "" << 0;
    QTest::newRow("a line without =") << QByteArray("[DTU]\nPort1 5001\n") << int(ProfileError::BadLine) << "" << 2;
    QTest::newRow("[DTU] twice") << QByteArray("[DTU]\nPort1=5001\n[DTU]\nPort2=5002\n") << int(ProfileError::DuplicateKey)
                                 << "[DTU]" << 3;
    // Port1 and port1 are the same key. The fault names the second one, spelled as in the file,
    // with its line.
    QTest::newRow("a key twice") << QByteArray("[DTU]\nPort1=5001\nport1=5002\n") << int(ProfileError::DuplicateKey)
                                 << "port1" << 3;
    QTest::newRow("time not a number") << QByteArray("[DTU]\nHeartbeatTime=abc\n") << int(ProfileError::NotANumber)
                                       << "HeartbeatTime" << 2;
    // A time takes digits alone, so the minus sign makes it NotANumber. For a list index, as in
    // BaudRate=-1 below, the sign is read and the value is OutOfRange.
    QTest::newRow("negative time") << QByteArray("[DTU]\nWaitTime=-5\n") << int(ProfileError::NotANumber) << "WaitTime" << 2;
    QTest::newRow("port too high") << QByteArray("[DTU]\nPort1=99999\n") << int(ProfileError::OutOfRange) << "Port1" << 2;
    QTest::newRow("port zero") << QByteArray("[DTU]\nPort2=0\n") << int(ProfileError::OutOfRange) << "Port2" << 2;
    QTest::newRow("hex index") << QByteArray("[DTU]\nParity=0x1\n") << int(ProfileError::NotANumber) << "Parity" << 2;
    QTest::newRow("unknown key") << QByteArray("[DTU]\nDevId2=U1\n") << int(ProfileError::UnknownKey) << "DevId2" << 2;
    QTest::newRow("not a number") << QByteArray("[DTU]\nBaudRate=fast\n") << int(ProfileError::NotANumber) << "BaudRate" << 2;
    QTest::newRow("bad index") << QByteArray("[DTU]\nProtocol3=2\n") << int(ProfileError::OutOfRange) << "Protocol3" << 2;
    QTest::newRow("bad flag") << QByteArray("[DTU]\nenable2=yes\n") << int(ProfileError::NotANumber) << "enable2" << 2;
    QTest::newRow("work mode") << QByteArray("[DTU]\nWorkMode=4\n") << int(ProfileError::OutOfRange) << "WorkMode" << 2;
    QTest::newRow("lines ended by CR alone") << QByteArray("[DTU]\rDevID=U1\rParity=2\r") << int(ProfileError::None) << "" << 0;
    QTest::newRow("CR alone, a fault on line 3") << QByteArray("; x\r[DTU]\rPort1=0\r") << int(ProfileError::OutOfRange)
                                                 << "Port1" << 3;
    QTest::newRow("a list with no selection") << QByteArray("[DTU]\nBaudRate=-1\n") << int(ProfileError::OutOfRange)
                                              << "BaudRate" << 2;
    QTest::newRow("one past the speeds") << QByteArray("[DTU]\nBaudRate=11\n") << int(ProfileError::OutOfRange) << "BaudRate" << 2;
    QTest::newRow("no protocol") << QByteArray("[DTU]\nProtocol2=-1\n") << int(ProfileError::OutOfRange) << "Protocol2" << 2;
    // APN Index=2 makes APN Str required, and a single space counts as empty. The fault is put on
    // the APN Str line, not on the index that demands it.
    QTest::newRow("other APN, none given") << QByteArray("[DTU]\nAPN Index=2\nAPN Str= \n") << int(ProfileError::Empty)
                                           << "APN Str" << 3;
    QTest::newRow("empty raw command") << QByteArray("[DTU]\nDevID=U1\nCIPMUX=\n") << int(ProfileError::Empty) << "CIPMUX" << 3;
    // An octal escape ends after three digits, so this is a zero byte followed by the character 1.
    // The length must be given, or QByteArray would stop at the zero: 6 bytes for the first line
    // and 10 for the second make 16.
    QTest::newRow("a zero byte") << QByteArray("[DTU]\nDevID=U\0001\n", 16) << int(ProfileError::ZeroByte) << "" << 2;
    // DevIDHex=1 is what makes LOGIN a fault; it is reported on the value's line, not the flag's.
    QTest::newRow("hex packet that is not") << QByteArray("[DTU]\nDevIDHex=1\nDevID=LOGIN\n") << int(ProfileError::NotHex)
                                            << "DevID" << 3;
}

void TstProfile::handWritten()
{
    QFETCH(QByteArray, file);
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(int, line);
    ProfileError e;
    // The second argument supplies the first link's host when the file has no IP1, which the good
    // rows check below.
    const DeviceSettings s = readProfile(file, "h.example", &e);
    QCOMPARE(int(e.kind), kind);
    QCOMPARE(e.key, key);
    QCOMPARE(e.line, line);
    if (kind == ProfileError::None) {
        QCOMPARE(s.devId, QStringLiteral("U1"));
        QCOMPARE(s.links[0].host, QStringLiteral("h.example"));
        QCOMPARE(s.restartTime, QStringLiteral("1800"));
    }
}

// An empty id is the answer to a pattern or number that cannot be used, so a caller has to test
// for it.
void TstProfile::unitIds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("id");
    QTest::newRow("plain") << "LOGIN:{n}" << qint64(42) << "LOGIN:42";
    QTest::newRow("width") << "LOGIN:{n:4}" << qint64(42) << "LOGIN:0042";
    // The width is a minimum filled with zeros: 42 at width 4 gives 0042, while 12345 at width 2
    // keeps all its digits.
    QTest::newRow("wider than the width") << "{n:2}" << qint64(12345) << "12345";
    QTest::newRow("twice, other text kept") << "A{n:3}-{n}{x}" << qint64(7) << "A007-7{x}";
    QTest::newRow("no placeholder") << "LOGIN" << qint64(1) << "";
    QTest::newRow("width 0") << "{n:0}" << qint64(1) << "";
    // 18 is the widest accepted, as largestNumbers_data() shows; any number of 18 digits still
    // fits in a qint64.
    QTest::newRow("width 19") << "{n:19}" << qint64(1) << "";
    QTest::newRow("negative") << "{n}" << qint64(-1) << "";
}

void TstProfile::patternProblems_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("problem");
    QTest::newRow("good") << "L{n:4}-{n}" << int(PatternProblem::None);
    QTest::newRow("no placeholder") << "LOGIN" << int(PatternProblem::NoPlaceholder);
    QTest::newRow("empty") << "" << int(PatternProblem::NoPlaceholder);
    QTest::newRow("width 20") << "A{n:20}" << int(PatternProblem::BadWidth);
    QTest::newRow("width 0") << "{n:0}" << int(PatternProblem::BadWidth);
    // A width of three digits must still be recognised as a placeholder and refused. Taken for
    // plain text, it would give NoPlaceholder here and let the next row pass as good.
    QTest::newRow("three digits") << "A{n:100}" << int(PatternProblem::BadWidth);
    QTest::newRow("a good one and a bad one") << "{n}{n:100}" << int(PatternProblem::BadWidth);
}

void TstProfile::patternProblems()
{
    QFETCH(QString, pattern);
    QFETCH(int, problem);
    QCOMPARE(int(patternProblem(pattern)), problem);
    QCOMPARE(isValidUnitPattern(pattern), problem == int(PatternProblem::None));
}

void TstProfile::unitIds()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, n);
    QFETCH(QString, id);
    QCOMPARE(unitId(pattern, n), id);
}

// A width of w digits allows numbers up to w nines, so width 4 gives 9999. The counter has its own
// limit of fifteen nines, which applies when there is no width or a wider one.
void TstProfile::largestNumbers_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("largest");
    QTest::newRow("four digits") << "LOGIN:{n:4}" << qint64(9999);
    QTest::newRow("one digit") << "{n:1}" << qint64(9);
    // Both placeholders take the same number, so 1000 would fit the first but overflow the second.
    QTest::newRow("the narrowest of two") << "{n:6}-{n:3}" << qint64(999);
    QTest::newRow("no width: the counter's") << "U{n}" << qint64(999999999999999);
    QTest::newRow("wider than the counter") << "{n:18}" << qint64(999999999999999);
}

// Numbers left in a shift are counted up to this: one past it would not fit.
void TstProfile::largestNumbers()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, largest);
    QCOMPARE(largestNumber(pattern), largest);
    QVERIFY(numberFitsPattern(pattern, largest));
}

void TstProfile::csvFields()
{
    QCOMPARE(csvField("plain"), QStringLiteral("plain"));
    QCOMPARE(csvField("a,b"), QStringLiteral("\"a,b\""));
    // A comma, a quote or a line break puts the field in quotes, and quotes inside it are doubled.
    QCOMPARE(csvField("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\""));
    QCOMPARE(csvField("two\nlines"), QStringLiteral("\"two\nlines\""));
    // What a spreadsheet would run as a formula stays text.
    QCOMPARE(csvField("=HYPERLINK(\"x\")"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\""));
    QCOMPARE(csvField("+1"), QStringLiteral("'+1"));
    // A plain negative number gets the apostrophe too: the first character decides, not whether
    // the rest is a formula.
    QCOMPARE(csvField("-2"), QStringLiteral("'-2"));
    QCOMPARE(csvField("@SUM"), QStringLiteral("'@SUM"));
    QCOMPARE(csvField("\t=1"), QStringLiteral("'\t=1"));
    // A leading tab or CR gets the apostrophe as well. The CR is also a line break, so this field
    // is quoted while the one with the tab is not.
    QCOMPARE(csvField("\r=1"), QStringLiteral("\"'\r=1\""));
    // An equals sign matters only at the start of the field.
    QCOMPARE(csvField("a=b"), QStringLiteral("a=b"));
}

void TstProfile::compareHonoursHexViews()
{
    DeviceSettings w = DeviceSettings::factory("h");
    w.devIdHex = true;
    w.devId = "4c4f47";   // sent as it stands: the bytes LOG
    ValuesPanel back = readBackPanel();
    back.s = w;
    // Differs from the written id in letter case alone, which must not count as a difference
    // between hex values.
    back.s.devId = "4C4F47";
    back.s.heartbeat = "4C4F47";   // the device reports packets in hex
    back.s.devIdHex = back.s.heartbeatHex = true;
    // CMNET with no user and no password is what the factory settings stand for, so the first
    // comparison finds nothing.
    back.reportedApn = QStringList{"CMNET", "", ""};
    QCOMPARE(compareWithDevice(w.toPanelValues(), back).size(), 0);
    // One byte off: 48 is H where 47 is G, so LOG was written and LOH read back.
    back.s.heartbeat = "4C4F48";
    back.reportedApn = QStringList{"CMNET", "u", "secret"};
    const QList<Difference> d = compareWithDevice(w.toPanelValues(), back);
    QCOMPARE(d.size(), 2);
    QCOMPARE(d.at(0).field, QStringLiteral("APN Str"));
    QCOMPARE(d.at(0).readBack, QStringLiteral("CMNET,u,****"));   // never the password
    // The heartbeat field shows text: so does its difference; the hex view shows hex.
    QCOMPARE(d.at(1).field + " " + d.at(1).written + " " + d.at(1).readBack, QStringLiteral("HeartbeatFormat LOG LOH"));
    // Now the written side is hex too, with the same bytes as LOG. The APN still differs and comes
    // first, so the heartbeat stays at index 1.
    w.heartbeatHex = true;
    w.heartbeat = "4C4F47";
    QCOMPARE(compareWithDevice(w.toPanelValues(), back).at(1).written + " " + compareWithDevice(w.toPanelValues(), back).at(1).readBack,
             QStringLiteral("4C4F47 4C4F48"));
}

// Runs without a GUI application, so nothing tested here may create a widget.
QTEST_GUILESS_MAIN(TstProfile)
#include "tst_profile.moc"
