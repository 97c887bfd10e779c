/*
 * Checks how a customer's unit list is read into rows, refused with exact fault texts, and laid
 * over a set of base values. The tables feed raw bytes to readUnitList together with a base, and
 * faults are compared as describe() words them, so wording and line numbers are pinned too. Good
 * rows go on to applyRow, whose callback turns a numbering pattern into a value, and the outcome
 * is held against the base. The profile reader also serves as a yardstick: a cell must give the
 * same value or fault as the same text in a profile.
 */
#include "IniFile.h"
#include "Numbering.h"
#include "Profile.h"
#include "UnitList.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

// The lists a customer sends: what is taken, what is refused and where.
class TstUnitList : public QObject
{
    Q_OBJECT
private slots:
    void goodLists_data();
    void goodLists();
    void badLists_data();
    void badLists();
    void sameChecksAsAProfile_data();
    void sameChecksAsAProfile();
    void longList();
    void rowsUsed();
    void files();
};

namespace {

// Goes through the written profile text instead of the fields, so a key is compared in the form it
// is saved in. The default (none) tells an absent key from one with an empty value.
QString valueOf(const DeviceSettings &s, const QString &key)
{
    IniFile ini;
    ini.parse(writeProfile(s));
    return ini.readString(QStringLiteral("DTU"), key, QStringLiteral("(none)"));
}

// An empty profile becomes a bare [DTU] section, which sets no key of its own. A base that does
// not read is an error in the test's own data, so it ends the whole run instead of failing one
// row.
DeviceSettings baseFrom(const QByteArray &profile)
{
    ProfileError e;
    const DeviceSettings s = readProfile(profile.isEmpty() ? QByteArray("[DTU]\n") : profile, "h.example", &e);
    if (e)
        qFatal("bad base profile: %s", qPrintable(describe(e)));
    return s;
}

} // namespace

// lastLine counts lines of the file, not rows, so the header, blank lines and line breaks inside
// quotes all move it.
void TstUnitList::goodLists_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastLine");     // where the last row starts
    QTest::addColumn<QStringList>("set");  // the first row's values, the rest the base's
    QTest::addColumn<QString>("identity");
    const QByteArray gbk("\xD7\xA8\xCD\xF8");   // 专网
    // The byte-order mark is a literal of its own because a hex escape takes every hex digit after
    // it: joined to DevID, the last escape would run on through D and e.
    QTest::newRow("UTF-8 with a byte-order mark, CR LF")
        << QByteArray("\xEF\xBB\xBF" "DevID,IP1,Port1,APN Str\r\nSITE-A,a.example,5001,专网\r\nSITE-B,b.example,5002,\r\n")
        << 2 << 3 << QStringList{"DevID=SITE-A", "IP1=a.example", "Port1=5001", "APN Str=专网"} << "";
    // The first bytes alone do not give GBK away: D7 A8 is a well-formed UTF-8 pair, but CD F8 is
    // not, since F8 cannot continue a sequence.
    QTest::newRow("GBK") << QByteArray("IP1,APN Str\nb.example,") + gbk + "\n" << 1 << 2
                         << QStringList{"IP1=b.example", "APN Str=专网"} << "";
    QTest::newRow("semicolons, a comma in a cell") << QByteArray("APN Str;Port1\ncmnet,user,pw;5002\n") << 1 << 2
                                                   << QStringList{"APN Str=cmnet,user,pw", "Port1=5002"} << "";
    QTest::newRow("quoted: separators, quotes, line breaks")
        << QByteArray("Identity,APN Str,DevID\n\"Gate 4\r\nNorth\",\"apn,u,\"\"p\"\"\",X1\n\"G5\",,X2\n") << 2 << 4
        << QStringList{"APN Str=apn,u,\"p\"", "DevID=X1"} << "Gate 4\nNorth";
    QTest::newRow("lines ended by CR alone") << QByteArray("DevID,Port1\rA,5001\rB,5002\r") << 2 << 3
                                             << QStringList{"DevID=A", "Port1=5001"} << "";
    QTest::newRow("empty cells keep the base") << QByteArray("DevID,Port1,IP1,Identity\n,5003,  ,\n") << 1 << 2
                                               << QStringList{"Port1=5003"} << "";
    QTest::newRow("a pattern") << QByteArray("DevID,Port1\nLOGIN:{n:4},5001\n") << 1 << 2
                               << QStringList{"DevID=LOGIN:0042", "Port1=5001"} << "";
    QTest::newRow("blank lines and empty rows skipped") << QByteArray("\nDevID;Port1\n\n;\n  \nA;1\n") << 1 << 6
                                                        << QStringList{"DevID=A", "Port1=1"} << "";
    QTest::newRow("names in any case") << QByteArray("devid,PORT1,apn index,apn str,identity\nA,1,2,corp.apn, U-7 \n")
                                       << 1 << 2
                                       << QStringList{"DevID=A", "Port1=1", "APN Index=2", "APN Str=corp.apn"} << "U-7";
    QTest::newRow("a hex packet") << QByteArray("DevIDHex,DevID\n1,4C4F{n:2}\n") << 1 << 2
                                  << QStringList{"DevIDHex=1", "DevID=4C4F42"} << "";
}

void TstUnitList::goodLists()
{
    QFETCH(QByteArray, file);
    QFETCH(int, rows);
    QFETCH(int, lastLine);
    QFETCH(QStringList, set);
    QFETCH(QString, identity);
    const DeviceSettings base = baseFrom("[DTU]\nDevID=BASE\nIP1=base.example\n");
    QList<UnitListFault> faults;
    const UnitList list = readUnitList(file, base, &faults);
    QStringList described;
    for (const UnitListFault &f : faults)
        described << describe(f);
    QCOMPARE(described, QStringList());
    QCOMPARE(list.rows.size(), rows);
    QCOMPARE(list.rows.last().line, lastLine);
    QCOMPARE(list.rows.first().identity, identity);

    int fills = 0;
    UnitListFault fault;
    const DeviceSettings s = applyRow(base, list, 0, [&](const QString &p) { ++fills; return unitId(p, 42); }, &fault);
    QCOMPARE(describe(fault), QString());
    // A row without a pattern must not ask for a number at all. The first rows in the table hold
    // at most one pattern, so one call is the limit.
    QCOMPARE(fills, int(!rowPattern(list, 0).isEmpty()));
    QStringList keysSet;
    for (const QString &kv : set) {
        const QString key = kv.section(u'=', 0, 0);
        keysSet << key;
        QCOMPARE(key + u'=' + valueOf(s, key), kv);
    }
    // Keys the row does not set must come out as in the base; without this, a cell that also
    // changed another key would go unnoticed.
    for (const QString &key : profileKeys())
        if (!keysSet.contains(key))
            QVERIFY2(valueOf(s, key) == valueOf(base, key), qPrintable(key));
}

void TstUnitList::badLists_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("base");   // a profile; empty: the factory values
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("an unknown column") << QByteArray("DevID,Prot1\nA,1\n") << QByteArray()
                                       << QStringList{"line 1, column Prot1: neither a profile key nor Identity"};
    QTest::newRow("a column twice") << QByteArray("Port1,IP1,port1\n1,x,2\n") << QByteArray()
                                    << QStringList{"line 1, column port1: given twice"};
    // A nameless column is reported by its position, counted from 1, and the two blank lines
    // before the header still count.
    QTest::newRow("a header cell empty") << QByteArray("\n\nPort1,,IP1\n1,,x\n") << QByteArray()
                                         << QStringList{"line 3, column 2: no name in the header"};
    QTest::newRow("port out of range") << QByteArray("DevID,Port1\nA,5001\nB,99999\n") << QByteArray()
                                       << QStringList{"line 3, column Port1: 99999 is out of range"};
    QTest::newRow("BaudRate=11") << QByteArray("BaudRate\n11\n") << QByteArray()
                                 << QStringList{"line 2, column BaudRate: 11 is out of range"};
    QTest::newRow("a hex packet that is not") << QByteArray("DevIDHex,DevID\n1,LOGIN\n") << QByteArray()
                                              << QStringList{"line 2, column DevID: LOGIN is not hexadecimal"};
    // The cell 1 is fine by itself, but it makes the packet already in the base be read as
    // hexadecimal. The fault therefore goes to the column that asked for it and names the key that
    // fails.
    QTest::newRow("the hex view over the base's packet")
        << QByteArray("DevIDHex,Port1\n1,5001\n") << QByteArray()
        << QStringList{"line 2, column DevIDHex: DevID=LOGIN:1001 is not hexadecimal"};
    // The base's packet as it is, quotes and all: the device would get it so.
    QTest::newRow("the hex view over the base's quoted packet")
        << QByteArray("DevIDHex\n1\n") << QByteArray("[DTU]\nDevID=''4C''\n")
        << QStringList{"line 2, column DevIDHex: DevID='4C' is not hexadecimal"};
    // A pattern is tried with number 1 when the list is read. 4C{n} then gives 4C1, three digits
    // where hexadecimal needs pairs, and the fault shows both the made value and its pattern.
    QTest::newRow("a pattern that makes no hex") << QByteArray("DevIDHex;DevID\n1;4C{n}\n") << QByteArray()
                                                 << QStringList{"line 2, column DevID: 4C1 is not hexadecimal "
                                                                "(the pattern 4C{n} with number 1)"};
    // Identities are compared after trimming, so the padded A1 repeats the first. The later row
    // carries the fault and points back to the earlier line.
    QTest::newRow("an identity twice") << QByteArray("Identity,DevID\nA1,X\nA2,Y\n A1 ,Z\n") << QByteArray()
                                       << QStringList{"line 4, column Identity: A1 is also the identity of line 2"};
    QTest::newRow("a short row") << QByteArray("DevID,Port1\nA,1\nB\nC,1,2\n") << QByteArray()
                                 << QStringList{"line 3: 1 cell where the header has 2", "line 4: 3 cells where the header has 2"};
    QTest::newRow("a pattern with a bad width") << QByteArray("DevID\nLOGIN{n:0}\n") << QByteArray()
                                                << QStringList{"line 2, column DevID: LOGIN{n:0}: the width of {n:W} is 1 to 18"};
    QTest::newRow("a pattern not closed") << QByteArray("DevID\nLOGIN{n\n") << QByteArray()
                                          << QStringList{"line 2, column DevID: LOGIN{n is not a numbering pattern ({n} or {n:W})"};
    // The length is given because the constructor would otherwise stop at the zero byte. It is 12
    // bytes for the header line and 6 for the row, line ends included, and must change with the
    // text.
    QTest::newRow("a zero byte") << QByteArray("DevID,Port1\nA\0B,1\n", 18) << QByteArray()
                                 << QStringList{"line 2, column DevID: a zero byte in the value"};
    // Index 2 is a legal value but needs an APN Str, and neither the row nor the base has one. The
    // fault goes to the cell that chose the index.
    QTest::newRow("the other APN, none to send") << QByteArray("Port1,APN Index\n5001,2\n") << QByteArray("[DTU]\nAPN Str=\n")
                                                 << QStringList{"line 2, column APN Index: APN Str is empty"};
    // Two quotes are an empty value in a profile line, and so in a cell.
    QTest::newRow("an empty raw command") << QByteArray("Port1,CIPMUX\n1,\"\"\"\"\"\"\n") << QByteArray()
                                          << QStringList{"line 2, column CIPMUX: CIPMUX is empty"};
    QTest::newRow("every fault, in file order")
        << QByteArray("DevID,Port1,BaudRate,WorkMode\nA,0,11,\nB,5001,3,1\nC,x,,9\n") << QByteArray()
        << QStringList{"line 2, column Port1: 0 is out of range", "line 2, column BaudRate: 11 is out of range",
                       "line 4, column Port1: x is not a number", "line 4, column WorkMode: 9 is out of range"};
    QTest::newRow("a quoted line break moves the lines") << QByteArray("Identity,Port1\n\"a\nb\",1\nc,0\n") << QByteArray()
                                                         << QStringList{"line 4, column Port1: 0 is out of range"};
    QTest::newRow("a line break in a value") << QByteArray("Port1,DevID\n1,\"A\nB\"\n") << QByteArray()
                                             << QStringList{"line 2, column DevID: a line break in the value"};
    QTest::newRow("a quote not closed") << QByteArray("DevID\nA\n\"B\n") << QByteArray()
                                        << QStringList{"line 3: a quote that is not closed"};
    QTest::newRow("text after a closing quote") << QByteArray("DevID,Port1\n\"A\"B,1\n") << QByteArray()
                                                << QStringList{"line 2: text after a closing quote"};
    QTest::newRow("nothing") << QByteArray("\r\n\r\n") << QByteArray() << QStringList{"no header row: the file holds nothing"};
    QTest::newRow("no rows") << QByteArray("DevID\n") << QByteArray() << QStringList{"line 1: no unit rows after the header"};
}

void TstUnitList::badLists()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, base);
    QFETCH(QStringList, faults);
    QList<UnitListFault> found;
    readUnitList(file, baseFrom(base), &found);
    QStringList described;
    for (const UnitListFault &f : found)
        described << describe(f);
    QCOMPARE(described, faults);
}

// A cell is read as the same value would be on a profile's line: the same
// value, or the same fault (said of the cell's column).
void TstUnitList::sameChecksAsAProfile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The table gives no expected results: the profile reader supplies them. The cases sit where
    // two readers could part ways, such as signs, leading zeros, quote pairs and surrounding
    // blanks, and at limits such as 4294967295 and 4294967296, on either side of what 32 bits
    // hold.
    const QList<QPair<QString, QString>> cases{
        {"Port1", " 5001 "},       {"Port1", "'5001'"},      {"Port1", "\"5001\""},     {"Port1", "05001"},
        {"Port1", "+5001"},        {"Port1", "65536"},       {"Port1", "12345678901"},  {"Port1", "'"},
        {"BaudRate", "0x3"},       {"BaudRate", "-0"},       {"BaudRate", " 10 "},      {"BaudRate", "-1"},
        {"WorkMode", "99999999999"}, {"RegMode", "2"},       {"RegMode", "0"},          {"DevIDHex", "1"},
        {"DevIDHex", "01"},        {"DevID", "'A'B'"},       {"DevID", "\"\""},         {"DevID", "设备 7"},
        {"APN Index", "2"},        {"APN Str", "''"},        {"CIPMODE", "\"\""},       {"HeartbeatHex", "1"},
        {"HeartbeatTime", "4294967295"}, {"WaitTime", "4294967296"}, {"WaitLength", "1e3"},
        {"IP2", "  h2.example\t"}, {"Protocol3", "2"},       {"enable4", "1"},          {"enable4", "yes"}};
    for (const auto &c : cases)
        QTest::addRow("%s=%s", qPrintable(c.first), qPrintable(c.second)) << c.first << c.second;
}

void TstUnitList::sameChecksAsAProfile()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    ProfileError e;
    const DeviceSettings asProfile = readProfile(("[DTU]\n" + key + "=" + value + "\n").toUtf8(), "h.example", &e);
    // Quoted, so that the cell holds the value exactly, spaces and quotes too.
    const QByteArray file = (key + "\n\"" + QString(value).replace("\"", "\"\"") + "\"\n").toUtf8();
    const DeviceSettings base = DeviceSettings::factory("h.example");
    QList<UnitListFault> faults;
    const UnitList list = readUnitList(file, base, &faults);
    QStringList said;
    for (const UnitListFault &f : faults)
        said << describe(f);
    if (e) {
        // The last argument is true when the fault lies in another key than the column's, so that
        // the text can name that key, as in "column DevIDHex: DevID=LOGIN:1001 is not
        // hexadecimal".
        QCOMPARE(said, QStringList{"line 2, column " + key + ": "
                                   + describeFault(e, e.key.compare(key, Qt::CaseInsensitive) != 0)});
        return;
    }
    QCOMPARE(said, QStringList());
    UnitListFault fault;
    const DeviceSettings asRow = applyRow(base, list, 0, [](const QString &) { return QString(); }, &fault);
    QCOMPARE(describe(fault), QString());
    QVERIFY(asRow == asProfile);
}

// A long list: every row read, and the faults found where they are.
void TstUnitList::longList()
{
    QByteArray file = "Identity;DevID;Port1;BaudRate\n";
    for (int i = 1; i <= 5000; ++i)
        file += "U" + QByteArray::number(i) + ";\"S;" + QByteArray::number(i) + "\";" + QByteArray::number(1 + i % 65535)
                + ";" + (i == 3000 ? "11" : "3") + (i == 4000 ? "\n" : "") + "\n";
    file += "U7;X;0;1\n";
    QList<UnitListFault> faults;
    const UnitList list = readUnitList(file, DeviceSettings::factory("h.example"), &faults);
    QStringList said;
    for (const UnitListFault &f : faults)
        said << describe(f);
    QCOMPARE(said, (QStringList{"line 3001, column BaudRate: 11 is out of range",
                                "line 5003, column Identity: U7 is also the identity of line 8",
                                "line 5003, column Port1: 0 is out of range"}));
    // Rows with faults stay in the list: 5000 from the loop and the one added after it.
    QCOMPARE(list.rows.size(), 5001);
    QCOMPARE(list.rows.at(3999).cells.at(1), QStringLiteral("S;4000"));
    QCOMPARE(list.rows.at(4000).line, 4003);
}

// A row in use: its own number, checked again; values for a label; found by identity.
void TstUnitList::rowsUsed()
{
    const DeviceSettings base = baseFrom("[DTU]\nPort1=7000\n");
    QList<UnitListFault> faults;
    // Three patterns share the first row. 6{n:4} passes the check with number 1 as 60001, yet a
    // larger number can still take it out of range, which is used further down.
    const UnitList list =
        readUnitList("Identity,DevID,HeartbeatFormat,Port1\nA-1,LOGIN:{n:4},HB{n},6{n:4}\nA-2,FIXED,,\n", base, &faults);
    QVERIFY(faults.isEmpty());
    // The identity asked for is trimmed, but its case counts, and an empty one finds no row.
    QCOMPARE(findRowByIdentity(list, " A-2"), 1);
    QCOMPARE(findRowByIdentity(list, "a-2"), -1);
    QCOMPARE(findRowByIdentity(list, ""), -1);
    QCOMPARE(rowPattern(list, 0), QStringLiteral("LOGIN:{n:4}"));   // the first of its keys
    QVERIFY(rowPattern(list, 1).isEmpty());

    QStringList asked;
    UnitListFault fault;
    QHash<QString, QString> values;
    DeviceSettings s = applyRow(base, list, 0, [&](const QString &p) { asked << p; return unitId(p, 17); }, &fault, &values);
    QCOMPARE(describe(fault), QString());
    // Each pattern is handed over separately, in column order, so the callback has to give the
    // same number every time for the values to agree. Number 17 makes them LOGIN:0017, HB17 and
    // 60017.
    QCOMPARE(asked, (QStringList{"LOGIN:{n:4}", "HB{n}", "6{n:4}"}));
    QCOMPARE(s.devId, QStringLiteral("LOGIN:0017"));
    QCOMPARE(s.heartbeat, QStringLiteral("HB17"));
    QCOMPARE(s.links[0].port, QStringLiteral("60017"));
    QCOMPARE(values.value("Identity"), QStringLiteral("A-1"));
    QCOMPARE(values.value("Port1"), QStringLiteral("60017"));

    // An empty cell's value for a label is the base's.
    s = applyRow(base, list, 1, [](const QString &) { return QString(); }, &fault, &values);
    QCOMPARE(describe(fault), QString());
    // The hash still held the first row's 60017 before this call, so 7000 also shows that old
    // entries are replaced.
    QCOMPARE(values.value("Port1"), QStringLiteral("7000"));
    QCOMPARE(values.value("DevID"), QStringLiteral("FIXED"));

    // A label gets the value the unit gets, quotes inside the cell's pair too.
    const UnitList quoted = readUnitList("DevID\n''A''\n", base, &faults);
    QVERIFY(faults.isEmpty());
    s = applyRow(base, quoted, 0, [](const QString &) { return QString(); }, &fault, &values);
    QCOMPARE(s.devId, QStringLiteral("'A'"));
    QCOMPARE(values.value("DevID"), QStringLiteral("'A'"));

    // The list was fine with number 1; this unit's number makes a port the device refuses.
    s = applyRow(base, list, 0, [](const QString &p) { return unitId(p, 9999); }, &fault);
    QCOMPARE(describe(fault), QStringLiteral("line 2, column Port1: 69999 is out of range (the pattern 6{n:4})"));
    // DevID and heartbeat would have been fine with 9999, but a row that fails changes nothing:
    // the base comes back whole, not half filled.
    QVERIFY(s == base);
    // No number to give.
    applyRow(base, list, 0, [](const QString &) { return QString(); }, &fault);
    QCOMPARE(describe(fault), QStringLiteral("line 2, column DevID: the pattern LOGIN:{n:4} gave no value"));
}

void TstUnitList::files()
{
    const DeviceSettings base = DeviceSettings::factory("h.example");
    QList<UnitListFault> faults;
    const QString example = QStringLiteral(DTU_EXAMPLES "/units.csv");
    const UnitList list = readUnitListFile(example, base, &faults);
    QVERIFY2(faults.isEmpty(), faults.isEmpty() ? "" : qPrintable(describe(faults.first())));
    QVERIFY(list.rows.size() >= 3);
    QCOMPARE(list.path, example);
    QFile f(example);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(list.sha256, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));

    // A base the list cannot mend (the panel's empty raw command): said once, not per row.
    DeviceSettings broken = base;
    broken.cipMux.clear();
    // Neither column touches CIPMUX and both rows are good, so no cell can be blamed and the fault
    // has no line or column.
    readUnitList("Port1,DevID\n1,A\n2,B\n", broken, &faults);
    QCOMPARE(faults.size(), 1);
    QCOMPARE(describe(faults.first()), QStringLiteral("the values the list is laid over: CIPMUX is empty"));
    // The panel's port as the device would get it, not as a profile would read it back.
    broken = base;
    broken.links[1].port = " 5001";
    readUnitList("Port1,DevID\n1,A\n", broken, &faults);
    // The list still held one fault from the call before, so a size of 1 also shows that each
    // reading starts it anew.
    QCOMPARE(faults.size(), 1);
    QCOMPARE(describe(faults.first()), QStringLiteral("the values the list is laid over: Port2= 5001 is not a number"));

    QTemporaryDir dir;
    readUnitListFile(dir.filePath("missing.csv"), base, &faults);
    QCOMPARE(faults.size(), 1);
    QVERIFY(describe(faults.first()).startsWith(dir.filePath("missing.csv") + " cannot be read: "));
}

// Makes a QCoreApplication and needs no window system. The moc file is included after the class
// because a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TstUnitList)
#include "tst_unitlist.moc"
