#include "ValueChecks.h"
#include "HexCodec.h"
#include "Commands.h"
#include "IniFile.h"

#include <QHash>

namespace {

const QString kDtu = QStringLiteral("DTU");

struct IntKey {
    QString name;
    int DeviceSettings::*field;
    int min, max;
};

QList<IntKey> intKeys()
{
    // Items of the panel's lists: a list with no selection (-1) would send
    // the device a value it refuses.
    return {{QStringLiteral("APN Index"), &DeviceSettings::apnIndex, 0, 2},
            {QStringLiteral("BaudRate"), &DeviceSettings::baudIndex, 0, 10},
            {QStringLiteral("Parity"), &DeviceSettings::parityIndex, 0, 2},
            {QStringLiteral("Byte"), &DeviceSettings::byteIndex, 0, 1},
            {QStringLiteral("Stop"), &DeviceSettings::stopIndex, 0, 1},
            {QStringLiteral("WorkMode"), &DeviceSettings::workModeIndex, 0, 3}};
}

struct TextKey {
    QString name;
    QString DeviceSettings::*field;
};

QList<TextKey> textKeys()
{
    return {{QStringLiteral("APN Str"), &DeviceSettings::apnText},
            {QStringLiteral("DevID"), &DeviceSettings::devId},
            {QStringLiteral("HeartbeatFormat"), &DeviceSettings::heartbeat},
            {QStringLiteral("HeartbeatTime"), &DeviceSettings::heartbeatTime},
            {QStringLiteral("WaitTime"), &DeviceSettings::waitTime},
            {QStringLiteral("WaitLength"), &DeviceSettings::waitLen},
            {QStringLiteral("RestartTime"), &DeviceSettings::restartTime},
            {QStringLiteral("CIPMUX"), &DeviceSettings::cipMux},
            {QStringLiteral("CIPMODE"), &DeviceSettings::cipMode}};
}

struct FlagKey {
    QString name;
    bool DeviceSettings::*field;
    bool inverted;   // RegMode=0 means regMode0
};

QList<FlagKey> flagKeys()
{
    return {{QStringLiteral("RegMode"), &DeviceSettings::regMode0, true},
            {QStringLiteral("DevIDHex"), &DeviceSettings::devIdHex, false},
            {QStringLiteral("HeartbeatHex"), &DeviceSettings::heartbeatHex, false}};
}

QStringList linkKeyNames(int n)
{
    const QString s = QString::number(n);
    return {QStringLiteral("enable") + s, QStringLiteral("IP") + s, QStringLiteral("Port") + s,
            QStringLiteral("Protocol") + s};
}

// The keys once: their order (profileKeys()), where each kind starts in it,
// and the order writeProfile writes them in.
struct Keys {
    QStringList names;
    QHash<QString, int> folded;
    QList<int> writeOrder;
    QList<IntKey> ints;
    QList<TextKey> texts;
    QList<FlagKey> flags;
    int textsAt = 0, flagsAt = 0, linksAt = 0;
    int at(const char *name) const { return folded.value(QString::fromLatin1(name).toCaseFolded(), -1); }
};

const Keys &keys()
{
    static const Keys k = [] {
        Keys k;
        k.ints = intKeys();
        k.texts = textKeys();
        k.flags = flagKeys();
        for (const IntKey &i : k.ints)
            k.names << i.name;
        k.textsAt = int(k.names.size());
        for (const TextKey &t : k.texts)
            k.names << t.name;
        k.flagsAt = int(k.names.size());
        for (const FlagKey &f : k.flags)
            k.names << f.name;
        k.linksAt = int(k.names.size());
        for (int n = 1; n <= 4; ++n)
            k.names << linkKeyNames(n);
        for (int i = 0; i < k.names.size(); ++i)
            k.folded.insert(k.names.at(i).toCaseFolded(), i);
        IniFile written;
        written.parse(writeProfile(DeviceSettings::factory(QString())));
        for (const auto &e : written.entries(kDtu))
            k.writeOrder << k.folded.value(e.first.toCaseFolded());
        return k;
    }();
    return k;
}

} // namespace

QStringList profileKeys()
{
    return keys().names;
}

int profileKeyIndex(const QString &key)
{
    return keys().folded.value(key.toCaseFolded(), -1);
}

ProfileValues profileValues(const DeviceSettings &s)
{
    IniFile ini;
    ini.parse(writeProfile(s));
    const Keys &k = keys();
    const QString missing = QStringLiteral("\x01");
    ProfileValues out(k.names.size());
    for (int i = 0; i < k.names.size(); ++i) {
        const QString v = ini.readString(kDtu, k.names.at(i), missing);
        if (v != missing)
            out[i] = v;
    }
    return out;
}

ProfileError applyProfileValues(const ProfileValues &values, DeviceSettings *s)
{
    const Keys &k = keys();
    ProfileError fault;
    auto fail = [&](ProfileError::Kind kind, int key, const QString &value) {
        if (!fault) {
            fault.kind = kind;
            fault.key = k.names.at(key);
            fault.value = value;
        }
    };
    auto given = [&](int key) { return key >= 0 && key < values.size() && values.at(key).has_value(); };
    // A zero byte first, as a reader of the file finds it on its line.
    for (int key : k.writeOrder)
        if (given(key) && values.at(key)->contains(QChar(0))) {
            fail(ProfileError::ZeroByte, key, QString());
            break;
        }
    auto integer = [&](int key, int min, int max, int *out) {
        if (!given(key))
            return;
        const QString &v = *values.at(key);
        bool ok = false;
        const QString t = v.trimmed();
        const int n = t.toInt(&ok, 10);
        ok = ok && isDecimalDigits(t.startsWith(u'-') ? t.mid(1) : t);
        if (!ok)
            fail(ProfileError::NotANumber, key, v);
        else if (n < min || n > max)
            fail(ProfileError::OutOfRange, key, v);
        else
            *out = n;
    };
    for (int i = 0; i < k.ints.size(); ++i)
        integer(i, k.ints.at(i).min, k.ints.at(i).max, &(s->*k.ints.at(i).field));
    for (int i = 0; i < k.flags.size(); ++i) {
        const FlagKey &f = k.flags.at(i);
        int v = f.inverted ? !(s->*f.field) : (s->*f.field);
        integer(k.flagsAt + i, 0, 1, &v);
        s->*f.field = f.inverted ? v == 0 : v == 1;
    }
    for (int i = 0; i < k.texts.size(); ++i)
        if (given(k.textsAt + i))
            s->*k.texts.at(i).field = *values.at(k.textsAt + i);
    // Numbers the device takes as they stand: decimal digits within its field.
    auto digits = [&](int key, const QString &v, quint64 min, quint64 max) {
        if (!given(key))
            return;
        if (v.size() > 10 || !isDecimalDigits(v))
            fail(ProfileError::NotANumber, key, v);
        else if (v.toULongLong() < min || v.toULongLong() > max)
            fail(ProfileError::OutOfRange, key, v);
    };
    digits(k.at("HeartbeatTime"), s->heartbeatTime, 0, 4294967295u);
    digits(k.at("WaitTime"), s->waitTime, 0, 4294967295u);
    digits(k.at("WaitLength"), s->waitLen, 0, 4294967295u);
    digits(k.at("RestartTime"), s->restartTime, 0, 4294967295u);
    for (int n = 1; n <= 4; ++n) {
        const int at = k.linksAt + 4 * (n - 1);
        DeviceSettings::Link &l = s->links[n - 1];
        int enabled = l.enabled ? 1 : 0;
        integer(at, 0, 1, &enabled);
        l.enabled = enabled == 1;
        if (given(at + 1))
            l.host = *values.at(at + 1);
        if (given(at + 2))
            l.port = *values.at(at + 2);
        digits(at + 2, l.port, 1, 65535);
        integer(at + 3, 0, 1, &l.protocolIndex);
    }
    // What the device would refuse or take for something else: no APN to
    // send with the other APN chosen, an empty raw command.
    if (s->apnIndex == 2 && splitList(s->apnText).isEmpty())
        fail(ProfileError::Empty, k.at("APN Str"), s->apnText);
    for (const char *raw : {"CIPMUX", "CIPMODE"})
        if (given(k.at(raw)) && values.at(k.at(raw))->trimmed().isEmpty())
            fail(ProfileError::Empty, k.at(raw), QString());
    // A packet kept in hexadecimal must be hexadecimal.
    const struct {
        const char *key;
        bool hex;
        const QString &text;
    } packets[] = {{"DevID", s->devIdHex, s->devId}, {"HeartbeatFormat", s->heartbeatHex, s->heartbeat}};
    for (const auto &p : packets) {
        if (!p.hex)
            continue;
        try {
            HexTextToBytes(p.text);
            if (p.text.size() % 2)
                fail(ProfileError::NotHex, k.at(p.key), p.text);
        } catch (const std::exception &) {
            fail(ProfileError::NotHex, k.at(p.key), p.text);
        }
    }
    return fault;
}

bool copyProfileValue(const QString &key, const DeviceSettings &from, DeviceSettings *to)
{
    const auto is = [&key](const QString &name) { return key.compare(name, Qt::CaseInsensitive) == 0; };
    for (const IntKey &k : intKeys())
        if (is(k.name)) {
            to->*k.field = from.*k.field;
            return true;
        }
    for (const TextKey &k : textKeys())
        if (is(k.name)) {
            to->*k.field = from.*k.field;
            return true;
        }
    for (const FlagKey &k : flagKeys())
        if (is(k.name)) {
            to->*k.field = from.*k.field;
            return true;
        }
    for (int n = 1; n <= 4; ++n) {
        const QStringList keys = linkKeyNames(n);
        const DeviceSettings::Link &f = from.links[n - 1];
        DeviceSettings::Link &t = to->links[n - 1];
        if (is(keys.at(0)))
            t.enabled = f.enabled;
        else if (is(keys.at(1)))
            t.host = f.host;
        else if (is(keys.at(2)))
            t.port = f.port;
        else if (is(keys.at(3)))
            t.protocolIndex = f.protocolIndex;
        else
            continue;
        return true;
    }
    return false;
}
