// The spool as any bytes: records a crash may have cut, lines edited by
// hand. Each line that holds anything is read once, in order, as a record or
// as a line kept as it is; a record written again as its line reads back as
// the same record.
#include "FuzzCommon.h"
#include "Spool.h"

#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QList<SpoolLine> lines = readSpoolLines(bytes);
    QList<QByteArray> filled;
    for (const QByteArray &l : bytes.split('\n'))
        if (!l.trimmed().isEmpty())
            filled << l;
    FUZZ_CHECK(lines.size() == filled.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines.at(i).text == filled.at(i));
        if (!lines.at(i).record)
            continue;
        const QJsonObject json = recordJson(*lines.at(i).record);
        const QList<SpoolLine> again = readSpoolLines(QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
        FUZZ_CHECK(again.size() == 1 && again.first().record);
        FUZZ_CHECK(recordJson(*again.first().record) == json);
    }
    return 0;
}
