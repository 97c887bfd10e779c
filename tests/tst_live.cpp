// The line's live state: each station's fixtures and heartbeat in the
// database, every change announced to a reader that LISTENs, and nothing of
// it holding up a fixture, whether the database answers, hangs or is of an
// earlier version.
#include "CliRun.h"
#include "LoopRun.h"
#include "PgListener.h"
#include "PgServer.h"
#include "SimProcess.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TstLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shiftSeenLive();
    void sameFailureAgainIsNews();
    void hungDatabaseHoldsNoFixture();
    void earlierTablesKeepRecording();

private:
    // A database of the README's set-up: the tables from docs/schema.sql,
    // the stations' role with its GRANTs.
    QString madeDatabase(const QString &name);
    std::unique_ptr<PgServer> m_pg;
};

namespace {
// A profile with an APN password: it must not reach the live rows.
const QByteArray kProfile = "[DTU]\nAPN Index=2\nAPN Str=factory.apn,user,Pw0rdLive\nIP1=live.example\n";
const char *const kGrants = "GRANT SELECT ON dtu_schema TO dtu_station;"
                            " GRANT SELECT, INSERT, UPDATE ON dtu_series, dtu_list_rows TO dtu_station;"
                            " GRANT SELECT, INSERT ON dtu_attempts TO dtu_station;"
                            " GRANT SELECT, INSERT, UPDATE ON dtu_stations, dtu_live TO dtu_station;";
} // namespace

void TstLive::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY2(m_pg->ok(), "a private PostgreSQL server must start");
    QCOMPARE(m_pg->psql({"-c", "CREATE ROLE dtu_station LOGIN"}).code, 0);
}

QString TstLive::madeDatabase(const QString &name)
{
    if (!m_pg->createDatabase(name) || m_pg->psql({"-f", DTU_SCHEMA_SQL}, name).code != 0
        || m_pg->psql({"-c", kGrants}, name).code != 0)
        return QString();
    return m_pg->url(name, "dtu_station");
}

// A station of two fixtures from its start to its stop, as a reader sees it:
// both waiting, a unit busy with its steps, its PASS with its packet, the
// station online while it beats, offline while it is held, stopped at the end.
void TstLive::shiftSeenLive()
{
    const QString url = madeDatabase("shift");
    QVERIFY(!url.isEmpty());
    PgListener reader(m_pg->url("shift"), "dtu_live");
    QVERIFY2(reader.ok(), qPrintable(reader.error()));
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), kProfile);
    // Slow replies: a unit is seconds in its write.
    SimProcess a({"--window-ms", "600000", "--reply-delay", "100"});
    SimProcess b({"--window-ms", "600000"});
    LoopRun run({"--config-dir", dir.path(), "--db", url, "--station", "line-1", "--port", a.link(), "--port",
                 b.link(), "--loop", "--wait-banner", "--jsonl", "write", profile, "--number", "L{n:3}"});
    const QString rowOf = "SELECT state, step, result, unit_id, number FROM dtu_live WHERE station = 'line-1' AND port = '%1'";
    auto row = [&](const QString &port) { return reader.query(rowOf.arg(port)); };
    QVERIFY2(reader.waitUntil([&] { return row(a.link()).startsWith("waiting|") && row(b.link()).startsWith("waiting|"); }),
             run.err().constData());
    QCOMPARE(reader.query("SELECT station_state, host <> '' FROM dtu_line WHERE port = '" + a.link() + "'"),
             QStringLiteral("online|t"));

    // Each state as it is announced: the unit busy with its write, then its PASS.
    QStringList seen;
    a.restart();
    QVERIFY2(reader.waitUntil([&] {
                 const QString now = row(a.link());
                 if (seen.isEmpty() || seen.last() != now)
                     seen << now;
                 return now.startsWith("pass|");
             }),
             qPrintable(seen.join('\n') + run.err()));
    QVERIFY2(!seen.filter(QRegularExpression("^busy\\|write \\d+\\|\\|\\|1$")).isEmpty(), qPrintable(seen.join('\n')));
    QVERIFY(run.waitForUnits(1));
    const QString unitId = run.units().at(0).value("unit_id").toString();
    QCOMPARE(unitId, QStringLiteral("L001"));
    QCOMPARE(row(a.link()), QStringLiteral("pass||verified|L001|1"));
    QVERIFY(row(b.link()).startsWith("waiting|"));
    QCOMPARE(reader.heard().first().station, QStringLiteral("line-1"));
    // No secret of the profile in any live row.
    QCOMPARE(reader.query("SELECT count(*) FROM dtu_live l, dtu_stations s WHERE (l::text || s::text) LIKE '%Pw0rd%'"),
             QStringLiteral("0"));

    // A station that stops beating (held, or its network lost) is offline
    // once its heartbeat is older than the rule's 6 s; online again when it beats.
    const QString stationState = "SELECT DISTINCT station_state FROM dtu_line WHERE station = 'line-1'";
    run.signal(SIGSTOP);
    QTRY_COMPARE_WITH_TIMEOUT(reader.query(stationState), QStringLiteral("offline"), 60000);
    run.signal(SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(reader.query(stationState), QStringLiteral("online"), 60000);

    // Stopped: every fixture says so, announced, and the station too.
    run.signal(SIGINT);
    QVERIFY2(reader.waitUntil([&] { return row(a.link()).startsWith("stopped|") && row(b.link()).startsWith("stopped|"); }),
             run.err().constData());
    QCOMPARE(run.finish(), 130);
    QCOMPARE(reader.query(stationState), QStringLiteral("stopped"));
    QCOMPARE(reader.query("SELECT running FROM dtu_stations WHERE station = 'line-1'"), QStringLiteral("f"));
}

// A unit that fails as the one before it did is a new unit failing, not a
// fixture stuck on an old verdict: its row says so with the time it ended.
void TstLive::sameFailureAgainIsNews()
{
    const QString url = madeDatabase("again");
    QVERIFY(!url.isEmpty());
    PgListener reader(m_pg->url("again"), "dtu_live");
    QVERIFY2(reader.ok(), qPrintable(reader.error()));
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), kProfile);
    // Its identity answer is no IMEI: every unit fails alike, before any write.
    SimProcess a({"--window-ms", "600000", "--imei", "123"});
    LoopRun run({"--config-dir", dir.path(), "--db", url, "--station", "line-1", "--port", a.link(), "--loop",
                 "--wait-banner", "--jsonl", "write", profile, "--identity", "AT+CGSN"});
    const QString rowOf = "SELECT state, result, changed FROM dtu_live WHERE station = 'line-1' AND port = '" + a.link() + "'";
    QVERIFY2(reader.waitUntil([&] { return reader.query(rowOf).startsWith("waiting|"); }), run.err().constData());
    a.restart();
    QVERIFY2(run.waitForUnits(1), run.err().constData());
    QVERIFY2(reader.waitUntil([&] { return reader.query(rowOf).startsWith("fail|no identity|"); }),
             qPrintable(reader.query(rowOf)));
    const QString first = reader.query(rowOf);
    a.restart();
    QVERIFY2(run.waitForUnits(2), run.err().constData());
    QCOMPARE(run.units().at(1).value("result").toString(), QStringLiteral("no identity"));
    QVERIFY2(reader.waitUntil([&] { return reader.query(rowOf) != first; }), qPrintable(first));
    QVERIFY(reader.query(rowOf).startsWith("fail|no identity|"));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
}

// The database hung under a station: its fixtures write their units all
// the same, and each unit's newest state lands once the database is back.
void TstLive::hungDatabaseHoldsNoFixture()
{
    const QString url = madeDatabase("hung");
    QVERIFY(!url.isEmpty());
    PgListener reader(m_pg->url("hung"), "dtu_live");
    QVERIFY2(reader.ok(), qPrintable(reader.error()));
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), kProfile);
    SimProcess a({"--window-ms", "600000", "--reply-delay", "50"});
    SimProcess b({"--window-ms", "600000"});
    LoopRun run({"--config-dir", dir.path(), "--db", url, "--station", "line-2", "--port", a.link(), "--port",
                 b.link(), "--loop", "--wait-banner", "--jsonl", "write", profile});
    const QString rowOf = "SELECT state, result FROM dtu_live WHERE station = 'line-2' AND port = '%1'";
    QVERIFY2(reader.waitUntil([&] {
                 return reader.query(rowOf.arg(a.link())) == "waiting|" && reader.query(rowOf.arg(b.link())) == "waiting|";
             }),
             run.err().constData());

    struct ThawFirst {
        PgServer &pg;
        ~ThawFirst() { pg.thaw(); }
    } thawFirst{*m_pg};
    QVERIFY(m_pg->freeze());
    // Both fixtures write a unit each while it hangs: a state change per
    // step, none of them waited for.
    a.restart();
    b.restart();
    QVERIFY2(run.waitForUnits(2), run.err().constData());
    for (const QJsonObject &u : run.units())
        QCOMPARE(u.value("result").toString(), QStringLiteral("ok"));
    // Gone while it hangs: no state sent since the hang reached it, and
    // what was on its way fails. The newest of each fixture goes once it is back.
    QVERIFY(m_pg->kill());
    QVERIFY2(m_pg->start(), qPrintable(m_pg->log()));
    PgListener back(m_pg->url("hung"), "dtu_live");
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QVERIFY2(back.waitUntil([&] {
                 return back.query(rowOf.arg(a.link())) == "pass|ok" && back.query(rowOf.arg(b.link())) == "pass|ok";
             }),
             qPrintable(back.query("SELECT * FROM dtu_live") + run.err()));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QTRY_COMPARE_WITH_TIMEOUT(m_pg->psql({"-c", "SELECT count(*) FROM dtu_attempts WHERE station = 'line-2'"}, "hung").out,
                              QStringLiteral("2"), 60000);
}

// Tables of the earlier version (no live state) and a role with their
// GRANTs: the station says once that it publishes nothing, and records its
// attempts; once db init has made the tables it publishes.
void TstLive::earlierTablesKeepRecording()
{
    const QString url = madeDatabase("earlier");
    QVERIFY(!url.isEmpty());
    QCOMPARE(m_pg->psql({"-c", "DROP VIEW dtu_line; DROP TABLE dtu_live, dtu_stations"}, "earlier").code, 0);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), kProfile);
    SimProcess a({"--window-ms", "600000"});
    const QStringList args{"--config-dir", dir.path(), "--db", url, "--station", "line-3", "--port", a.link(), "--loop",
                           "--wait-banner", "--jsonl", "write", profile};
    {
        LoopRun run(args);
        QVERIFY2(run.waitForErr("waiting for power-ups"), run.err().constData());
        for (int n = 1; n <= 2; ++n) {
            a.restart();
            QVERIFY2(run.waitForUnits(n), run.err().constData());
        }
        run.signal(SIGINT);
        QCOMPARE(run.finish(), 130);
        QCOMPARE(run.err().count("live state is not published"), 1);
        QVERIFY2(run.err().contains("the station's live state is not published: the tables dtu_stations, dtu_live are "
                                    "missing; it is once dtu-cli db init URL is run as the tables' owner."),
                 run.err().constData());
    }
    QCOMPARE(m_pg->psql({"-c", "SELECT count(*) FROM dtu_attempts WHERE station = 'line-3'"}, "earlier").out,
             QStringLiteral("2"));

    const Cli made = runCli({"--config-dir", dir.path(), "db", "init", m_pg->url("earlier")});
    QCOMPARE(made.code, 0);
    QVERIFY2(made.out.endsWith("made the tables dtu_stations, dtu_live (schema 2)\n"), made.out.constData());
    QCOMPARE(m_pg->psql({"-c", "GRANT SELECT, INSERT, UPDATE ON dtu_stations, dtu_live TO dtu_station"}, "earlier").code, 0);
    PgListener reader(m_pg->url("earlier"), "dtu_live");
    QVERIFY2(reader.ok(), qPrintable(reader.error()));
    LoopRun run(args);
    QVERIFY2(reader.waitUntil([&] { return reader.query("SELECT state FROM dtu_live WHERE station = 'line-3'") == "waiting"; }),
             run.err().constData());
    QVERIFY(!run.err().contains("live state is not published"));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
}

QTEST_MAIN(TstLive)
#include "tst_live.moc"
