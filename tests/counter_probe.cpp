// Takes unit numbers from a settings folder's counter, as fast as it can, so
// that a test can run several at once: counter_probe PROGRAM_INI COUNT
// Prints each number taken on a line of its own.
#include "UnitCounter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    UnitCounter counter(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        qint64 n = -1;
        QString why;
        if (counter.take(&n, &why) != UnitCounter::Take::Ok) {
            std::fprintf(stderr, "counter_probe: %s\n", qPrintable(why));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(n));
    }
    return 0;
}
