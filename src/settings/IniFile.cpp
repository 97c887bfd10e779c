#include "IniFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QSaveFile>

IniFile::IniFile(const QString &path) : m_path(path) {}

void IniFile::load()
{
    m_sections.clear();
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly))
        parse(f.readAll());
}

static QString unquote(const QString &v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_sections.clear();
    m_sections.append(Section());
    const QString text = decodeFileText(bytes, isValidUtf8(bytes));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines.at(i);
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        if (i == lines.size() - 1 && raw.isEmpty())
            break;
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            Section s;
            s.header = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            m_sections.append(s);
            continue;
        }
        Line l;
        l.raw = raw;
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            l.key = raw.left(eq).trimmed();
            l.value = unquote(raw.mid(eq + 1).trimmed());
        }
        m_sections.last().lines.append(l);
    }
}

const IniFile::Line *IniFile::find(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (s.header.isEmpty() || s.header.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Line &l : s.lines)
            if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return &l;
    }
    return nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = find(section, key);
    return l ? l->value : def;
}

int parseIniInteger(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    bool good = !t.isEmpty();
    for (QChar c : t)
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) || c.unicode() > 'f')
            good = false;
    const int v = good ? t.toInt(&good, base) : 0;
    if (ok)
        *ok = good;
    return good ? (neg ? -v : v) : 0;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = find(section, key);
    if (!l)
        return def;
    bool ok = false;
    const int v = parseIniInteger(l->value, &ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QHash<QString, QString> IniFile::section(const QString &name) const
{
    QHash<QString, QString> out;
    for (const Section &s : m_sections)
        if (!s.header.isEmpty() && s.header.compare(name, Qt::CaseInsensitive) == 0)
            for (const Line &l : s.lines)
                if (!l.key.isEmpty() && !out.contains(l.key))
                    out.insert(l.key, l.value);
    return out;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (m_sections.isEmpty())
        m_sections.append(Section());
    Section *target = nullptr;
    for (Section &s : m_sections)
        if (!s.header.isEmpty() && s.header.compare(section, Qt::CaseInsensitive) == 0) {
            for (Line &l : s.lines)
                if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
                    l.value = value;
                    l.raw = l.key + QLatin1Char('=') + value;
                    return;
                }
            if (!target)
                target = &s;
        }
    if (!target) {
        Section s;
        s.header = section;
        m_sections.append(s);
        target = &m_sections.last();
    }
    // New keys go after the last key line of the section, before trailing blanks.
    qsizetype at = target->lines.size();
    while (at > 0 && target->lines.at(at - 1).raw.trimmed().isEmpty())
        --at;
    Line l;
    l.key = key;
    l.value = value;
    l.raw = key + QLatin1Char('=') + value;
    target->lines.insert(at, l);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::serialize() const
{
    QString out;
    for (const Section &s : m_sections) {
        if (!s.header.isEmpty())
            out += QLatin1Char('[') + s.header + QLatin1String("]\r\n");
        for (const Line &l : s.lines)
            out += l.raw + QLatin1String("\r\n");
    }
    return out.toLocal8Bit();
}

bool IniFile::save(QString *error) const
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(serialize());
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}
