// A unit list as any bytes (a spreadsheet's CSV, a file cut short, anything
// a person chose). Read, its rows stand at rising lines, each with as many
// cells as the header has columns or none (a row refused), its faults come
// in line order, and every row is known to the records; a list read without
// a fault gives every row's values with the number it was checked with.
#include "FuzzCommon.h"
#include "Numbering.h"
#include "UnitList.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DeviceSettings base = DeviceSettings::factory(QStringLiteral("h.example"));
    const QByteArray bytes = fuzzBytes(data, size);
    QList<UnitListFault> faults;
    const UnitList list = readUnitList(bytes, base, &faults);
    for (qsizetype i = 1; i < faults.size(); ++i)
        FUZZ_CHECK(faults.at(i - 1).line <= faults.at(i).line);
    FUZZ_CHECK(list.recorded.size() == list.rows.size());
    for (qsizetype i = 0; i < list.rows.size(); ++i) {
        const UnitList::Row &r = list.rows.at(i);
        FUZZ_CHECK(r.cells.isEmpty() || r.cells.size() == list.columns.size());
        FUZZ_CHECK(r.cells.size() == r.cellLines.size());
        FUZZ_CHECK(i == 0 || list.rows.at(i - 1).line < r.line);
        FUZZ_CHECK(list.recorded.at(i).line == r.line && list.recorded.at(i).identity == r.identity);
    }
    if (faults.isEmpty())
        for (qsizetype i = 0; i < list.rows.size() && i < 16; ++i) {
            UnitListFault fault;
            applyRow(base, list, int(i), [](const QString &p) { return unitId(p, 1); }, &fault);
            FUZZ_CHECK(fault.problem.isEmpty());
        }
    readCsvRows(bytes);
    return 0;
}
