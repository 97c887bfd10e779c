// The information area under a long session: 200,000 lines appended in
// blocks of 10,000 (the window shown, offscreen), time per block and
// resident memory after it. The session runs 5 times, each in a fresh
// window; a block's time is its median over the runs (one slow block in one
// run is the machine, not the tool). Fails when a block takes more than
// 1.5x the first.
#include "AppFixture.h"
#include "ResidentMemory.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList samples{QStringLiteral("[Send]:AT+CIPSCONT=1,\"TCP\",\"dtu.example.net\", 2317,1\r\n"),
                              QStringLiteral("[Receive]:\r\nOK\r\n"),
                              QStringLiteral("[Note]: Parameter set successfully.")};
    const int runs = 5, blocks = 20;
    QVector<QVector<double>> ms(blocks);
    QVector<long> rss(blocks);
    for (int run = 0; run < runs; ++run) {
        AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n"}});
        app.main()->show();
        (void)QTest::qWaitForWindowExposed(app.main());   // offscreen windows are exposed at once
        int line = 0;
        for (int block = 0; block < blocks; ++block) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 10000; ++i, ++line)
                app.main()->AddInfo(samples.at(line % samples.size()));
            app.main()->flushInfo();
            QCoreApplication::processEvents();
            ms[block] << t.nsecsElapsed() / 1e6;
            if (run == 0)
                rss[block] = residentKb();
        }
    }
    auto median = [](QVector<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    std::printf("%8s %10s %8s %8s\n", "lines", "block ms", "x first", "RSS MB");
    const double first = median(ms[0]);
    double worst = 0;
    for (int block = 0; block < blocks; ++block) {
        const double m = median(ms[block]);
        worst = qMax(worst, m / first);
        std::printf("%8d %10.1f %8.2f %8.1f\n", (block + 1) * 10000, m, m / first, rss[block] / 1024.0);
    }
    const bool ok = worst <= 1.5;
    std::printf("info area: %s (slowest block %.2fx the first; target 1.5x)\n", ok ? "PASS" : "FAIL", worst);
    return ok ? 0 : 1;
}
