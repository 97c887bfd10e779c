#include "Catalogue.h"
#include "Fixture.h"
#include "ResultText.h"
#include "LoopRun.h"
#include "PtyPair.h"
#include "SimProcess.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return f.fileName();
}

class TstStation : public QObject
{
    Q_OBJECT
private slots:
    void silentFixtureDoesNotHoldOthers();
    void unitPoweredWhileAnotherIsBusy();
    void unitOnAnotherSpeedIsFound_data();
    void unitOnAnotherSpeedIsFound();
    void adapterComesBack();
    void stopLetsUnitsFinish();
    void numberBlockUsedUp();
    void speedSearchOrderAndFailure();
    void noiseNoSpeedExplains();
    void everyAttemptInEveryRecord();
    void portSaysWhatBecomesOfIt();
    void staleLinkIsNotFollowed();
    void reasonInWords_data();
    void reasonInWords();
};

// One fixture configures unit after unit while the other has no unit at all;
// each unit's JSON line carries what a production record needs.
void TstStation::silentFixtureDoesNotHoldOthers()
{
    QTemporaryDir dir;
    const QByteArray profileText = "[DTU]\nIP1=line.example\n";
    const QString profile = writeFile(dir, "unit.ini", profileText);
    const QString log = dir.filePath("bench.csv");
    SimProcess busy({"--window-ms", "600000"}), silent;
    LoopRun run({"--port", busy.link(), "--port", silent.link(), "--loop", "--wait-banner", "--count", "3", "--jsonl",
                 "write", profile, "--verify", "--number", "L{n:3}", "--next", "7", "--config-dir", dir.path(),
                 "--log", log});
    QVERIFY(run.waitForErr(busy.link().toUtf8() + ": waiting for power-ups"));
    for (int unit = 1; unit <= 3; ++unit) {
        busy.restart();
        QVERIFY2(run.waitForUnits(unit), run.err().constData());
    }
    QCOMPARE(run.finish(), 0);
    const QList<QJsonObject> units = run.units();
    QCOMPARE(units.size(), 3);
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject &u = units.at(i);
        QCOMPARE(u.value("port").toString(), busy.link());
        QCOMPARE(u.value("action").toString(), QStringLiteral("write"));
        QCOMPARE(u.value("result").toString(), QStringLiteral("verified"));
        QCOMPARE(u.value("passed").toBool(), true);
        QCOMPARE(u.value("number").toInteger(), 7 + i);
        QCOMPARE(u.value("unit_id").toString(), QStringLiteral("L%1").arg(7 + i, 3, 10, QLatin1Char('0')));
        QVERIFY(u.value("failed_step").isNull());
        QCOMPARE(u.value("differences").toArray().size(), 0);
        QVERIFY(u.value("seconds").toDouble() > 0);
        QVERIFY(QDateTime::fromString(u.value("time").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(u.value("time").toString().endsWith('Z'));
        QCOMPARE(u.value("profile").toString(), QFileInfo(profile).absoluteFilePath());
        QCOMPARE(u.value("profile_sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(profileText, QCryptographicHash::Sha256).toHex()));
        QVERIFY(!u.value("version").toString().isEmpty());
        ids << u.value("unit_id").toString();
    }
    QCOMPARE(busy.idsSent(), ids);
    // The summary, per port and in total, and the next number.
    QVERIFY(run.err().contains(busy.link().toUtf8() + ": passed 3, failed 0, yield 100.0%\n"));
    QVERIFY(run.err().contains(silent.link().toUtf8() + ": passed 0, failed 0, yield -%\n"));
    QVERIFY(run.err().contains("total: passed 3, failed 0, yield 100.0%\nnext number: 10\n"));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().trimmed().split('\n').size(), 4);
}

// A unit powered up while the other fixture is in the middle of its own is
// taken at once, not after it (here the other one waits for a reply that
// does not come).
void TstStation::unitPoweredWhileAnotherIsBusy()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=line.example\n");
    SimProcess a({"--window-ms", "600000", "--silent-from", "9"}), b({"--window-ms", "600000"});
    LoopRun run({"--port", a.link(), "--port", b.link(), "--loop", "--wait-banner", "--count", "1", "--verbose", "write",
                 profile, "--number", "P{n}", "--config-dir", dir.path()});
    QVERIFY(run.waitForErr(b.link().toUtf8() + ": waiting for power-ups"));
    QVERIFY(run.waitForErr(a.link().toUtf8() + ": waiting for power-ups"));
    a.restart();
    QVERIFY(run.waitForErr(a.link().toUtf8() + ": [Send]:AT+CIPSCONT=2"));
    b.restart();
    QCOMPARE(run.finish(), 0);
    const QString err = QString::fromUtf8(run.err());
    const qsizetype bStarted = err.indexOf(b.link() + ": [Send]:");
    const qsizetype aEnded = err.indexOf(QRegularExpression(QRegularExpression::escape(a.link()) + ": 1 timeout at write step 9, "));
    QVERIFY2(bStarted >= 0 && aEnded >= 0 && bStarted < aEnded, qPrintable(err));
    QVERIFY(err.contains(b.link() + ": 2 verified, "));
    QCOMPARE(b.idsSent(), QStringList{"P2"});
    QVERIFY(run.out().contains("total: passed 1, failed 1, yield 50.0%"));
}

// A unit on 9600 bit/s at a 115200 station: its banner comes as noise; the
// station finds its speed and configures it, and is back on its own line
// after it (so the same unit, still on 9600, is looked for again).
void TstStation::unitOnAnotherSpeedIsFound_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("bannerOnItsSpeed");   // it restarts as the try at its speed arrives
    QTest::newRow("verified") << true << false;
    QTest::newRow("written, not read back") << false << false;
    QTest::newRow("its banner heard on its speed") << true << true;
}

void TstStation::unitOnAnotherSpeedIsFound()
{
    QFETCH(bool, verify);
    QFETCH(bool, bannerOnItsSpeed);
    QTemporaryDir dir;
    const QString state = writeFile(dir, "state", "line=9600,8,N,1\n");
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=speed.example\nBaudRate=5\n");
    SimProcess slow({"--state", state, "--window-ms", "600000"});
    QStringList args{"--port", slow.link(), "--loop", "--wait-banner", "--count", "2", "--jsonl", "write", profile};
    if (verify)
        args << "--verify";
    LoopRun run(args);
    QVERIFY(run.waitForErr("waiting for power-ups"));
    for (int unit = 1; unit <= 2; ++unit) {
        if (bannerOnItsSpeed)
            slow.command("restart on command");
        slow.restart();
        QVERIFY2(run.waitForUnits(unit), run.err().constData());
        const QJsonObject u = run.units().at(unit - 1);
        QCOMPARE(u.value("port").toString(), slow.link());
        QCOMPARE(u.value("result").toString(), verify ? QStringLiteral("verified") : QStringLiteral("ok"));
        QCOMPARE(u.value("speed_found").toInt(), 9600);
        // Held at its first step while its speed was looked for: no failure of it.
        QVERIFY2(u.value("failed_step").isNull(), qPrintable(u.value("failed_step").toString()));
    }
    QVERIFY(slow.received().startsWith("\r\nAT+CIPR?\r\n"));   // the query at the speed that answered
    QCOMPARE(slow.trace("restart-on-command").size(), bannerOnItsSpeed ? 2 : 0);
    QCOMPARE(run.finish(), 0);
}

// An adapter pulled and put back is reopened without anyone doing a thing.
void TstStation::adapterComesBack()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=back.example\n");
    SimProcess sim({"--window-ms", "600000"});
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--count", "1", "--verbose", "write", profile});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.unplug();
    QVERIFY(run.waitForErr("Waiting for the port to come back"));
    sim.plug();
    QVERIFY(run.waitForErr("The port is back"));
    sim.restart();
    QCOMPARE(run.finish(), 0);
    QVERIFY(run.err().contains(" ok, "));
    QCOMPARE(run.err().count("The port is back"), 1);
}

// Ctrl-C: the unit in progress is finished, then the loop ends with its summary.
void TstStation::stopLetsUnitsFinish()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=stop.example\n");
    SimProcess sim({"--window-ms", "600000", "--reply-delay", "100"});
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--verbose", "write", profile});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.restart();
    QVERIFY(run.waitForErr("[Send]:AT+CIPSCONT=1"));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QVERIFY2(run.err().contains(": - ok, "), run.err().constData());
    QVERIFY(run.out().contains("total: passed 1, failed 0, yield 100.0%"));
    QCOMPARE(sim.received().count("ATW\r\n"), 1);
}

// The numbers up to --last are used: the loop ends with exit code 7, and a
// unit that finds no number is not written.
void TstStation::numberBlockUsedUp()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=block.example\n");
    SimProcess sim({"--window-ms", "600000"});
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--jsonl", "write", profile, "--number", "B{n}",
                 "--next", "1", "--last", "1", "--config-dir", dir.path()});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.restart();
    QVERIFY(run.waitForUnits(1));
    sim.restart();
    QCOMPARE(run.finish(), 7);
    const QList<QJsonObject> units = run.units();
    QCOMPARE(units.size(), 2);
    QCOMPARE(units.at(0).value("result").toString(), QStringLiteral("verified"));   // numbered: read back
    QCOMPARE(units.at(1).value("result").toString(), QStringLiteral("no number left"));
    QCOMPARE(sim.idsSent(), QStringList{"B1"});
    // The unit that found no number was never touched: it is no failed unit.
    QVERIFY2(run.err().contains("total: passed 1, failed 0, yield 100.0%, not written 1\n"), qPrintable(run.err()));
}

// A unit that answers at no speed: the speeds are tried in the order of the
// list (the usual ones first, the unit has its window only), the attempt is
// one record, and the port is back on the station's line for the next unit.
void TstStation::speedSearchOrderAndFailure()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=mute.example\n");
    const QString log = dir.filePath("bench.csv");
    SimProcess mute({"--silent-from", "1", "--window-ms", "600000"});
    LoopRun run({"--port", mute.link(), "--loop", "--wait-banner", "--jsonl", "write", profile, "--number", "M{n}",
                 "--next", "1", "--config-dir", dir.path(), "--log", log});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    mute.restart();
    QVERIFY(run.waitForUnits(1));
    const QJsonObject u = run.units().at(0);
    QCOMPARE(u.value("result").toString(), QStringLiteral("speed not found"));
    QCOMPARE(u.value("failed_step").toString(), QStringLiteral("write step 1"));
    QCOMPARE(u.value("number").toInt(), 1);
    QCOMPARE(u.value("number_fate").toString(), QStringLiteral("returned"));
    QStringList tried;
    for (const QByteArray &l : mute.trace("pc-line")) {
        const QString speed = QString::fromLatin1(l).section(QLatin1Char(' '), 0, 0);
        if (tried.isEmpty() || tried.last() != speed)
            tried << speed;
    }
    QCOMPARE(tried, (QStringList{"9600", "57600", "38400", "19200", "4800", "2400", "14400", "1200", "600", "300"}));
    // The next unit is spoken to on the station's own line.
    mute.restart();
    QVERIFY(run.waitForUnits(2));
    const QList<QByteArray> all = mute.traceAll();
    qsizetype on = -1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i).startsWith("power-on "))
            on = i;
    qsizetype first = on + 1;
    while (first < all.size() && !all.at(first).startsWith("rx"))
        ++first;
    QVERIFY(first < all.size());
    QVERIFY2(all.at(first).startsWith("rx AT+CSTT="), all.at(first).constData());
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    // One attempt, one line.
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(1).contains(",write,speed not found,1 returned,"), lines.at(1).constData());
}

// Noise and no banner, then no answer at any speed: the port is back on the
// station's line, where the next unit (on the station's speed) is written
// without a search.
void TstStation::noiseNoSpeedExplains()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=noise.example\n");
    SimProcess sim({"--window-ms", "600000"});
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--count", "1", "--jsonl", "write", profile});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.command("flood 64");
    QVERIFY2(run.waitForUnits(1), run.err().constData());
    QCOMPARE(run.units().at(0).value("result").toString(), QStringLiteral("speed not found"));
    sim.restart();
    QCOMPARE(run.finish(), 0);
    const QJsonObject u = run.units().at(1);
    QCOMPARE(u.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(u.value("speed_found").toInt(), 0);   // no search: the port was on its own line
}

// A unit that restarts mid-write and is written again: the JSON lines, the
// lines on standard error and the bench log hold the same attempts.
void TstStation::everyAttemptInEveryRecord()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=again.example\n");
    const QString log = dir.filePath("bench.csv");
    SimProcess sim({"--window-ms", "600000", "--reply-delay", "300"});
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--verbose", "--jsonl", "--count", "1", "write",
                 profile, "--number", "R{n}", "--next", "1", "--config-dir", dir.path(), "--log", log});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.restart();
    QVERIFY(run.waitForErr("[Send]:AT+CIMOD"));
    sim.restart();
    QCOMPARE(run.finish(), 0);
    const QList<QJsonObject> units = run.units();
    QCOMPARE(units.size(), 2);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n').mid(1);
    QCOMPARE(lines.size(), units.size());
    const QStringList results{"restarted", "verified"};   // a numbered unit is read back
    for (int i = 0; i < units.size(); ++i) {
        QCOMPARE(units.at(i).value("result").toString(), results.at(i));
        QCOMPARE(units.at(i).value("number").toInt(), i + 1);
        const QStringList cells = QString::fromUtf8(lines.at(i)).trimmed().split(QLatin1Char(','));
        QCOMPARE(cells.at(3), results.at(i));
        QCOMPARE(cells.at(4), QString::number(i + 1));
        QVERIFY(run.err().contains(sim.link().toUtf8() + ": " + QByteArray::number(i + 1) + " " + results.at(i).toUtf8()));
    }
    QVERIFY(run.err().contains("total: passed 1, failed 1, yield 50.0%"));
    QCOMPARE(sim.idsSent(), (QStringList{"R1", "R2"}));
}

// Without --verbose the loop says once each when a port cannot be opened,
// is lost and is back.
void TstStation::portSaysWhatBecomesOfIt()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=late.example\n");
    const QString link = dir.filePath("ttyLate");
    LoopRun run({"--port", link, "--loop", "--wait-banner", "--count", "1", "write", profile});
    QVERIFY(run.waitForErr(link.toUtf8() + ": cannot be opened; waiting for it\n"));
    SimProcess sim({"--window-ms", "600000"}, link);
    QVERIFY(run.waitForErr(link.toUtf8() + ": back\n"));
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.unplug();
    QVERIFY(run.waitForErr(link.toUtf8() + ": lost; waiting for it to come back\n"));
    sim.plug();
    QVERIFY(run.waitForErr(link.toUtf8() + ": back\n", 2));
    sim.restart();
    QCOMPARE(run.finish(), 0);
    for (const char *said : {": cannot be opened", ": lost;"})
        QCOMPARE(run.err().count(said), 1);
    QCOMPARE(run.err().count(": back\n"), 2);
}

// A device whose maker died leaves its link pointing at a pseudo-terminal
// number that another program gets next: that is not the fixture's port.
// The link made anew is.
void TstStation::staleLinkIsNotFollowed()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=stale.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const QString target = QFileInfo(sim.link()).symLinkTarget();
    LoopRun run({"--port", sim.link(), "--loop", "--wait-banner", "--count", "1", "--verbose", "write", profile});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.die();
    QVERIFY(run.waitForErr(": lost; waiting for it to come back"));
    // The number is given out again: to this test's next pseudo-terminal,
    // or to any other program's on the machine that opens one first. Either
    // way the link leads to another program's device.
    std::vector<std::unique_ptr<PtyPair>> others;
    while (others.size() < 64 && !QFileInfo::exists(target))
        others.push_back(std::make_unique<PtyPair>());
    QVERIFY2(QFileInfo::exists(target), qPrintable(target + " was not given out again"));
    QVERIFY(run.waitForErr("now leads to another device"));
    sim.launch();
    QVERIFY(run.waitForErr(": back\n"));
    sim.restart();
    QCOMPARE(run.finish(), 0);
    QCOMPARE(run.err().count(": back\n"), 1);
    // Nothing was written to the other device (when it is this test's to read).
    if (!others.empty() && others.back()->device() == target)
        QCOMPARE(others.back()->receive(0), QByteArray());
}

// What a tile and the status bar say of a result, in English.
void TstStation::reasonInWords_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("failedStep");
    QTest::addColumn<QString>("differences");
    QTest::addColumn<QString>("words");
    QTest::newRow("passed") << "verified" << "" << "" << "";
    QTest::newRow("no reply") << "timeout" << "write step 7" << "" << "no reply (write step 7)";
    QTest::newRow("refused") << "refused" << "write step 3, 9" << "" << "a command refused (write step 3, 9)";
    QTest::newRow("differs") << "not verified" << "verify" << "DevID: A -> B" << "differs: DevID: A -> B";
    QTest::newRow("check timed out") << "not verified (timeout)" << "read step 2" << ""
                                     << "could not be checked (read step 2)";
    QTest::newRow("read missed") << "incomplete" << "" << "WaitTime" << "settings not reported: WaitTime";
    QTest::newRow("no speed") << "speed not found" << "" << "" << "no answer at any speed";
    QTest::newRow("other") << "no banner" << "" << "" << "no banner";
}

void TstStation::reasonInWords()
{
    QFETCH(QString, result);
    QFETCH(QString, failedStep);
    QFETCH(QString, differences);
    QFETCH(QString, words);
    LanguageSetting = false;
    BenchRecord r;
    r.result = result;
    r.failedStep = failedStep;
    r.differences = differences;
    QCOMPARE(reasonText(r), words);
    QCOMPARE(verdictText(r), words.isEmpty() ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
}

QTEST_GUILESS_MAIN(TstStation)
#include "tst_station.moc"
