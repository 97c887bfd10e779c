/*
 * Keeps an INI file as a list of its lines, so that an edit touches the lines it changes and
 * leaves comments, blanks and unknown text in place. load reads the bytes and parse cuts them into
 * lines, marking the header and key lines; both drop the index, which the next lookup builds
 * again. Lookups go through that index to a line number, and writes change a line or insert one,
 * shifting the stored numbers to match. serialize joins the lines again and save hands the result
 * to replaceFile; nothing reaches the disk before that.
 */
#include "IniFile.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "SafeFile.h"
#include "TextCodec.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <QSet>

IniFile::IniFile(const QString &path) : m_path(path) {}

bool IniFile::load(QString *error)
{
    // Cleared before the file is opened, so a reload that fails or finds no file leaves no lines
    // of an earlier read behind.
    m_lines.clear();
    m_indexValid = false;
    m_notText = false;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QFileInfo info(m_path);
        // A link whose target is gone fails exists() but passes isSymLink(), so it is reported as
        // an error and not taken for a missing file.
        if (!info.exists() && !info.isSymLink())
            return true;
        if (error)
            *error = GetErrorText(info.isDir() ? EISDIR : f.error() == QFileDevice::PermissionsError ? EACCES : EIO);
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got before a read error, so only error() tells a cut-off read from a
    // short file. Parsing such a part would let a later save drop the rest.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = GetErrorText(EIO);
        return false;
    }
    parse(bytes);
    return true;
}

static QString unquote(const QString &v)
{
    // The length check keeps a lone quote from serving as both ends. One matching pair comes off:
    // "a b" gives a b, while "a' stays as it is.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_lines.clear();
    m_indexValid = false;
    m_notText = bytes.contains('\0');
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // A line ends at LF, CR LF, or a CR alone (files of old Macs and some editors).
        qsizetype end = pos;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        // For the bytes a=1 CR LF b=2, the first round takes a=1 and moves pos to 5; the second
        // takes b=2 with an empty eol, the mark of a last line without a line end.
        Line l;
        l.raw = bytes.mid(pos, end - pos);
        if (end >= bytes.size()) {
            pos = bytes.size();
        } else if (bytes.at(end) == '\r' && end + 1 < bytes.size() && bytes.at(end + 1) == '\n') {
            l.eol = "\r\n";
            pos = end + 2;
        } else {
            l.eol = bytes.mid(end, 1);
            pos = end + 1;
        }
        m_lines.append(l);
    }

    static const QByteArray bom("\xEF\xBB\xBF");
    auto content = [this](int i) {
        const QByteArray &r = m_lines.at(i).raw;
        return i == 0 && r.startsWith(bom) ? r.mid(bom.size()) : r;
    };
    // Values are bytes for the device: valid UTF-8 reads as its characters,
    // any other byte as its stand-in, so that what is sent is what the file
    // holds, however often it is read and written.
    for (int i = 0; i < m_lines.size(); ++i) {
        Line &l = m_lines[i];
        const QByteArray raw = content(i);
        const bool ascii = std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; });
        const QString text = ascii ? QString::fromLatin1(raw) : deviceText(raw);
        const QString t = text.trimmed();
        // Headers are tested before keys, so [a=b] is a section. Text after the first ] is
        // ignored: in "[COM] x" the bracket is at 4, so mid(1, 3) gives COM.
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            l.isHeader = true;
            l.name = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        // The first = splits the line, so a=b=c is key a with value b=c. A line with only blanks
        // before the =, or one that starts with a semicolon, stays unmarked: lookups pass it by
        // and serialize writes it back from raw.
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq > 0 && !t.startsWith(QLatin1Char(';')) && !text.left(eq).trimmed().isEmpty()) {
            l.isKey = true;
            l.name = text.left(eq).trimmed();
            // Blanks are trimmed before the quotes come off, so blanks inside the quotes survive.
            l.value = unquote(text.mid(eq + 1).trimmed());
        }
    }
}

static QString indexKey(const QString &section, const QString &key)
{
    // Parsed names hold no line feed, since parse splits there, so section ab with key c and
    // section a with key bc cannot fall together.
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

// Runs on demand from the const lookups and fills mutable members, so even a read can change the
// object; threads that share one need a lock around reads too.
void IniFile::buildIndex() const
{
    if (m_indexValid)
        return;
    m_index.clear();
    m_headers.clear();
    // As the Windows profile functions read it: only the first section of
    // a name counts; the keys of a later one are kept in the file, unread.
    QString current;
    // False until a header comes, so key lines above the first header are not indexed.
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines.at(i);
        if (l.isHeader) {
            current = l.name;
            const QString folded = l.name.toCaseFolded();
            inSection = !m_headers.contains(folded);
            if (inSection)
                m_headers.insert(folded, i);
        } else if (inSection && l.isKey) {
            const QString k = indexKey(current, l.name);
            // The first line with a key wins; a later duplicate stays in the file but is not read.
            if (!m_index.contains(k))
                m_index.insert(k, i);
        }
    }
    m_indexValid = true;
}

int IniFile::find(const QString &section, const QString &key) const
{
    buildIndex();
    return m_index.value(indexKey(section, key), -1);
}

int IniFile::header(const QString &section) const
{
    buildIndex();
    return m_headers.value(section.toCaseFolded(), -1);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = find(section, key);
    return i >= 0 ? m_lines.at(i).value : def;
}

bool isDecimalDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Takes an optional sign, then an optional 0x or $, then digits: -0x10 gives -16 and $1F gives 31.
// Empty text, a bare sign or prefix, a blank after the sign and a number too large for int give 0
// with *ok false. ok may be null.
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
    // isDigit also accepts digits of other scripts, which the bound at 'f' shuts out. The loop
    // also refuses a second sign, which toInt would accept: --5 fails.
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
    const int i = find(section, key);
    if (i < 0)
        return def;
    bool ok = false;
    const int v = parseIniInteger(m_lines.at(i).value, &ok);
    return ok ? v : def;
}

// Any integer but 0 is true. Text that is no integer, such as yes, gives def and not false.
bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QHash<QString, QString> IniFile::section(const QString &name) const
{
    QHash<QString, QString> out;
    // Only the first section of that name, as everywhere.
    for (int i = header(name) + 1; i > 0 && i < m_lines.size() && !m_lines.at(i).isHeader; ++i) {
        const Line &l = m_lines.at(i);
        if (l.isKey && !out.contains(l.name))
            out.insert(l.name, l.value);
    }
    return out;
}

bool IniFile::hasSection(const QString &name) const
{
    return header(name) >= 0;
}

// A key given twice appears twice here, where section() keeps its first value.
QList<QPair<QString, QString>> IniFile::entries(const QString &section) const
{
    QList<QPair<QString, QString>> out;
    for (int i = header(section) + 1; i > 0 && i < m_lines.size() && !m_lines.at(i).isHeader; ++i) {
        const Line &l = m_lines.at(i);
        if (l.isKey)
            out.append({l.name, l.value});
    }
    return out;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const int found = find(section, key);
    if (found >= 0) {
        Line &l = m_lines[found];
        // An equal value leaves raw alone, so the line keeps its quotes and spacing; a changed one
        // is written anew as key=value.
        if (l.value != value || l.raw.isEmpty()) {
            l.value = value;
            l.rewrite = true;
        }
        return;
    }
    Line l;
    l.isKey = true;
    l.rewrite = true;
    l.name = key;
    l.value = value;
    // A new key goes after the last key line of the first section of that
    // name, before the blank lines that close it.
    const int first = header(section);
    if (first < 0) {
        Line h;
        h.isHeader = true;
        h.rewrite = true;
        h.name = section;
        // The header's number is the list size before the append, and the key's the size after it:
        // with 10 lines they become 10 and 11, so the index stays valid without a rebuild.
        m_headers.insert(section.toCaseFolded(), m_lines.size());
        m_lines.append(h);
        m_index.insert(indexKey(section, key), m_lines.size());
        m_lines.append(l);
        return;
    }
    int at = first + 1;
    while (at < m_lines.size() && !m_lines.at(at).isHeader)
        ++at;
    // Added lines have an empty raw too; the rewrite test keeps them from passing for blank ones,
    // so new keys stay in the order they were written. With a header at 0, keys at 1 and 2, a
    // blank at 3 and the next header at 4, at goes from 4 to 3.
    while (at > first + 1 && m_lines.at(at - 1).raw.trimmed().isEmpty() && !m_lines.at(at - 1).rewrite)
        --at;
    m_lines.insert(at, l);
    // The lines after it moved down by one: so do their places in the index
    // (cheaper than reading a large file's every line again for each new key).
    for (auto it = m_index.begin(); it != m_index.end(); ++it)
        if (it.value() >= at)
            ++it.value();
    for (auto it = m_headers.begin(); it != m_headers.end(); ++it)
        if (it.value() >= at)
            ++it.value();
    m_index.insert(indexKey(section, key), at);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// If before and after both hold Port=1 and this file now says 3, it keeps 3; if after says 2, it
// becomes 2. Keys that after lacks are not removed here.
void IniFile::applyChanges(const IniFile &before, const IniFile &after)
{
    // One pass over `after`: the keys of the first section of each name, each
    // key's first line only, as they are read.
    const QString absent = QStringLiteral("\x01");
    QSet<QString> sectionsSeen, keysSeen;
    QString section;
    bool inFirst = false;
    for (const Line &l : after.m_lines) {
        if (l.isHeader) {
            section = l.name;
            inFirst = !sectionsSeen.contains(l.name.toCaseFolded());
            sectionsSeen.insert(l.name.toCaseFolded());
            continue;
        }
        if (!inFirst || !l.isKey)
            continue;
        const QString key = indexKey(section, l.name);
        if (keysSeen.contains(key))
            continue;
        keysSeen.insert(key);
        // A key that before lacks reads as absent there, so a newly added key counts as changed.
        // The find covers a key that is the same in both copies but gone from this file: it is put
        // back.
        if (before.readString(section, l.name, absent) != l.value || find(section, l.name) < 0)
            writeString(section, l.name, l.value);
    }
}

// A line without an end of its own gets CR LF when another line follows, so a key added after an
// unterminated last line does not run into it.
QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines.at(i);
        if (!l.rewrite)
            out += l.raw;
        else if (l.isHeader)
            out += deviceBytes(QLatin1Char('[') + l.name + QLatin1Char(']'));
        else
            out += deviceBytes(l.name + QLatin1Char('=') + l.value);
        // The last line keeps a missing line end; any other line needs one.
        out += !l.eol.isEmpty() ? l.eol : i + 1 < m_lines.size() || l.rewrite ? QByteArray("\r\n") : QByteArray();
    }
    return out;
}

bool IniFile::save(QString *error) const
{
    // It holds the APN password: readable by the owner only.
    return replaceFile(m_path, serialize(), error, true);
}
