/*
 * Holds one table that ties each profile key to its check, a getter and a setter on
 * DeviceSettings, and finds the faults of values laid over settings. The table is built on first
 * use and not changed afterwards; a key's position in it is the int that profileKeyIndex returns
 * and that valueOf, LaidValues::set and the lists inside LaidValues use. A value goes through
 * ownFault first and reaches the settings only without a fault; firstFault then judges what
 * depends on two keys. The -1 of an unknown key must not be passed on to valueOf or set, which
 * index the table with it directly.
 */
#include "ValueChecks.h"
#include "Commands.h"
#include "HexCodec.h"
#include "IniFile.h"

#include <functional>

#include <QHash>

namespace {

// A row of the table and where its value lives in the settings.
struct Row {
    ValueCheck check;
    std::function<QString(const DeviceSettings &)> get;
    std::function<void(DeviceSettings *, const QString &)> put;   // a value that passed its own check
    // firstFault follows this pointer for rows of kind Packet and for no others, so a Packet row
    // must have it set; packet() does that.
    bool DeviceSettings::*hexView = nullptr;                        // a Packet's
};

// The member pointer is captured by value, so one function serves every int field. put relies on
// ownFault having accepted the text: toInt would turn a bad one into 0 without a word.
Row number(const char *key, ValueCheck::Kind kind, int DeviceSettings::*f, int min, int max)
{
    return {{QString::fromLatin1(key), kind, min, max},
            [f](const DeviceSettings &s) { return QString::number(s.*f); },
            [f](DeviceSettings *s, const QString &v) { s->*f = v.trimmed().toInt(); }};
}

// RegMode=0 is regMode0 on.
Row flag(const char *key, bool DeviceSettings::*f, bool inverted = false)
{
    // With inverted, RegMode=0 is read as (0 == 1) != true, so the bool becomes true; get then
    // gives true != true, which is 0 again.
    return {{QString::fromLatin1(key), ValueCheck::Flag, 0, 1},
            [f, inverted](const DeviceSettings &s) { return QString::number(int(s.*f != inverted)); },
            [f, inverted](DeviceSettings *s, const QString &v) { s->*f = (v.trimmed().toInt() == 1) != inverted; }};
}

Row text(const char *key, ValueCheck::Kind kind, QString DeviceSettings::*f, qint64 min = 0, qint64 max = 0)
{
    return {{QString::fromLatin1(key), kind, min, max},
            [f](const DeviceSettings &s) { return s.*f; },
            [f](DeviceSettings *s, const QString &v) { s->*f = v; }};
}

Row packet(const char *key, QString DeviceSettings::*f, bool DeviceSettings::*hexView)
{
    Row r = text(key, ValueCheck::Packet, f);
    r.hexView = hexView;
    return r;
}

// n is the number in the key, 1 to 4, while links is indexed from 0: Port1 is links[0].
QList<Row> linkRows(int n)
{
    const QString s = QString::number(n);
    const int i = n - 1;
    return {{{QStringLiteral("enable") + s, ValueCheck::Flag, 0, 1},
             [i](const DeviceSettings &d) { return QString::number(int(d.links[i].enabled)); },
             [i](DeviceSettings *d, const QString &v) { d->links[i].enabled = v.trimmed().toInt() == 1; }},
            {{QStringLiteral("Port") + s, ValueCheck::Digits, 1, 65535},
             [i](const DeviceSettings &d) { return d.links[i].port; },
             [i](DeviceSettings *d, const QString &v) { d->links[i].port = v; }},
            {{QStringLiteral("Protocol") + s, ValueCheck::Index, 0, 1},
             [i](const DeviceSettings &d) { return QString::number(d.links[i].protocolIndex); },
             [i](DeviceSettings *d, const QString &v) { d->links[i].protocolIndex = v.trimmed().toInt(); }}};
}

Row hostRow(int n)
{
    const int i = n - 1;
    return {{QStringLiteral("IP") + QString::number(n), ValueCheck::Text},
            [i](const DeviceSettings &d) { return d.links[i].host; },
            [i](DeviceSettings *d, const QString &v) { d->links[i].host = v; }};
}

struct Table {
    QList<Row> rows;
    QList<ValueCheck> checks;
    // Case-folded key to row index, so that port1 and PORT1 both find Port1.
    QHash<QString, int> folded;
    QList<int> fileOrder;
};

const Table &table()
{
    // A static local is built once, even when several threads arrive together, and lives until the
    // program ends, so the references handed out by valueChecks and profileFileOrder stay valid.
    static const Table t = [] {
        Table t;
        using K = ValueCheck;
        // Items of the panel's lists: a list with no selection (-1) would
        // send the device a value it refuses.
        t.rows = {number("APN Index", K::Index, &DeviceSettings::apnIndex, 0, 2),
                  number("BaudRate", K::Index, &DeviceSettings::baudIndex, 0, 10),
                  number("Parity", K::Index, &DeviceSettings::parityIndex, 0, 2),
                  number("Byte", K::Index, &DeviceSettings::byteIndex, 0, 1),
                  number("Stop", K::Index, &DeviceSettings::stopIndex, 0, 1),
                  number("WorkMode", K::Index, &DeviceSettings::workModeIndex, 0, 3),
                  flag("RegMode", &DeviceSettings::regMode0, true),
                  flag("DevIDHex", &DeviceSettings::devIdHex),
                  flag("HeartbeatHex", &DeviceSettings::heartbeatHex),
                  // The device takes these as they stand, within its fields.
                  text("HeartbeatTime", K::Digits, &DeviceSettings::heartbeatTime, 0, 4294967295),
                  text("WaitTime", K::Digits, &DeviceSettings::waitTime, 0, 4294967295),
                  text("WaitLength", K::Digits, &DeviceSettings::waitLen, 0, 4294967295),
                  text("RestartTime", K::Digits, &DeviceSettings::restartTime, 0, 4294967295)};
        for (int n = 1; n <= 4; ++n)
            t.rows << linkRows(n);
        // What the device would refuse or take for something else.
        t.rows << text("APN Str", K::Apn, &DeviceSettings::apnText)
               << text("CIPMUX", K::Command, &DeviceSettings::cipMux)
               << text("CIPMODE", K::Command, &DeviceSettings::cipMode)
               << packet("DevID", &DeviceSettings::devId, &DeviceSettings::devIdHex)
               << packet("HeartbeatFormat", &DeviceSettings::heartbeat, &DeviceSettings::heartbeatHex);
        for (int n = 1; n <= 4; ++n)
            t.rows << hostRow(n);
        // checks runs parallel to rows, and row order is also the order of faults: the index and
        // flag rows come before the Apn and Packet rows that depend on them, so APN Index and the
        // HEX flags have passed by the time firstFault uses them.
        for (int i = 0; i < t.rows.size(); ++i) {
            t.checks << t.rows.at(i).check;
            t.folded.insert(t.rows.at(i).check.key.toCaseFolded(), i);
        }
        // The panel's order, top to bottom.
        QStringList file{"APN Index", "APN Str"};
        for (int n = 1; n <= 4; ++n)
            file << QStringLiteral("enable%1").arg(n) << QStringLiteral("IP%1").arg(n) << QStringLiteral("Port%1").arg(n)
                 << QStringLiteral("Protocol%1").arg(n);
        file << "BaudRate" << "Parity" << "Byte" << "Stop" << "DevID" << "HeartbeatFormat" << "HeartbeatTime"
             << "WaitTime" << "WaitLength" << "RestartTime" << "CIPMUX" << "CIPMODE" << "WorkMode" << "RegMode"
             << "DevIDHex" << "HeartbeatHex";
        for (const QString &k : file)
            t.fileOrder << t.folded.value(k.toCaseFolded());
        Q_ASSERT(t.fileOrder.size() == t.rows.size() && !t.fileOrder.contains(-1));
        return t;
    }();
    return t;
}

// The fault of a value on its own.
ProfileError::Kind ownFault(const ValueCheck &c, const QString &v)
{
    // Comes before the kinds so that a zero byte is reported as such for every kind, Text
    // included.
    if (v.contains(QChar(0)))
        return ProfileError::ZeroByte;
    switch (c.kind) {
    case ValueCheck::Index:
    case ValueCheck::Flag: {
        const QString t = v.trimmed();
        bool ok = false;
        // toInt alone would also take a leading plus; the digits check after it refuses that,
        // while a minus goes on to the range check: -1 is OutOfRange, not NotANumber.
        const int n = t.toInt(&ok, 10);
        if (!ok || !isDecimalDigits(t.startsWith(u'-') ? t.mid(1) : t))
            return ProfileError::NotANumber;
        return n < c.min || n > c.max ? ProfileError::OutOfRange : ProfileError::None;
    }
    case ValueCheck::Digits:
        // Ten digits at most keep toLongLong from overflowing: 9999999999 fits, and is then
        // OutOfRange against a maximum of 4294967295. Spaces are not trimmed, since the text goes
        // into the settings unchanged.
        if (v.size() > 10 || !isDecimalDigits(v))
            return ProfileError::NotANumber;
        return v.toLongLong() < c.min || v.toLongLong() > c.max ? ProfileError::OutOfRange : ProfileError::None;
    case ValueCheck::Command:
        return v.trimmed().isEmpty() ? ProfileError::Empty : ProfileError::None;
    case ValueCheck::Text:
    case ValueCheck::Apn:
    case ValueCheck::Packet:
        return ProfileError::None;
    }
    return ProfileError::None;
}

bool isHexPacket(const QString &text)
{
    // HexTextToBytes reports bad text by throwing; the length test after it refuses half a byte,
    // such as ABC.
    try {
        HexTextToBytes(text);
    } catch (const std::exception &) {
        return false;
    }
    return text.size() % 2 == 0;
}

} // namespace

const QList<ValueCheck> &valueChecks()
{
    return table().checks;
}

int profileKeyIndex(const QString &key)
{
    return table().folded.value(key.toCaseFolded(), -1);
}

const QList<int> &profileFileOrder()
{
    return table().fileOrder;
}

QString valueOf(int key, const DeviceSettings &s)
{
    return table().rows.at(key).get(s);
}

LaidValues::LaidValues(const DeviceSettings &under) : m_settings(under)
{
    for (const Row &r : table().rows) {
        m_values << r.get(under);
        m_faults << ownFault(r.check, m_values.last());
    }
}

void LaidValues::set(int key, const QString &value)
{
    const Row &r = table().rows.at(key);
    // The text is kept even when it fails, so that firstFault can quote it. Laying 70000 on Port1
    // stores the text and OutOfRange, and the port in m_settings stays as it was; a good value
    // laid later clears the fault.
    m_values[key] = value;
    m_faults[key] = ownFault(r.check, value);
    if (m_faults.at(key) == ProfileError::None)
        r.put(&m_settings, value);
}

ProfileError LaidValues::firstFault() const
{
    const Table &t = table();
    ProfileError e;
    auto fault = [&](ProfileError::Kind kind, int key, const QString &value) {
        e.kind = kind;
        e.key = t.rows.at(key).check.key;
        e.value = value;
        return e;
    };
    for (int key : t.fileOrder)
        if (m_faults.at(key) == ProfileError::ZeroByte)
            return fault(ProfileError::ZeroByte, key, QString());
    for (int key = 0; key < t.rows.size(); ++key) {
        const Row &r = t.rows.at(key);
        switch (m_faults.at(key)) {
        case ProfileError::None: break;
        case ProfileError::Empty: return fault(ProfileError::Empty, key, QString());
        default: return fault(m_faults.at(key), key, m_values.at(key));
        }
        // This check and the next use the settings as they are after every set, so the order in
        // which the two keys were laid does not matter: DevID=ABC passes set, and becomes NotHex
        // here if DevIDHex is on in the end.
        if (r.check.kind == ValueCheck::Apn && m_settings.apnIndex == 2 && splitList(m_settings.apnText).isEmpty())
            return fault(ProfileError::Empty, key, m_settings.apnText);
        if (r.check.kind == ValueCheck::Packet && m_settings.*r.hexView && !isHexPacket(r.get(m_settings)))
            return fault(ProfileError::NotHex, key, r.get(m_settings));
    }
    return e;
}
