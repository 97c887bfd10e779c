/*
 * Reads and writes device settings as the [DTU] section of an INI text. readProfile() goes over
 * the bytes twice: its own scan finds faults of form and notes each key's line, then IniFile
 * supplies the values, which are laid over the factory settings and checked. The first fault found
 * is the one reported, and any fault discards the settings. writeProfile() goes the other way,
 * from settings to text.
 */
#include "Profile.h"
#include "ValueChecks.h"
#include "DeviceText.h"
#include "IniFile.h"
#include "SafeFile.h"

#include <algorithm>

#include <QFile>
#include <QSet>

namespace {

const QString kDtu = QStringLiteral("DTU");

} // namespace

QString describe(const ProfileError &e)
{
    const QString at = e.line > 0 ? QStringLiteral("line %1: ").arg(e.line) : QString();
    return e ? at + describeFault(e) : QString();
}

QString describeFault(const ProfileError &e, bool withKey)
{
    // With the key, a fault reads "APN Index=x is not a number"; without it, "x is not a number".
    const QString value = withKey ? e.key + QLatin1Char('=') + e.value : e.value;
    switch (e.kind) {
    case ProfileError::None: return QString();
    case ProfileError::CannotRead: return QStringLiteral("cannot be read");
    case ProfileError::NoSection: return QStringLiteral("no [DTU] section");
    case ProfileError::UnknownKey: return QStringLiteral("%1 is not a profile key").arg(e.key);
    case ProfileError::NotANumber: return QStringLiteral("%1 is not a number").arg(value);
    case ProfileError::OutOfRange: return QStringLiteral("%1 is out of range").arg(value);
    case ProfileError::NotHex: return QStringLiteral("%1 is not hexadecimal").arg(value);
    case ProfileError::BadLine: return QStringLiteral("'%1' is not a key, a comment, a section or blank").arg(e.value);
    case ProfileError::DuplicateKey: return QStringLiteral("%1 is given twice").arg(e.key);
    case ProfileError::OutsideSection: return QStringLiteral("%1 is outside the [DTU] section").arg(e.key);
    case ProfileError::Empty: return QStringLiteral("%1 is empty").arg(e.key);
    case ProfileError::ZeroByte: return QStringLiteral("a zero byte in the line");
    }
    return QString();
}

// The order matters: readProfile() passes a key's index in this list to LaidValues::set().
QStringList profileKeys()
{
    QStringList out;
    for (const ValueCheck &c : valueChecks())
        out << c.key;
    return out;
}

QString profileLineValue(const QString &text)
{
    // As IniFile reads a line: its bytes, written from the text, read back.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // Text beyond ASCII goes to bytes and back, so that it is judged as a file would give it; for
    // ASCII that step is skipped.
    QString v = (ascii ? text : deviceText(deviceBytes(text))).trimmed();
    // One pair of matching quotes comes off after the trim, so spaces inside them stay. A single
    // quote character alone is kept.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

DeviceSettings readProfile(const QByteArray &bytes, const QString &defaultHost, ProfileError *error)
{
    ProfileError fault;
    QHash<QString, int> lineOf;   // folded key of [DTU] -> its line number
    // Later faults are ignored once one is held. Without a line the key's own is looked up, which
    // gives 0 for a key the scan did not note.
    auto fail = [&](ProfileError::Kind kind, const QString &key, const QString &value, int line = 0) {
        if (!fault) {
            fault.kind = kind;
            fault.key = key;
            fault.value = value;
            fault.line = line ? line : lineOf.value(key.toCaseFolded());
        }
    };
    // Line by line first: what a reader of INI files would quietly skip or
    // merge is refused here, with its line number.
    {
        QByteArray text = bytes;
        // A byte order mark left in place would keep a first line "[DTU]" from being seen as a
        // section.
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        bool inDtu = false, sawDtu = false;
        // Lines end as in program.ini: CR LF, LF, or a CR alone.
        text.replace("\r\n", "\n");
        // After the CR LF pairs, or each of them would become two line ends and the line numbers
        // would run ahead.
        text.replace('\r', '\n');
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray &l = lines.at(i);
            if (l.contains('\0')) {
                fail(ProfileError::ZeroByte, QString(), QString(), i + 1);
                continue;
            }
            const QByteArray t = l.trimmed();
            if (t.isEmpty() || t.startsWith(';'))
                continue;
            if (t.startsWith('[') && t.endsWith(']')) {
                // Case and inner spaces do not count: "[ dtu ]" opens the section too.
                inDtu = t.mid(1, t.size() - 2).trimmed().toLower() == "dtu";
                if (inDtu && sawDtu)
                    fail(ProfileError::DuplicateKey, QStringLiteral("[DTU]"), QString(), i + 1);
                sawDtu = sawDtu || inDtu;
                continue;
            }
            const qsizetype eq = t.indexOf('=');
            // Catches a line with no "=" (-1) and one that begins with it (0), which has no key.
            if (eq <= 0) {
                fail(ProfileError::BadLine, QString(), QString::fromUtf8(t), i + 1);
                continue;
            }
            const QString key = QString::fromUtf8(t.left(eq).trimmed());
            if (!inDtu) {
                fail(ProfileError::OutsideSection, key, QString::fromUtf8(t.mid(eq + 1)), i + 1);
                continue;
            }
            // The first line of a repeated key stays in lineOf; the fault carries the line of the
            // second.
            if (lineOf.contains(key.toCaseFolded()))
                fail(ProfileError::DuplicateKey, key, QString::fromUtf8(t.mid(eq + 1)), i + 1);
            else
                lineOf.insert(key.toCaseFolded(), i + 1);
        }
    }
    IniFile ini;
    ini.parse(bytes);
    QSet<QString> known;
    for (const QString &k : profileKeys())
        known << k.toCaseFolded();

    // Asked after the scan, so a file with keys but no section is told by its first such line
    // instead.
    if (!ini.hasSection(kDtu))
        fail(ProfileError::NoSection, QString(), QString());
    const QList<QPair<QString, QString>> entries = ini.entries(kDtu);
    for (const auto &e : entries)
        if (!known.contains(e.first.toCaseFolded()))
            fail(ProfileError::UnknownKey, e.first, e.second);

    // Then the values, as a row of a unit list is checked too.
    LaidValues values(DeviceSettings::factory(defaultHost));
    // A mark for a key that is not in the file. It keeps an absent key, which leaves the factory
    // value, apart from one given with an empty value, which is set and checked.
    const QString missing = QStringLiteral("\x01");
    const QStringList names = profileKeys();
    for (int i = 0; i < names.size(); ++i) {
        const QString v = ini.readString(kDtu, names.at(i), missing);
        if (v != missing)
            values.set(i, v);
    }
    if (const ProfileError e = values.firstFault()) {
        // No APN to send is said at its line, or at the choice of it.
        const int line = e.kind == ProfileError::Empty && e.key == QLatin1String("APN Str")
                             ? lineOf.value(e.key.toCaseFolded(), lineOf.value(QStringLiteral("APN Index").toCaseFolded()))
                             : 0;
        fail(e.kind, e.key, e.value, line);
    }
    if (error)
        *error = fault;
    // A caller that passes no `error` gets default settings on a fault and cannot tell why.
    return fault ? DeviceSettings() : values.settings();
}

DeviceSettings readProfileFile(const QString &path, const QString &defaultHost, ProfileError *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = ProfileError();
            error->kind = ProfileError::CannotRead;
            error->value = path;
        }
        return DeviceSettings();
    }
    return readProfile(f.readAll(), defaultHost, error);
}

QByteArray writeProfile(const DeviceSettings &s)
{
    IniFile ini;
    // profileFileOrder() gives indexes into valueChecks(), so the order in the file can differ
    // from the order of the checks.
    for (int key : profileFileOrder())
        ini.writeString(kDtu, valueChecks().at(key).key, valueOf(key, s));
    return ini.serialize();
}

bool saveProfileFile(const QString &path, const DeviceSettings &s, QString *error)
{
    return replaceFile(path, writeProfile(s), error);
}
