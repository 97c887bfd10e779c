// Takes unit numbers from a settings folder's counter, as fast as it can, so
// that a test can run several at once: counter_probe PROGRAM_INI COUNT
// Prints each number taken on a line of its own. A take refused because the
// others held the lock past its deadline (the tight loop of several probes on
// a busy machine) is tried again, as an operator would; anything else ends it.
#include "UnitCounter.h"
#include "Catalogue.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    UnitCounter counter(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    const QString held = GetText("lang_Why_LockHeld")
                             .arg(QDir::toNativeSeparators(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()));
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        qint64 n = -1;
        QString why;
        const UnitCounter::Take took = counter.take(&n, &why);
        if (took != UnitCounter::Take::Ok && why == held && ++refused <= 20) {
            std::fprintf(stderr, "counter_probe: refused, tried again: %s\n", qPrintable(why));
            --i;
            continue;
        }
        if (took != UnitCounter::Take::Ok) {
            std::fprintf(stderr, "counter_probe: %s\n", qPrintable(why));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(n));
    }
    return 0;
}
