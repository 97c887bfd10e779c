// The list split of APN texts and settings replies, on any text.
#include "Commands.h"
#include "DeviceText.h"
#include "FuzzCommon.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QChar delimiters[] = {QLatin1Char(','), QLatin1Char('+'), QLatin1Char(':')};
    const QChar delim = delimiters[data[0] % 3];
    const QString text = deviceText(fuzzBytes(data + 1, size - 1));
    const QStringList items = splitList(text, delim);
    FUZZ_CHECK(items.size() <= text.size() + 1);
    qsizetype chars = 0;
    for (const QString &item : items)
        chars += item.size();
    FUZZ_CHECK(chars <= text.size());
    // Items quoted and joined as the APN command joins them split back the same,
    // as long as none holds a zero character (which ends the text).
    bool plain = true;
    for (const QString &item : items)
        plain = plain && !item.contains(QChar(0));
    if (plain && delim == QLatin1Char(',')) {
        QStringList quoted;
        for (QString item : items)
            quoted << QLatin1Char('"') + item.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        FUZZ_CHECK(splitList(quoted.join(delim), delim) == items);
    }
    return 0;
}
