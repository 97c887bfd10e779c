#include "Profile.h"
#include "UnitList.h"
#include "ValueChecks.h"

#include <QTest>

// The check of every profile key's value: the same verdict and the same
// words for the value laid over settings, on a profile's line and in a list's
// cell.
class TstValueChecks : public QObject
{
    Q_OBJECT
private slots:
    void checks_data();
    void checks();
};

namespace {

void addRow(const QString &lines, const QString &fault)
{
    QTest::addRow("%s", qPrintable(QString(lines).replace(u'\n', u' '))) << lines << fault;
}

// Both ends of a range, one past each, and what is no number.
void rangeRows(const QString &key, qint64 min, qint64 max)
{
    const QString low = QString::number(min), high = QString::number(max);
    addRow(key + "=" + low, "");
    addRow(key + "=" + high, "");
    addRow(key + "=" + QString::number(min - 1), key + "=" + QString::number(min - 1)
                                                     + (min > 0 ? " is out of range" : " is not a number"));
    addRow(key + "=" + QString::number(max + 1), key + "=" + QString::number(max + 1) + " is out of range");
    addRow(key + "=x", key + "=x is not a number");
    addRow(key + "=+" + high, key + "=+" + high + " is not a number");
}

// An index or a flag: spaces inside the quotes are allowed, -1 is a number.
void indexRows(const QString &key, int max)
{
    addRow(key + "=0", "");
    addRow(key + "=" + QString::number(max), "");
    addRow(key + "=' " + QString::number(max) + " '", "");
    addRow(key + "=-0", "");
    addRow(key + "=-1", key + "=-1 is out of range");
    addRow(key + "=" + QString::number(max + 1), key + "=" + QString::number(max + 1) + " is out of range");
    addRow(key + "=0x1", key + "=0x1 is not a number");
    addRow(key + "=1.0", key + "=1.0 is not a number");
    addRow(key + "=''", key + "= is not a number");
    addRow(key + "=99999999999", key + "=99999999999 is not a number");
}

} // namespace

void TstValueChecks::checks_data()
{
    QTest::addColumn<QString>("lines");   // one or two "KEY=value"
    QTest::addColumn<QString>("fault");   // as a profile says it, without its line; empty: taken
    indexRows("APN Index", 2);
    indexRows("BaudRate", 10);
    indexRows("Parity", 2);
    indexRows("Byte", 1);
    indexRows("Stop", 1);
    indexRows("WorkMode", 3);
    indexRows("RegMode", 1);
    // A HEX view: on, only over a packet in hexadecimal.
    for (const QString hex : {"DevIDHex", "HeartbeatHex"}) {
        const QString packet = hex == "DevIDHex" ? "DevID" : "HeartbeatFormat";
        addRow(hex + "=0", "");
        addRow(hex + "=' 1 '\n" + packet + "=4C4F", "");
        addRow(hex + "=-1", hex + "=-1 is out of range");
        addRow(hex + "=2", hex + "=2 is out of range");
        addRow(hex + "=yes", hex + "=yes is not a number");
    }
    for (const char *time : {"HeartbeatTime", "WaitTime", "WaitLength", "RestartTime"}) {
        rangeRows(time, 0, 4294967295);
        addRow(QString(time) + "=0000000050", "");   // ten digits, as the device's field holds
        addRow(QString(time) + "=00000000050", QString(time) + "=00000000050 is not a number");
        addRow(QString(time) + "=1e3", QString(time) + "=1e3 is not a number");
        addRow(QString(time) + "=' 50'", QString(time) + "= 50 is not a number");
    }
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        indexRows("enable" + s, 1);
        indexRows("Protocol" + s, 1);
        rangeRows("Port" + s, 1, 65535);
        addRow("Port" + s + "=12345678901", "Port" + s + "=12345678901 is not a number");
        addRow("Port" + s + "=' 5001'", "Port" + s + "= 5001 is not a number");
        addRow("IP" + s + "=any text, 专网", "");
    }
    addRow("APN Index=2\nAPN Str=corp.apn", "");
    addRow("APN Index=2\nAPN Str=''", "APN Str is empty");
    addRow("APN Index=1\nAPN Str=''", "");
    for (const char *raw : {"CIPMUX", "CIPMODE"}) {
        addRow(QString(raw) + "=AT+" + raw + "=1", "");
        addRow(QString(raw) + "=''", QString(raw) + " is empty");
        addRow(QString(raw) + "=' '", QString(raw) + " is empty");
    }
    for (const QString packet : {"DevID", "HeartbeatFormat"}) {
        const QString hex = packet == "DevID" ? "DevIDHex" : "HeartbeatHex";
        addRow(packet + "=LOGIN", "");
        addRow(hex + "=1\n" + packet + "=00FF", "");
        addRow(hex + "=1\n" + packet + "=4C4", packet + "=4C4 is not hexadecimal");
        addRow(hex + "=1\n" + packet + "=LOGIN", packet + "=LOGIN is not hexadecimal");
        addRow(hex + "=0\n" + packet + "=LOGIN", "");
    }
    // The factory packet under a HEX view the value turns on.
    addRow("DevIDHex=1", "DevID=LOGIN:1001 is not hexadecimal");
    addRow("HeartbeatHex=1", "HeartbeatFormat=LOG is not hexadecimal");
}

void TstValueChecks::checks()
{
    QFETCH(QString, lines);
    QFETCH(QString, fault);
    QStringList keys, values;
    for (const QString &l : lines.split(u'\n')) {
        keys << l.section(u'=', 0, 0);
        values << l.section(u'=', 1);
    }
    const DeviceSettings factory = DeviceSettings::factory("h.example");

    // Laid over settings, as the value the profile line gives.
    LaidValues laid(factory);
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY2(profileKeyIndex(keys.at(i)) >= 0, qPrintable(keys.at(i)));
        laid.set(profileKeyIndex(keys.at(i)), profileLineValue(values.at(i)));
    }
    QCOMPARE(describeFault(laid.firstFault()), fault);

    // On a profile's line.
    ProfileError e;
    const DeviceSettings asProfile = readProfile(("[DTU]\n" + lines + "\n").toUtf8(), "h.example", &e);
    QCOMPARE(describeFault(e), fault);

    // In a list's cells: the fault said at the cell of its key, or at the
    // cell that brings it about.
    QStringList cells;
    for (const QString &v : values)
        cells << "\"" + QString(v).replace("\"", "\"\"") + "\"";
    QList<UnitListFault> faults;
    const UnitList list = readUnitList((keys.join(u',') + "\n" + cells.join(u',') + "\n").toUtf8(), factory, &faults);
    QStringList said;
    for (const UnitListFault &f : faults)
        said << describe(f);
    if (fault.isEmpty()) {
        QCOMPARE(said, QStringList());
        UnitListFault rowFault;
        const DeviceSettings asRow = applyRow(factory, list, 0, [](const QString &) { return QString(); }, &rowFault);
        QCOMPARE(describe(rowFault), QString());
        QVERIFY(asRow == asProfile);
        QVERIFY(asRow == laid.settings());
        return;
    }
    const bool ownCell = keys.contains(e.key, Qt::CaseInsensitive);
    const QString column = ownCell ? e.key : keys.first();
    QCOMPARE(said, QStringList{"line 2, column " + column + ": " + describeFault(e, !ownCell)});
}

QTEST_GUILESS_MAIN(TstValueChecks)
#include "tst_valuechecks.moc"
