// A shift through the station window: simulated fixtures power-cycle their
// unit as soon as its tile has a result; the window configures and verifies
// them all, with numbering and a bench log. One fixture first (one unit's
// cycle time), then 8 fixtures. Ends with PASS or FAIL: every unit passed,
// every number distinct, every unit in the log, resident memory after the
// last unit within 1.1x of that after the first 100, units per hour within
// 0.95x of the ideal (fixtures x 3,600 s / one unit's cycle).
//   bench_station_window [UNITS]      (default 2000)
#include "AppFixture.h"
#include "BenchUi.h"
#include "FitLabel.h"
#include "ResidentMemory.h"
#include "SimProcess.h"
#include "StationWindow.h"

#include <QEventLoop>
#include <QSet>
#include <cstdio>
#include <memory>
#include <vector>

struct Shift {
    int units = 0;
    double seconds = 0;
    long rss100 = 0, rssLast = 0;
    bool ok = false;
};

static Shift shift(int fixtures, int units)
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < fixtures; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        ports << sims.back()->link();
    }
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    AppFixture app({{"program.ini", iniWithPort(QStringLiteral("/nonexistent"), false,
                                                "[Bench]\r\nVerify=1\r\nNumbering=1\r\nPattern=W{n:6}\r\nNextNumber=1\r\n"
                                                "Log=1\r\nLogFile=" + log.toUtf8() + "\r\n")}});
    StationWindow *w = app.main()->benchUi().openStation();
    w->choosePorts(ports);
    w->start();
    Shift r;
    QSet<qint64> numbers;
    int started = 0, passed = 0;
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(w->station(), &Station::unitDone, &loop, [&](Fixture *f, const UnitResult &u) {
        ++r.units;
        passed += u.passed();
        numbers.insert(u.record.number);
        if (r.units == 100)
            r.rss100 = residentKb();
        if (r.units == units) {
            r.seconds = clock.elapsed() / 1000.0;
            r.rssLast = residentKb();
            loop.quit();
        }
        if (started < units) {
            sims.at(size_t(ports.indexOf(f->port())))->restart();
            ++started;
        }
    });
    // Armed: every tile waits for its power-up.
    for (int i = 0; i < 6000; ++i) {
        bool all = true;
        for (StationTile *t : w->tiles())
            all = all && t->state->fullText() == GetText("lang_Station_Waiting");
        if (all)
            break;
        QTest::qWait(10);
    }
    clock.start();
    for (auto &s : sims) {
        s->restart();
        ++started;
    }
    QTimer::singleShot(units * 20000 / fixtures + 60000, &loop, &QEventLoop::quit);
    loop.exec();
    w->stop();
    QFile f(log);
    f.open(QIODevice::ReadOnly);
    const int logged = int(f.readAll().trimmed().split('\n').size()) - 1;
    r.ok = r.units == units && passed == units && numbers.size() == units && logged == units;
    std::printf("  %d fixtures: %d units in %.1f s, %d passed, %lld distinct numbers, %d log lines\n", fixtures, r.units,
                r.seconds, passed, static_cast<long long>(numbers.size()), logged);
    return r;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication a(argc, argv);
    LanguageSetting = false;
    const int units = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Shift one = shift(1, 100);
    const double cycle = one.seconds / one.units;
    const Shift eight = shift(8, units);
    const double perHour = eight.units / eight.seconds * 3600, ideal = 8 * 3600 / cycle;
    const double mem = eight.rss100 ? double(eight.rssLast) / double(eight.rss100) : 0;
    const bool ok = one.ok && eight.ok && mem <= 1.1 && perHour / ideal >= 0.95;
    std::printf("station window: %s (one unit's cycle %.0f ms; 8 fixtures: %.0f units/h, x ideal %.2f; RSS %.1f MB after "
                "100 units, %.1f MB after the last: x %.2f)\n",
                ok ? "PASS" : "FAIL", cycle * 1000, perHour, perHour / ideal, eight.rss100 / 1024.0,
                eight.rssLast / 1024.0, mem);
    return ok ? 0 : 1;
}
