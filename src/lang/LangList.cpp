/*
 * Keeps keys with their Chinese and English texts in three parallel lists, filled first from an
 * optional file and later by GetText with keys the file lacked. Loading splits the bytes into
 * lines, judges their encoding together and cuts each into fields. Key lookups use an index that
 * catches up with appended keys, so the lists must grow in step and at their ends. IsChinese is
 * read at each call, so the language can change without reloading.
 */
#include "LangList.h"
#include "TextCodec.h"

#include <QFile>
#include <QLocale>

TLangList::TLangList(const QString &path, bool isChinese)
{
    // A file that cannot be opened is no error: the lists stay empty and GetText fills them from
    // its callers' texts.
    LoadFromFile(path);
    IsChinese = isChinese;
}

QVector<LangEntry> TLangList::parse(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    QByteArray line;
    bool dropRest = false;   // after a Ctrl-Z inside a line
    bool atEnd = false;
    for (qsizetype i = 0; i < bytes.size() && !atEnd; ++i) {
        const char c = bytes.at(i);
        if (c == '\n') {
            lines.append(line);
            line.clear();
            dropRest = false;
            continue;
        }
        if (dropRest || c == '\r')
            continue;
        // Ctrl-Z at the start of a line ends the file; inside a line it drops the rest of that
        // line, so "ab^Zcd" becomes "ab" and reading goes on below.
        if (c == 26) {
            if (line.isEmpty())
                atEnd = true;
            else
                dropRest = true;
            continue;
        }
        line.append(c);
    }
    if (!line.isEmpty())
        lines.append(line);

    // Only the entry lines decide how the file is encoded.
    QList<QByteArray> entries;
    for (const QByteArray &l : lines)
        if (!l.isEmpty() && l.at(0) != ';')
            entries.append(l);
    const FileTextDecoder decoder(entries);
    QVector<LangEntry> out;
    for (const QByteArray &l : entries) {
        const bool utf8 = decoder.isUtf8Line(l);
        auto text = [utf8](QByteArray field) {
            field.replace("///", "\n");
            return FileTextDecoder::decode(field, utf8);
        };
        // Key before the first bar, Chinese up to the second, English after the last: "k|a|b|c"
        // gives "a" and "c", while "k|a" gives no Chinese and "a" as English.
        const qsizetype first = l.indexOf('|');
        LangEntry e;
        if (first >= 0) {
            e.key = FileTextDecoder::decode(l.left(first), utf8);
            const qsizetype second = l.indexOf('|', first + 1);
            if (second >= 0)
                e.chinese = text(l.mid(first + 1, second - first - 1));
            e.english = text(l.mid(l.lastIndexOf('|') + 1));
        }
        // A line without a bar still adds an empty entry.
        out.append(e);
    }
    return out;
}

void TLangList::LoadFromFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    // Noted for others to query; the file is loaded all the same.
    FileWasNotText = bytes.contains('\0');
    // A read error part-way keeps what was read before it.
    for (const LangEntry &e : parse(bytes)) {
        Keys.append(e.key);
        ChineseTexts.append(e.chinese);
        EnglishTexts.append(e.english);
    }
}

int TLangList::find(const QStringList &list, const QString &text) const
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The same answer as a search from the first key to the last, kept in an
// index: a language file may hold hundreds of thousands of lines.
int TLangList::findKey(const QString &key)
{
    // Indexes just the keys added since the last call. A repeated key keeps its first position, so
    // the earlier line wins.
    for (; m_indexed < Keys.size(); ++m_indexed) {
        const QString folded = Keys.at(m_indexed).toCaseFolded();
        if (!m_keyIndex.contains(folded))
            m_keyIndex.insert(folded, m_indexed);
    }
    return m_keyIndex.value(key.toCaseFolded(), -1);
}

QString TLangList::GetText(const QString &key, const QString &chinese, const QString &english)
{
    if (findKey(key) < 0) {
        Keys.append(key);
        ChineseTexts.append(chinese);
        EnglishTexts.append(english);
    }
    // Searched again because a key appended above gets its position only now.
    const int i = findKey(key);
    return IsChinese ? ChineseTexts.at(i) : EnglishTexts.at(i);
}

QString TLangList::TranslateText(const QString &text) const
{
    if (IsChinese) {
        // Finds only texts already in the lists. Where two entries share a text, such as "OK", the
        // first one decides the translation.
        const int i = find(EnglishTexts, text);
        if (i >= 0)
            return ChineseTexts.at(i);
    } else {
        const int i = find(ChineseTexts, text);
        if (i >= 0)
            return EnglishTexts.at(i);
    }
    return text;
}

bool IsChineseLocale()
{
    const QLocale l = QLocale::system();
    // Both parts must match: zh_CN passes, zh_TW does not.
    return l.language() == QLocale::Chinese && l.territory() == QLocale::China;
}
