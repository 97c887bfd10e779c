// A shared database that stops answering in the middle of a shift: the
// window and the fixtures go on, units already numbered finish with their
// own result, no unit is numbered while it is hung, and every attempt lands
// in it once it answers again.
#include "AppFixture.h"
#include "BenchUi.h"
#include "FitLabel.h"
#include "PgServer.h"
#include "SimProcess.h"
#include "StationWindow.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QTimer>

// The longest time the window's thread went without handling its events,
// measured by a timer that should fire every 20 ms.
class Responsiveness : public QObject
{
public:
    Responsiveness()
    {
        m_tick.setInterval(20);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_tick.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class TstDbStall : public QObject
{
    Q_OBJECT
private slots:
    void shiftThroughAHungDatabase();
};

void TstDbStall::shiftThroughAHungDatabase()
{
    PgServer pg;
    QVERIFY2(pg.ok(), "a private PostgreSQL server must start");
    // Slow replies: a unit is some seconds in its write, so one can be in
    // the middle of it when the server hangs.
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList links;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000", "--reply-delay", "150"}));
        links << sims.back()->link();
    }
    AppFixture app({{"program.ini", iniWithPort(links.at(0), false,
                                                "[Bench]\r\nPowerUp=2\r\nVerify=1\r\nNumbering=1\r\nPattern=S{n:4}\r\n"
                                                "Station=stall\r\nDatabase=" + pg.url().toUtf8() + "\r\n")}});
    // A check that fails while the server hangs ends the test at once: the
    // window goes with a server that answers, not after its every deadline.
    struct ThawFirst {
        PgServer &pg;
        ~ThawFirst() { pg.thaw(); }
    } thawFirst{pg};
    app.main()->comm().CloseComm();
    StationWindow *w = app.main()->benchUi().openStation();
    QList<BenchRecord> results;
    QHash<QString, QStringList> byPort;
    connect(w, &StationWindow::unitFinished, this, [&](const QString &port, const BenchRecord &r) {
        results << r;
        byPort[port] << r.result;
    });
    w->choosePorts(links);
    w->start();
    auto waiting = [&](int i) { return w->tiles().at(i)->state->fullText() == GetText("lang_Station_Waiting"); };
    for (int i = 0; i < 4; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(waiting(i), 30000);

    // A first round while the server answers.
    for (auto &s : sims)
        s->restart();
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 4, 60000);
    for (const BenchRecord &r : results)
        QCOMPARE(r.result, QStringLiteral("verified"));

    // Two units numbered and half written when the server hangs.
    sims.at(0)->restart();
    sims.at(1)->restart();
    QTRY_VERIFY_WITH_TIMEOUT(sims.at(0)->received().count("AT+CIMOD") == 2 && sims.at(1)->received().count("AT+CIMOD") == 2,
                             60000);
    QVERIFY(pg.freeze());
    Responsiveness window;
    QElapsedTimer frozen;
    frozen.start();
    // They finish with their own result, on time.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 6, 60000);
    QCOMPARE(results.at(4).result, QStringLiteral("verified"));
    QCOMPARE(results.at(5).result, QStringLiteral("verified"));
    // Units powered while it hangs are neither numbered nor blamed.
    const QStringList idsBefore = sims.at(2)->idsSent() + sims.at(3)->idsSent();
    sims.at(2)->restart();
    sims.at(3)->restart();
    QTRY_VERIFY_WITH_TIMEOUT(w->tiles().at(2)->state->fullText() == GetText("lang_Station_WaitingDatabase")
                                 && w->tiles().at(3)->state->fullText() == GetText("lang_Station_WaitingDatabase"),
                             60000);
    // The station says it is held up, once, across it; no unit is blamed.
    QTRY_COMPARE_WITH_TIMEOUT(w->bannerText(), GetText("lang_Block_Database"), 10000);
    QVERIFY(w->findChild<QLabel *>("lbl_StationBlocked")->isVisible());
    for (int i : {2, 3}) {
        QTRY_COMPARE_WITH_TIMEOUT(w->tiles().at(i)->verdict->text(), GetText("lang_Result_NotWritten"), 30000);
        QVERIFY(w->tiles().at(i)->blocked());
    }
    while (frozen.elapsed() < 30000)
        QTest::qWait(200);   // the hang lasts its 30 s; the window is watched meanwhile
    QCOMPARE(sims.at(2)->idsSent() + sims.at(3)->idsSent(), idsBefore);
    const qint64 longest = window.longestGapMs();
    // Half a second is the aim (bench/ measures it); a blocked window would
    // stand still for the seconds of a database call.
    QVERIFY2(longest < 1500, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
    for (int i = 6; i < results.size(); ++i) {
        QCOMPARE(results.at(i).result, QStringLiteral("database unreachable"));
        QVERIFY(!results.at(i).unit);
        QCOMPARE(results.at(i).number, qint64(-1));
    }
    // Counted apart, out of the yield.
    const Tally during = w->station()->tally();
    QCOMPARE(during.passed, 6);
    QCOMPARE(during.failed, 0);
    QCOMPARE(during.notWritten, int(results.size()) - 6);
    QVERIFY(w->findChild<QLabel *>("lbl_StationTotal")->text().contains(GetText("lang_Counts_NotWritten").arg(during.notWritten)));

    // Back: the fixtures go on by themselves, and the next units are numbered.
    QVERIFY(pg.thaw());
    QTRY_VERIFY_WITH_TIMEOUT(waiting(2) && waiting(3), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(w->bannerText().isEmpty(), 10000);
    const int before = int(results.size());
    sims.at(2)->restart();
    sims.at(3)->restart();
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), before + 2, 60000);
    QCOMPARE(results.at(before).result, QStringLiteral("verified"));
    QCOMPARE(results.at(before + 1).result, QStringLiteral("verified"));
    w->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);

    // Every attempt in the database, once; no number twice.
    QStringList ids;
    for (const BenchRecord &r : results)
        ids << r.id;
    ids.sort();
    QTRY_COMPARE_WITH_TIMEOUT(pg.query("SELECT id FROM dtu_attempts WHERE station = 'stall' ORDER BY id").split('\n'), ids,
                              60000);
    QStringList sent;
    for (auto &s : sims)
        sent += s->idsSent();
    QCOMPARE(QSet<QString>(sent.cbegin(), sent.cend()).size(), sent.size());
    QCOMPARE(sent.size(), 8);
}

QTEST_MAIN(TstDbStall)
#include "tst_db_stall.moc"
