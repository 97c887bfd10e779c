// Wall time and CPU time of write-all and read against dtu-sim pacing its
// bytes at the line's real speed, next to the floor the protocol sets.
#include "AppFixture.h"
#include "Commands.h"
#include "SerialLink.h"
#include "SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

static double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The floor: every byte of every command, echo and reply on the wire at the
// line's speed, one read-interval pause to end each reply, and the fixed waits.
static double floorSeconds(const SimProcess &sim, int baud, int fixedWaitMs)
{
    qint64 bytes = 0;
    int commands = 0;
    for (const QByteArray &b : sim.trace("rx")) {
        bytes += b.size();
        commands += int(b.count('\n'));
    }
    for (const QByteArray &b : sim.trace("tx"))
        bytes += b.size();
    return double(bytes) * 10.0 / baud + commands * readIntervalForBaud(baud) / 1000.0 + fixedWaitMs / 1000.0;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    bool allWithin = true;
    std::printf("%-10s %-9s %10s %10s %8s %12s\n", "sequence", "bit/s", "wall ms", "floor ms", "excess", "tool CPU ms");
    for (int baud : {115200, 9600, 1200}) {
        const int baudIndex = baudIndexOf(QString::number(baud));
        for (const char *which : {"write-all", "read"}) {
            double wall = 0, floor = 0, cpu = 0;
            for (int r = 0; r < rounds; ++r) {
                QTemporaryDir dir;
                QFile state(dir.filePath("state"));
                state.open(QIODevice::WriteOnly);
                state.write("line=" + QByteArray::number(baud) + ",8,N,1\n");
                state.close();
                SimProcess sim({"--pace", "--window-ms", "100000000", "--state", state.fileName()});
                const QByteArray ini = "[Sys]\r\nLang=0\r\n[Com]\r\nBaudRate=" + QByteArray::number(baudIndex)
                                       + "\r\n[DTU]\r\nBaudRate=" + QByteArray::number(baudIndex) + "\r\n[Ports]\r\nCOM1="
                                       + sim.link().toLocal8Bit() + "\r\n";
                AppFixture app({{"program.ini", ini}});
                const bool write = which[0] == 'w';
                const double cpu0 = cpuSeconds();
                QElapsedTimer t;
                t.start();
                // The end is taken from the sequence itself, not by polling the window.
                QEventLoop done;
                bool ok = false;
                Protocol &protocol = app.main()->protocol();
                auto ended = [&](SequenceEnd how) {
                    ok = how == SequenceEnd::Done;
                    done.quit();
                };
                QObject::connect(&protocol, write ? &Protocol::writeEnded : &Protocol::readEnded, &done, ended);
                QTimer::singleShot(120000, &done, &QEventLoop::quit);
                QTest::mouseClick(write ? app.ui()->btn_SetAll : app.ui()->btn_Read, Qt::LeftButton);
                done.exec();
                if (!ok) {
                    std::fprintf(stderr, "%s at %d did not finish\n", which, baud);
                    return 1;
                }
                wall += t.elapsed() / 1000.0;
                cpu += cpuSeconds() - cpu0;
                QTest::qWait(50);   // let the trace catch up
                // The banner went out before the port opened; it is no part of the sequence.
                floor += floorSeconds(sim, baud, write ? 400 : 0) - 15.0 * 10.0 / baud;
            }
            wall /= rounds;
            floor /= rounds;
            cpu /= rounds;
            std::printf("%-10s %-9d %10.0f %10.0f %7.1f%% %12.1f\n", which, baud, wall * 1000, floor * 1000,
                        (wall / floor - 1) * 100, cpu * 1000);
            std::fflush(stdout);
            allWithin = allWithin && wall <= floor * 1.05;
        }
    }
    std::printf("sequences: %s (target: within 5%% of the floor at every speed)\n", allWithin ? "PASS" : "FAIL");
    return allWithin ? 0 : 1;
}
