// lang.txt as any bytes: the loader splits and decodes it, and the table
// answers lookups and translations from it.
#include "FuzzCommon.h"
#include "LangList.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QVector<LangEntry> entries = TLangList::parse(fuzzBytes(data, size));
    TLangList list(QString(), true);
    for (const LangEntry &e : entries) {
        list.Keys << e.key;
        list.ChineseTexts << e.chinese;
        list.EnglishTexts << e.english;
        FUZZ_CHECK(!e.key.contains(QLatin1Char('\n')) && !e.key.contains(QLatin1Char('\r')));
    }
    // The first entry of a key wins, whatever the file holds after it.
    for (const LangEntry &e : entries) {
        list.IsChinese = true;
        const QString zh = list.GetText(e.key, QStringLiteral("x"), QStringLiteral("y"));
        list.IsChinese = false;
        const QString en = list.GetText(e.key, QStringLiteral("x"), QStringLiteral("y"));
        (void)list.TranslateText(zh);
        (void)en;
    }
    FUZZ_CHECK(list.Keys.size() == list.ChineseTexts.size() && list.Keys.size() == list.EnglishTexts.size());
    return 0;
}
