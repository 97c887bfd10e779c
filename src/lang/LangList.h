#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// One entry of the language file, already split and decoded.
struct LangEntry {
    QString key, chinese, english;
};

// The language table: key -> (Chinese, English) plus the current language.
// Entries are only appended; searches run first to last, without regard to case.
class TLangList
{
public:
    TLangList(const QString &path, bool isChinese);

    void LoadFromFile(const QString &path);
    QString GetText(const QString &key, const QString &chinese, const QString &english);
    QString TranslateText(const QString &text) const;

    // Splits the bytes of a language file into entries (file order).
    static QVector<LangEntry> parse(const QByteArray &bytes);

    QStringList Keys;
    QStringList ChineseTexts;
    QStringList EnglishTexts;
    bool IsChinese = true;

    // The language file held bytes that no text file holds (a zero byte):
    // its readable lines were used all the same.
    bool FileWasNotText = false;

private:
    int find(const QStringList &list, const QString &text) const;
    int findKey(const QString &key);

    // Keys as folded for a search without regard to case -> first position.
    QHash<QString, int> m_keyIndex;
    int m_indexed = 0;   // Keys[0, m_indexed) are in the index
};

bool IsChineseLocale();
