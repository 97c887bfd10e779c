// Several stations on one database: numbers from its series, a row per
// attempt, nothing lost while it is away, a unit's identity and its number.
#include "AppFixture.h"
#include "BenchUi.h"
#include "CliRun.h"
#include "FitLabel.h"
#include "LoopRun.h"
#include "PgServer.h"
#include "SimProcess.h"
#include "Spool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QSet>
#include <QTest>

class TstRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoStationsOneSeries();
    void databaseAwayMidShift();
    void unitBackForRework();
    void historyFilters();
    void databaseUnusableAtStart_data();
    void databaseUnusableAtStart();
    void windowUsesTheDatabase();
    void spoolKeepsWhatIsNoRecord();

private:
    std::unique_ptr<PgServer> m_pg;
};

void TstRecords::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY2(m_pg->ok(), "a private PostgreSQL server must start");
}

// Two processes with settings folders of their own, two fixtures each, on
// one database: no number twice, every attempt a row, the JSON lines' ids.
void TstRecords::twoStationsOneSeries()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=shared.example\n");
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < 4; ++i)
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"}));
    std::vector<std::unique_ptr<LoopRun>> runs;
    for (int r = 0; r < 2; ++r) {
        const QString cfg = dir.filePath(QStringLiteral("cfg%1").arg(r));
        QDir().mkpath(cfg);
        runs.push_back(std::make_unique<LoopRun>(
            QStringList{"--config-dir", cfg, "--db", m_pg->url(), "--station", QStringLiteral("bench%1").arg(r),
                        "--port", sims.at(2 * r)->link(), "--port", sims.at(2 * r + 1)->link(), "--loop",
                        "--wait-banner", "--jsonl", "write", profile, "--number", "T{n:4}"}));
    }
    for (auto &run : runs)
        QVERIFY(run->waitForErr("waiting for power-ups", 2));
    const int rounds = 3;
    for (int round = 1; round <= rounds; ++round) {
        for (auto &s : sims)
            s->restart();
        for (auto &run : runs)
            QVERIFY2(run->waitForUnits(2 * round), run->err().constData());
    }
    QStringList ids, attempts;
    for (auto &run : runs) {
        run->signal(SIGINT);
        QCOMPARE(run->finish(), 130);
        for (const QJsonObject &u : run->units()) {
            QCOMPARE(u.value("result").toString(), QStringLiteral("verified"));
            ids << u.value("unit_id").toString();
            attempts << u.value("id").toString();
        }
    }
    QStringList sent;
    for (auto &s : sims)
        sent += s->idsSent();
    sent.sort();
    ids.sort();
    QStringList expected;
    for (int n = 1; n <= 4 * rounds; ++n)
        expected << QStringLiteral("T%1").arg(n, 4, 10, QLatin1Char('0'));
    QCOMPARE(sent, expected);
    QCOMPARE(ids, expected);
    // Every attempt a row, once, with its station.
    attempts.sort();
    QCOMPARE(m_pg->query("SELECT id FROM dtu_attempts WHERE series = 'T{n:4}' ORDER BY id").split('\n'), attempts);
    QCOMPARE(m_pg->query("SELECT count(DISTINCT station) FROM dtu_attempts WHERE series = 'T{n:4}'"), QStringLiteral("2"));
    QCOMPARE(m_pg->query("SELECT next_number FROM dtu_series WHERE pattern = 'T{n:4}'"), QString::number(4 * rounds + 1));
    // A block allotted to a station ends as it does with the local counter;
    // the series moves backwards only on --rewind.
    sims.at(0)->restart();
    const QStringList one{"--config-dir", dir.path(), "--db", m_pg->url(), "--port", sims.at(0)->link(), "--quiet",
                          "write", profile, "--number", "T{n:4}"};
    QCOMPARE(runCli(one + QStringList{"--last", "5"}).code, 7);
    const Cli back = runCli(one + QStringList{"--next", "3"});
    QCOMPARE(back.code, 2);
    QVERIFY2(back.err.contains("--next 3 is below the counter (13)"), back.err.constData());
    QCOMPARE(runCli(one + QStringList{"--next", "3", "--rewind"}).code, 0);
    QCOMPARE(sims.at(0)->idsSent().last(), QStringLiteral("T0003"));
}

// The server goes away during a shift: a unit being written is finished and
// its record kept in the spool; no unit is numbered while it is away; once it
// is back the fixture goes on by itself and the spooled record is in the
// database, once.
void TstRecords::databaseAwayMidShift()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=away.example\n");
    SimProcess sim({"--window-ms", "600000", "--reply-delay", "300"});
    LoopRun run({"--config-dir", dir.path(), "--db", m_pg->url(), "--port", sim.link(), "--loop", "--wait-banner",
                 "--verbose", "--jsonl", "write", profile, "--number", "A{n}"});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.restart();
    QVERIFY(run.waitForErr("[Send]:AT+CIMOD"));   // its number is taken and sent
    QVERIFY(m_pg->stop());
    QVERIFY2(run.waitForUnits(1), run.err().constData());
    QCOMPARE(run.units().at(0).value("result").toString(), QStringLiteral("verified"));
    const QString spooled = run.units().at(0).value("id").toString();
    QVERIFY(readFile(dir.filePath("records-spool.jsonl")).contains(spooled.toUtf8()));
    // Away: the next unit is not numbered, nor written.
    const int before = sim.idsSent().size();
    sim.restart();
    QVERIFY(run.waitForErr(sim.link().toUtf8() + ": waiting for the database"));
    sim.restart();   // powered while away: left alone
    QVERIFY(m_pg->start());
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    QCOMPARE(sim.idsSent().size(), before);
    sim.restart();
    QVERIFY(run.waitForUnits(3));
    QCOMPARE(run.units().at(2).value("result").toString(), QStringLiteral("verified"));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QCOMPARE(sim.idsSent(), (QStringList{"A1", "A2"}));
    QCOMPARE(m_pg->query(QStringLiteral("SELECT count(*) FROM dtu_attempts WHERE id = '%1'").arg(spooled)), QStringLiteral("1"));
    // Every attempt a row: the two units and the one that found the database away.
    QCOMPARE(m_pg->query("SELECT result FROM dtu_attempts WHERE port = '" + sim.link() + "' ORDER BY time").split('\n'),
             (QStringList{"verified", "database unreachable", "verified"}));
    QVERIFY(!QFile::exists(dir.filePath("records-spool.jsonl")));
}

// A unit powered again (the same identity) gets its number again; another
// unit a new one; --new-number gives even the same unit a new one.
void TstRecords::unitBackForRework()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=rework.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "861234567890123"});
    const QStringList args{"--config-dir", dir.path(), "--db", m_pg->url(), "--port", sim.link(), "--quiet", "write",
                           profile, "--number", "W{n}", "--identity", "AT+CGSN", "--verify"};
    QCOMPARE(runCli(args).code, 0);
    sim.restart();
    QCOMPARE(runCli(args).code, 0);
    sim.command("restart new");
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args + QStringList{"--new-number"}).code, 0);
    QCOMPARE(sim.idsSent(), (QStringList{"W1", "W1", "W2", "W3"}));
    QCOMPARE(m_pg->query("SELECT identity || ' ' || number || ' ' || rework FROM dtu_attempts WHERE series = 'W{n}'"
                         " ORDER BY time").split('\n'),
             (QStringList{"861234567890123 1 false", "861234567890123 1 true", "861234567890124 2 false",
                          "861234567890124 3 false"}));
    // A unit that gives no identity is not written.
    SimProcess mute({"--window-ms", "600000"});
    const Cli none = runCli(QStringList(args).replaceInStrings(sim.link(), mute.link()));
    QCOMPARE(none.code, 4);
    QVERIFY2(none.out.contains(",write,no identity,"), none.out.constData());
    QCOMPARE(mute.received(), QByteArray("AT+CGSN\r\n"));
}

void TstRecords::historyFilters()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=history.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "350000000000001"});
    const QStringList write{"--config-dir", dir.path(), "--db", m_pg->url(), "--station", "hist", "--port", sim.link(),
                            "--quiet", "write", profile, "--number", "H{n}", "--identity", "AT+CGSN"};
    QCOMPARE(runCli(write).code, 0);
    sim.command("restart new");
    QCOMPARE(runCli(write).code, 0);
    const QStringList history{"--config-dir", dir.path(), "--db", m_pg->url(), "history"};
    auto rows = [&](const QStringList &filter) {
        const Cli c = runCli(history + filter);
        QList<QByteArray> lines = c.out.trimmed().split('\n');
        return lines.mid(1);   // the header
    };
    QCOMPARE(rows({"--station", "hist"}).size(), 2);
    QCOMPARE(rows({"--station", "hist", "--number", "2"}).size(), 1);
    QVERIFY(rows({"--packet", "H1"}).at(0).contains(",350000000000001,"));
    QCOMPARE(rows({"--identity", "350000000000002"}).size(), 1);
    QCOMPARE(rows({"--station", "hist", "--since", "2999-01-01"}).size(), 0);
    QCOMPARE(rows({"--station", "nobody-here"}).size(), 0);
    const Cli json = runCli(history + QStringList{"--station", "hist", "--jsonl"});
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject newest = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(newest.value("unit_id").toString(), QStringLiteral("H2"));
    QCOMPARE(newest.value("station").toString(), QStringLiteral("hist"));
    QCOMPARE(runCli(history + QStringList{"--since", "yesterday"}).code, 2);
}

// A database that cannot be used is exit 2 with the reason, before any unit
// is touched; a URL with a password is refused.
void TstRecords::databaseUnusableAtStart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    QTest::newRow("no server there") << "postgresql://dtu@/factory?host=/nonexistent&port=5433" << "cannot be used: ";
    QTest::newRow("a password in it") << "postgresql://dtu:secret@/factory?host=/nonexistent"
                                      << "cannot be used: the URL holds a password";
}

void TstRecords::databaseUnusableAtStart()
{
    QFETCH(QString, url);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=none.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--db", url, "--port", sim.link(), "write", profile, "--number", "N{n}"});
    QCOMPARE(c.code, 2);
    QVERIFY2(c.err.startsWith("dtu-cli: the database ") && c.err.contains(said.toUtf8()), c.err.constData());
    QVERIFY(!c.err.contains("secret"));
    QCOMPARE(sim.received(), QByteArray());
}

// The window on a database: its units are numbered from the series and
// recorded with its station's name and their identity, Bench -> Records
// shows them; a database that cannot be used at the start stops the bench.
void TstRecords::windowUsesTheDatabase()
{
    SimProcess sim({"--imei", "867000000000042"});
    const QByteArray bench = "PowerUp=2\r\nNumbering=1\r\nPattern=G{n}\r\nIdentityQuery=AT+CGSN\r\nStation=window\r\n"
                             "Database=" + m_pg->url().toUtf8() + "\r\n";
    {
        AppFixture app({{"program.ini", iniWithPort(sim.link(), false, "[Bench]\r\n" + bench)}});
        sim.restart();
        QVERIFY(app.waitForInfo("lang_Info_Verified", 30000));
        QCOMPARE(sim.idsSent(), QStringList{"G1"});
        QCOMPARE(m_pg->query("SELECT station || ' ' || identity || ' ' || number FROM dtu_attempts WHERE series = 'G{n}'"),
                 QStringLiteral("window 867000000000042 1"));
        QStringList packets;
        ModalWatcher look([&](QWidget *w) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d)
                return;
            if (auto *table = d->findChild<QTableWidget *>("tbl_Records")) {
                d->findChild<QLineEdit *>("edt_Filter2")->setText("867000000000042");
                d->findChild<QPushButton *>("btn_RecordsRefresh")->click();
                for (int i = 0; i < table->rowCount(); ++i)
                    packets << table->item(i, 5)->text();
            }
            d->reject();
        });
        app.main()->benchUi().menu()->findChild<QAction *>("N_Records")->trigger();
        QCOMPARE(packets, QStringList{"G1"});
    }
    SimProcess other;
    AppFixture app({{"program.ini", iniWithPort(other.link(), false,
                                                "[Bench]\r\nPowerUp=2\r\nNumbering=1\r\nDatabase=postgresql://dtu@/f?host=/nonexistent\r\n")}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QVERIFY2(status->fullText().startsWith("stopped: The database postgresql://dtu@/nonexistent/f cannot be used: "),
             qPrintable(status->fullText()));
    other.restart();
    QTRY_VERIFY_WITH_TIMEOUT(app.info().filter("cannot be reached").size() == 1, 30000);
    QVERIFY(!other.received().contains("AT+CSTT"));
}

// A spool that a crash cut or a person edited: each record in it is handed
// over once, in order; a line that is no record (cut, or without an
// attempt's id) stays in the file as it was and holds no later record back.
void TstRecords::spoolKeepsWhatIsNoRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records-spool.jsonl");
    QList<BenchRecord> made;
    for (const char *result : {"verified", "timeout"}) {
        BenchRecord r;
        r.id = newAttemptId();
        r.when = QDateTime::currentDateTimeUtc();
        r.action = "write";
        r.result = result;
        made << r;
    }
    auto line = [](const BenchRecord &r) { return QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact) + '\n'; };
    const QByteArray noId = "{\"action\":\"write\",\"result\":\"verified\"}\n";
    const QByteArray cut = "{\"id\":\"" + newAttemptId().toUtf8() + "\",\"ti";
    writeFile(path, line(made.at(0)) + noId + line(made.at(1)) + cut);
    QStringList delivered;
    QVERIFY(Spool(path).drain([&](const BenchRecord &r) { delivered << r.id; return true; }, nullptr));
    QCOMPARE(delivered, (QStringList{made.at(0).id, made.at(1).id}));
    QCOMPARE(readFile(path), noId + cut + '\n');
}

QTEST_MAIN(TstRecords)
#include "tst_records.moc"
