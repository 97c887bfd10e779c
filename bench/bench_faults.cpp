// Fault runs that take long, each ending with PASS or FAIL:
//  - 200 write-all cycles with a simulator power cycle before each: every
//    cycle succeeds, and resident memory after the last is within 5% of
//    after the tenth (the information area is cleared between cycles, so
//    that only what the tool itself keeps is measured);
//  - a megabyte of random bytes from the device during a read: the worst
//    wait of a 20 ms timer, the memory it costs, the time to digest it;
//  - start-up with binary, truncated and 10 MB program.ini and lang.txt:
//    under a second each.
//   bench_faults [CYCLES]
#include "AppFixture.h"
#include "SimProcess.h"
#include "ResidentMemory.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>

static bool cycles(int count)
{
    SimProcess sim({"--window-ms", "100000000"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    long tenth = 0, last = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= count; ++i) {
        app.main()->lbl_ClearClick();
        sim.restart();
        // As at the bench: the write starts once the device has announced itself.
        for (int w = 0; w < 2000 && !app.info().contains(QStringLiteral("  [Receive]:TAV-GPRS232-DTU")); ++w)
            QTest::qWait(2);
        QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
        if (!app.waitForInfo("lang_Info_SetSuccess", 20000)) {
            std::printf("write-all cycles: FAIL (cycle %d did not succeed)\n", i);
            for (const QString &l : app.info())
                std::printf("    %s\n", qPrintable(l));
            return false;
        }
        QCoreApplication::processEvents();
        if (i == 10)
            tenth = residentKb();
        last = residentKb();
    }
    const double ratio = double(last) / double(tenth);
    const bool ok = ratio <= 1.05;
    std::printf("write-all cycles: %s (%d cycles in %.0f s, all succeeded; RSS %.1f MB after the 10th, %.1f MB after "
                "the last: %.3fx; target 1.05x)\n",
                ok ? "PASS" : "FAIL", count, t.elapsed() / 1000.0, tenth / 1024.0, last / 1024.0, ratio);
    return ok;
}

static bool flood()
{
    SimProcess sim({"--window-ms", "600000"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Tfrm_Main *m = app.main();
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    app.waitForInfo("lang_Info_ReadSuccess");
    qint64 received = 0;
    QObject::connect(&m->comm(), &Comm::received, [&](const QByteArray &b) { received += b.size(); });
    QElapsedTimer clock;
    qint64 lastTick = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = qMax(worst, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    const long before = residentKb();
    clock.start();
    tick.start(20);
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    sim.command("flood 1048576");
    while (received < 1048576 && clock.elapsed() < 60000)
        QTest::qWait(5);
    const qint64 digested = clock.elapsed();
    while (m->protocol().ReadInProgress() && clock.elapsed() < 70000)
        QTest::qWait(5);
    m->flushInfo();
    QCoreApplication::processEvents();
    tick.stop();
    const long grown = residentKb() - before;
    const bool ok = received >= 1048576 && worst < 200 && grown < 64 * 1024;
    std::printf("noise during a read: %s (1 MB digested in %lld ms; a 20 ms timer waited at most %lld ms; memory +%.1f MB; "
                "targets: under 200 ms, under 64 MB)\n",
                ok ? "PASS" : "FAIL", digested, worst, grown / 1024.0);
    return ok;
}

static bool hostileStarts()
{
    QRandomGenerator g(7);
    QByteArray binary(65536, '\0');
    for (char &c : binary)
        c = char(g.bounded(256));
    QByteArray bigLang, bigIni = "[Sys]\r\nLang=0\r\n";
    for (int i = 0; bigLang.size() < 10 << 20; ++i)
        bigLang += "lang_Key_" + QByteArray::number(i) + "|\xE4\xB8\xAD" + QByteArray::number(i) + "|English " + QByteArray::number(i) + "\r\n";
    for (int i = 0; bigIni.size() < 10 << 20; ++i)
        bigIni += "[Section" + QByteArray::number(i) + "]\r\nkey=value " + QByteArray::number(i) + "\r\n";
    const QByteArray port = "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n";
    const struct {
        const char *what;
        QMap<QString, QByteArray> files;
    } cases[] = {
        {"program.ini binary", {{"program.ini", binary}}},
        {"program.ini truncated", {{"program.ini", port.left(30)}}},
        {"program.ini 10 MB", {{"program.ini", bigIni + "[Ports]\r\nCOM1=/nonexistent\r\n"}}},
        {"lang.txt binary", {{"program.ini", port}, {"lang.txt", binary}}},
        {"lang.txt truncated", {{"program.ini", port}, {"lang.txt", "lang_Menu_File|x|y\r\nlang_Me"}}},
        {"lang.txt 10 MB", {{"program.ini", port}, {"lang.txt", bigLang}}},
    };
    bool ok = true;
    for (const auto &c : cases) {
        AppFixture app(c.files, false);
        QElapsedTimer t;
        t.start();
        app.start();
        app.main()->show();
        (void)QTest::qWaitForWindowExposed(app.main());   // offscreen windows are exposed at once
        const qint64 ms = t.elapsed();
        ok = ok && ms < 1000;
        std::printf("  start with %-22s %5lld ms\n", c.what, ms);
    }
    std::printf("hostile files: %s (target: each start under 1000 ms)\n", ok ? "PASS" : "FAIL");
    return ok;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    // The big files last: the memory they leave behind would hide what the
    // other runs cost.
    bool ok = flood();
    ok = cycles(count) && ok;
    ok = hostileStarts() && ok;
    return ok ? 0 : 1;
}
