// Several stations on one database: numbers from its series, a row per
// attempt, nothing lost while it is away, a unit's identity and its number;
// the database as its administrator sets it up.
#include "AppFixture.h"
#include "BenchUi.h"
#include "CliRun.h"
#include "DbRecords.h"
#include "DbText.h"
#include "DeviceText.h"
#include "FitLabel.h"
#include "LocalRecords.h"
#include "LoopRun.h"
#include "PgServer.h"
#include "SimProcess.h"
#include "SmallDisk.h"
#include "Spool.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QDir>
#include <QMessageBox>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QSet>
#include <QTest>
#include <thread>

// The records read a page of this many at a time while it lives.
struct PageSize {
    explicit PageSize(int n) { qputenv("DTU_HISTORY_PAGE", QByteArray::number(n)); }
    ~PageSize() { qunsetenv("DTU_HISTORY_PAGE"); }
};

// Bench -> Records... of the app, once: `look` runs while the window is
// open, and the window is closed however the look ends (a failed check must
// not leave it open). False when it never opened.
bool lookAtRecords(AppFixture &app, const std::function<void(QDialog *)> &look)
{
    bool looked = false;
    ModalWatcher watcher([&](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d || !d->findChild<QTableView *>("tbl_Records") || looked) {
            if (d)
                d->reject();
            return;
        }
        looked = true;
        const std::unique_ptr<QDialog, void (*)(QDialog *)> closer(d, [](QDialog *x) { x->reject(); });
        look(d);
    });
    app.main()->benchUi().menu()->findChild<QAction *>("N_Records")->trigger();
    return looked;
}

class TstRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoStationsOneSeries();
    void lastNumberOfASeries_data();
    void lastNumberOfASeries();
    void takersAtOnceGetEveryNumberOnce();
    void databaseAwayMidShift();
    void unreachableDatabaseSaysWhy_data();
    void unreachableDatabaseSaysWhy();
    void unitBackForRework();
    void reworkOnlyOfANumberThatReachedTheUnit();
    void historyFilters();
    void databaseUnusableAtStart_data();
    void databaseUnusableAtStart();
    void windowUsesTheDatabase();
    void recordsWindowPages();
    void exportOntoAFullDisk_data();
    void exportOntoAFullDisk();
    void historyInPages();
    void filtersFromIndexes();
    void reworkCounted();
    void dbTextKeepsAnyText_data();
    void dbTextKeepsAnyText();
    void tablesByTheOwnerOnly();
    void stationRoleShift();
    void earlyEndIsARow_data();
    void earlyEndIsARow();
    void recordKeptAsItWas_data();
    void recordKeptAsItWas();
    void zeroByteFromAUnit();
    void refusedSpoolLineSetAside_data();
    void refusedSpoolLineSetAside();
    void spooledAgainIsOneRow();
    void noPasswordShown_data();
    void noPasswordShown();
    void windowKeepsNoPassword();
    void windowMakesTablesWhenAsked();
    void spoolKeepsWhatIsNoRecord();

private:
    std::unique_ptr<PgServer> m_pg;
};

void TstRecords::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY2(m_pg->ok(), "a private PostgreSQL server must start");
    // The stations' role of a factory: no tables of its own, no CREATE.
    QCOMPARE(m_pg->psql({"-c", "CREATE ROLE dtu_station LOGIN"}).code, 0);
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

// Both records end a series at the same number: the one --last names, or
// the largest whose successor a counter of fifteen digits still keeps.
void TstRecords::lastNumberOfASeries_data()
{
    QTest::addColumn<bool>("database");
    QTest::addColumn<qint64>("next");
    QTest::addColumn<qint64>("last");
    QTest::newRow("counter: fifteen digits") << false << qint64(999999999999998) << qint64(-1);
    QTest::newRow("counter: --last") << false << qint64(5) << qint64(5);
    QTest::newRow("database: fifteen digits") << true << qint64(999999999999998) << qint64(-1);
    QTest::newRow("database: --last") << true << qint64(5) << qint64(5);
}

void TstRecords::lastNumberOfASeries()
{
    QFETCH(bool, database);
    QFETCH(qint64, next);
    QFETCH(qint64, last);
    QTemporaryDir dir;
    std::unique_ptr<Records> records;
    QString why;
    if (database) {
        auto db = std::make_unique<DbRecords>(m_pg->url(), "last", dir.filePath("records-spool.jsonl"));
        QVERIFY2(db->open(&why), qPrintable(why));
        records = std::move(db);
    } else {
        records = std::make_unique<LocalRecords>(dir.filePath("program.ini"));
    }
    const QString series = QStringLiteral("Z{n}-") + QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(records->setNext(series, next, false, &why), Records::Set::Ok);
    qint64 n = -1;
    QCOMPARE(records->takeNumber(series, last, &n, &why), Records::Take::Ok);
    QCOMPARE(n, next);
    QCOMPARE(records->takeNumber(series, last, &n, &why), Records::Take::NoneLeft);
    QCOMPARE(records->nextNumber(series), next + 1);
}

// Stations taking numbers of one series at the same moment, each on its
// own connection: every number once, none skipped.
void TstRecords::takersAtOnceGetEveryNumberOnce()
{
    QTemporaryDir dir;
    const int takers = 4, each = 100;
    std::vector<QList<qint64>> got(takers);
    std::vector<QString> failed(takers);
    std::vector<std::thread> threads;
    for (int t = 0; t < takers; ++t)
        threads.emplace_back([&, t] {
            DbRecords db(m_pg->url(), QStringLiteral("at-once-%1").arg(t), dir.filePath(QStringLiteral("spool%1").arg(t)));
            QString why;
            if (!db.open(&why)) {
                failed[t] = why;
                return;
            }
            for (int i = 0; i < each; ++i) {
                qint64 n = -1;
                if (db.takeNumber("O{n}", -1, &n, &why) != Records::Take::Ok) {
                    failed[t] = why;
                    return;
                }
                got[t] << n;
            }
        });
    for (std::thread &t : threads)
        t.join();
    QList<qint64> all;
    for (int t = 0; t < takers; ++t) {
        QVERIFY2(failed[t].isEmpty(), qPrintable(failed[t]));
        all += got[t];
    }
    std::sort(all.begin(), all.end());
    QCOMPARE(all.size(), takers * each);
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all.at(i), qint64(i + 1));
    QCOMPARE(m_pg->query("SELECT next_number FROM dtu_series WHERE pattern = 'O{n}'"), QString::number(takers * each + 1));
}

void TstRecords::unreachableDatabaseSaysWhy_data()
{
    QTest::addColumn<bool>("hung");
    QTest::addColumn<QString>("why");
    // A hung server takes the connection and never answers: the deadline says it.
    QTest::newRow("hung") << true
                          << QStringLiteral("the database did not answer within %1 s").arg(DbRecords::kConnectMs / 1000);
    // No server at all: the client library's own words.
    QTest::newRow("no server") << false << QStringLiteral("No such file or directory");
}

void TstRecords::unreachableDatabaseSaysWhy()
{
    QFETCH(bool, hung);
    QFETCH(QString, why);
    QTemporaryDir dir, nowhere;
    const QString url = hung ? m_pg->url() : QStringLiteral("postgresql://dtu@/factory?host=%1&port=5999").arg(nowhere.path());
    if (hung)
        QVERIFY(m_pg->freeze());
    const Cli init = runCli({"--config-dir", dir.path(), "db", "init", url});
    if (hung)
        QVERIFY(m_pg->thaw());
    QVERIFY(init.code != 0);
    QVERIFY2(init.err.contains(why.toUtf8()), init.err.constData());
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
    SimProcess sim({"--window-ms", "600000", "--imei", "861234567890127"});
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
             (QStringList{"861234567890127 1 false", "861234567890127 1 true", "861234567890135 2 false",
                          "861234567890135 3 false"}));
    // A unit that gives no identity is not written.
    SimProcess mute({"--window-ms", "600000"});
    const Cli none = runCli(QStringList(args).replaceInStrings(sim.link(), mute.link()));
    QCOMPARE(none.code, 4);
    QVERIFY2(none.out.contains(",write,no identity,"), none.out.constData());
    QCOMPARE(mute.received(), QByteArray("AT+CGSN\r\n"));
}

// A unit whose write stopped before its packet went out never held its
// number, which went back and reached the next unit: that unit, back, gets
// a number of its own, not that one again.
void TstRecords::reworkOnlyOfANumberThatReachedTheUnit()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=reached.example\n");
    const QString imei = "861234567890127";
    SimProcess stops({"--window-ms", "600000", "--imei", imei, "--silent-from", "2"});
    SimProcess next({"--window-ms", "600000", "--imei", "861234567890135"});
    SimProcess back({"--window-ms", "600000", "--imei", imei});
    auto run = [&](const SimProcess &sim) {
        return runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "--port", sim.link(), "--quiet", "write",
                       profile, "--number", "Q{n}", "--identity", "AT+CGSN"});
    };
    QCOMPARE(run(stops).code, 4);   // no reply
    QCOMPARE(stops.idsSent(), QStringList());
    QCOMPARE(run(next).code, 0);
    QCOMPARE(run(back).code, 0);
    QCOMPARE(next.idsSent(), QStringList{"Q1"});
    QCOMPARE(back.idsSent(), QStringList{"Q2"});
    QCOMPARE(m_pg->query("SELECT identity || ' ' || number || ' ' || number_fate || ' ' || rework FROM dtu_attempts"
                         " WHERE series = 'Q{n}' ORDER BY time").split('\n'),
             (QStringList{imei + " 1 returned false", "861234567890135 1 used false", imei + " 2 used false"}));
}

void TstRecords::historyFilters()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=history.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "350000000000006"});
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
    QVERIFY(rows({"--packet", "H1"}).at(0).contains(",350000000000006,"));
    QCOMPARE(rows({"--identity", "350000000000014"}).size(), 1);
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
    QTest::addColumn<QString>("newer");   // made first, as a newer version of the tool leaves it
    QTest::addColumn<QString>("said");
    QTest::newRow("no server there") << "postgresql://dtu@/factory?host=/nonexistent&port=5433" << "" << "cannot be used: ";
    QTest::newRow("a password in it") << "postgresql://dtu:secret@/factory?host=/nonexistent" << ""
                                      << "cannot be used: the URL holds a password";
    const QString newer = "cannot be used: the database holds records of a newer version of the tool (schema 3)";
    QTest::newRow("newer tables, their owner") << m_pg->url("newer_owner") << "newer_owner" << newer;
    QTest::newRow("newer tables, a station's role") << m_pg->url("newer_station", "dtu_station") << "newer_station"
                                                    << newer;
}

void TstRecords::databaseUnusableAtStart()
{
    QFETCH(QString, url);
    QFETCH(QString, newer);
    QFETCH(QString, said);
    if (!newer.isEmpty()) {
        QVERIFY(m_pg->createDatabase(newer));
        QCOMPARE(m_pg->psql({"-c", "CREATE TABLE dtu_schema (version integer NOT NULL); INSERT INTO dtu_schema VALUES (3);"
                                   " GRANT SELECT ON dtu_schema TO dtu_station"},
                            newer).code,
                 0);
    }
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=none.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--db", url, "--port", sim.link(), "write", profile, "--number", "N{n}"});
    QCOMPARE(c.code, 2);
    QVERIFY2(c.err.startsWith("dtu-cli: the database ") && c.err.contains(said.toUtf8()), c.err.constData());
    QVERIFY(!c.err.contains("secret"));
    QCOMPARE(sim.received(), QByteArray());
    if (!newer.isEmpty())   // nothing made in it
        QCOMPARE(m_pg->psql({"-c", "SELECT string_agg(tablename, ' ') FROM pg_tables WHERE tablename LIKE 'dtu%'"}, newer).out,
                 QStringLiteral("dtu_schema"));
}

// The window on a database: its units are numbered from the series and
// recorded with its station's name and their identity, Bench -> Records
// shows them; a database that cannot be used at the start stops the bench.
void TstRecords::windowUsesTheDatabase()
{
    SimProcess sim({"--imei", "867000000000044"});
    const QByteArray bench = "PowerUp=2\r\nNumbering=1\r\nPattern=G{n}\r\nIdentityQuery=AT+CGSN\r\nStation=window\r\n"
                             "Database=" + m_pg->url().toUtf8() + "\r\n";
    {
        AppFixture app({{"program.ini", iniWithPort(sim.link(), false, "[Bench]\r\n" + bench)}});
        sim.restart();
        QVERIFY(app.waitForInfo("lang_Info_Verified", 30000));
        QCOMPARE(sim.idsSent(), QStringList{"G1"});
        // The status line says where the numbers come from, and how a unit is known.
        const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
        QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().contains("next: G2 (database " + DbRecords::describe(m_pg->url()) + ")")
                                      && status->fullText().contains("identity: AT+CGSN"),
                                  qPrintable(status->fullText()), 30000);
        // From the spool into the database, a moment after the unit.
        QTRY_COMPARE_WITH_TIMEOUT(m_pg->query("SELECT station || ' ' || identity || ' ' || number FROM dtu_attempts WHERE series = 'G{n}'"),
                                  QStringLiteral("window 867000000000044 1"), 30000);
        QStringList packets;
        ModalWatcher look([&](QWidget *w) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d)
                return;
            if (auto *table = d->findChild<QTableView *>("tbl_Records")) {
                d->findChild<QLineEdit *>("edt_Filter2")->setText("867000000000044");
                d->findChild<QPushButton *>("btn_RecordsRefresh")->click();
                // Asked on the records' thread: the table fills when they answer.
                const auto *said = d->findChild<QLabel *>("lbl_RecordsSaid");
                QTRY_VERIFY_WITH_TIMEOUT(said->text() == GetText("lang_Rec_One"), 30000);
                for (int i = 0; i < table->model()->rowCount(); ++i)
                    packets << table->model()->index(i, 5).data().toString();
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
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().startsWith("stopped: The database postgresql://dtu@/nonexistent/f cannot be used: "),
                              qPrintable(status->fullText()), 30000);
    other.restart();
    QTRY_VERIFY_WITH_TIMEOUT(app.info().filter("cannot be reached").size() == 1, 30000);
    QVERIFY(!other.received().contains("AT+CSTT"));
}

// Bench -> Records over more records than a page: pages back and forth,
// failures only and tinted, the list row, results in the window's language,
// Export only with rows, and an export of every record found.
void TstRecords::recordsWindowPages()
{
    QTemporaryDir dir;
    {
        DbRecords tables(m_pg->url(), "pages", dir.filePath("spool.jsonl"));
        QString why;
        QVERIFY2(tables.open(&why), qPrintable(why));
    }
    // 205 attempts of one station, every tenth failed, the newest first by time.
    m_pg->query("INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, number,"
                " list_name, list_row, version) SELECT gen_random_uuid(), now() - n * interval '1 minute', 'pages',"
                " 'ttyUSB0', 'write', CASE WHEN n % 10 = 0 THEN 'timeout' ELSE 'verified' END, n % 10 <> 0, true,"
                " 'P' || n, n, 'units.csv', n + 1, 'test' FROM generate_series(1, 205) n");
    QCOMPARE(m_pg->query("SELECT count(*) FROM dtu_attempts WHERE station = 'pages'"), QStringLiteral("205"));
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", false, "[Bench]\r\nDatabase=" + m_pg->url().toUtf8() + "\r\n")}});
    QStringList seen;
    const bool looked = lookAtRecords(app, [&](QDialog *d) {
        const QAbstractItemModel *table = d->findChild<QTableView *>("tbl_Records")->model();
        const auto cell = [table](int row, int column, int role = Qt::DisplayRole) {
            return table->index(row, column).data(role);
        };
        const auto *said = d->findChild<QLabel *>("lbl_RecordsSaid");
        auto *older = d->findChild<QPushButton *>("btn_RecordsOlder");
        auto *newer = d->findChild<QPushButton *>("btn_RecordsNewer");
        auto *exportButton = d->findChild<QPushButton *>("btn_RecordsExport");
        d->findChild<QLineEdit *>("edt_Filter3")->setText("pages");
        d->findChild<QPushButton *>("btn_RecordsRefresh")->click();
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Range").arg(1).arg(200), 30000);
        seen << cell(0, 5).toString() << cell(199, 5).toString();
        QCOMPARE(cell(0, 3).toString(), GetText("lang_Result_Pass"));
        QCOMPARE(cell(0, 7).toString(), QStringLiteral("units.csv:2"));
        QCOMPARE(cell(9, 3).toString(), GetText("lang_Result_Fail"));
        QVERIFY(cell(9, 0, Qt::BackgroundRole) != cell(0, 0, Qt::BackgroundRole));
        QVERIFY(!newer->isEnabled() && older->isEnabled() && exportButton->isEnabled());
        older->click();
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Range").arg(201).arg(205), 30000);
        seen << cell(0, 5).toString();
        QVERIFY(newer->isEnabled() && !older->isEnabled());
        newer->click();
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Range").arg(1).arg(200), 30000);
        // A box the export shows is a failure said: taken down, kept, and reported.
        FileAnswers save(dir.path());
        save.name = "all.csv";
        {
            // Every record of the filter, not the page in sight, in pages of 7.
            const PageSize pages(7);
            exportButton->click();
            QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Exported").arg(205).arg(dir.filePath("all.csv")), 30000);
            // Cancelled as it starts: no file, no temporary one, and said so.
            save.name = "cancelled.csv";
            exportButton->click();
            QProgressDialog *progress = nullptr;
            for (QProgressDialog *p : d->findChildren<QProgressDialog *>("dlg_RecordsExport"))
                progress = p->isVisible() ? p : progress;
            QVERIFY(progress);
            progress->findChild<QPushButton *>()->click();
            QCOMPARE(said->text(), GetText("lang_Rec_ExportCancelled"));
            // The export after it is whole: the cancelled one's pages went nowhere.
            save.name = "again.csv";
            exportButton->click();
            QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Exported").arg(205).arg(dir.filePath("again.csv")), 30000);
        }
        // Failures only: the twenty that failed.
        d->findChild<QCheckBox *>("chk_RecordsFailures")->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Range").arg(1).arg(20), 30000);
        for (int i = 0; i < table->rowCount(); ++i)
            QCOMPARE(cell(i, 3).toString(), GetText("lang_Result_Fail"));
        // Every failure exported, the page's and beyond.
        save.name = "failures.csv";
        exportButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("failures.csv")) || !save.boxes.isEmpty(), 30000);
        QVERIFY2(save.boxes.isEmpty(), qPrintable(save.boxes.join('\n')));
        // Nothing found: nothing to export.
        d->findChild<QLineEdit *>("edt_Filter3")->setText("no such station");
        d->findChild<QPushButton *>("btn_RecordsRefresh")->click();
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_None"), 30000);
        QVERIFY(!exportButton->isEnabled());
    });
    QVERIFY(looked);
    QCOMPARE(seen, (QStringList{"P1", "P200", "P201"}));
    QFile csv(dir.filePath("failures.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().trimmed().split('\n').size(), 21);   // a header and twenty failures
    // The export holds what history gives for the filter, byte for byte.
    const Cli all = runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "history", "--station", "pages"});
    QCOMPARE(all.code, 0);
    QCOMPARE(all.out.count('\n'), 206);
    for (const char *name : {"all.csv", "again.csv"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), all.out);
    }
    QVERIFY(!QFile::exists(dir.filePath("cancelled.csv")));
    QCOMPARE(QDir(dir.path()).entryList({"*.csv*"}, QDir::Files),
             (QStringList{"again.csv", "all.csv", "failures.csv"}));
    m_pg->query("DELETE FROM dtu_attempts WHERE station = 'pages'");
}

// An export that does not fit keeps the CSV that was there, leaves no part
// of itself, and says so; with room again the same export is whole. Also on
// a disk that takes every write and runs out only when they are synced.
void TstRecords::exportOntoAFullDisk_data()
{
    QTest::addColumn<bool>("atSync");
    QTest::newRow("full at its write") << false;
    QTest::newRow("full at its sync") << true;
}

void TstRecords::exportOntoAFullDisk()
{
    QFETCH(bool, atSync);
    SmallDisk disk(64, atSync ? SmallDisk::Full::AtSync : SmallDisk::Full::AtWrite);
    if (!disk.ok() && (atSync || ::geteuid() != 0))
        QSKIP(qPrintable(disk.whyNot()));
    QVERIFY2(disk.ok(), qPrintable(disk.whyNot()));
    QTemporaryDir dir;
    {
        DbRecords tables(m_pg->url(), "full", dir.filePath("spool.jsonl"));
        QString why;
        QVERIFY2(tables.open(&why), qPrintable(why));
    }
    const QString station = atSync ? "full-sync" : "full-write";
    m_pg->query("INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, number,"
                " version) SELECT gen_random_uuid(), now() - n * interval '1 minute', '" + station + "', 'ttyUSB0',"
                " 'write', 'verified', true, true, 'F' || n, n, 'test' FROM generate_series(1, 205) n");
    const QString path = disk.filePath("all.csv");
    const QByteArray old = "an export of yesterday\n";
    writeFile(path, old);
    QVERIFY(disk.fill());
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", false, "[Bench]\r\nDatabase=" + m_pg->url().toUtf8() + "\r\n")}});
    FileAnswers save(disk.path());
    save.name = "all.csv";
    QString failed, exported;
    QByteArray kept;
    QStringList left;
    const bool looked = lookAtRecords(app, [&](QDialog *d) {
        const auto *said = d->findChild<QLabel *>("lbl_RecordsSaid");
        d->findChild<QLineEdit *>("edt_Filter3")->setText(station);
        d->findChild<QPushButton *>("btn_RecordsRefresh")->click();
        QTRY_COMPARE_WITH_TIMEOUT(said->text(), GetText("lang_Rec_Range").arg(1).arg(200), 30000);
        const PageSize pages(50);
        auto *exportButton = d->findChild<QPushButton *>("btn_RecordsExport");
        exportButton->click();
        const QString found = said->text();
        QTRY_VERIFY_WITH_TIMEOUT(said->text() != found, 30000);
        failed = said->text();
        kept = readFile(path);
        left = disk.names();
        disk.makeRoom();
        exportButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(said->text() != failed, 30000);
        exported = said->text();
    });
    QVERIFY(looked);
    QCOMPARE(failed, GetText("lang_Rec_ExportFailed").arg(path));
    QCOMPARE(save.boxes.size(), 1);
    QVERIFY2(save.boxes[0].startsWith(GetText("lang_Bench_InfoNotSaved") + path + ": ")
                 && save.boxes[0].size() > 2 * path.size(),
             qPrintable(save.boxes[0]));
    QCOMPARE(kept, old);
    QCOMPARE(left, QStringList{"all.csv"});
    QCOMPARE(exported, GetText("lang_Rec_Exported").arg(205).arg(path));
    const Cli all = runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "history", "--station", station});
    QCOMPARE(all.code, 0);
    QCOMPARE(readFile(path), all.out);
    QCOMPARE(disk.names(), QStringList{"all.csv"});
    m_pg->query("DELETE FROM dtu_attempts WHERE station = '" + station + "'");
}

// history over many pages gives what one look-up gives: every record once,
// in order, also where records share a time (pairs here) and the moment they
// were recorded (one INSERT), in CSV and JSON lines, filtered or not.
void TstRecords::historyInPages()
{
    QVERIFY(m_pg->createDatabase("paged"));
    QTemporaryDir dir;
    const QString url = m_pg->url("paged");
    QCOMPARE(runCli({"--config-dir", dir.path(), "db", "init", url}).code, 0);
    QCOMPARE(m_pg->psql({"-c", "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id,"
                               " identity, number, version) SELECT gen_random_uuid(), now() - (n / 2) * interval '1 second',"
                               " 'st' || n % 3, 'ttyUSB0', 'write', 'verified', true, true, 'P' || n, 'I' || n, n, 'test'"
                               " FROM generate_series(1, 50) n"}, "paged").code, 0);
    const QStringList history{"--config-dir", dir.path(), "--db", url, "history"};
    const QList<QStringList> filters{{}, {"--jsonl"}, {"--station", "st1"}, {"--station", "st2", "--jsonl"}};
    for (const QStringList &filter : filters) {
        const Cli whole = runCli(history + filter);
        QCOMPARE(whole.code, 0);
        Cli paged;
        {
            const PageSize pages(7);
            paged = runCli(history + filter);
        }
        QCOMPARE(paged.code, 0);
        QCOMPARE(paged.out, whole.out);
        // Every record once.
        QList<QByteArray> lines = whole.out.split('\n');
        lines.removeAll(QByteArray());
        const int records = filter.contains("--station") ? 17 : 50;
        QCOMPARE(lines.size(), records + (filter.contains("--jsonl") ? 0 : 1));
        QCOMPARE(QSet<QByteArray>(lines.cbegin(), lines.cend()).size(), lines.size());
    }
    // Newest first, the pairs of one time both there.
    const QList<QByteArray> newest = runCli(history).out.split('\n');
    QVERIFY(newest.at(1).contains(",P1,") || newest.at(1).contains(",P0,"));
    QVERIFY(newest.at(50).contains(",P50,"));
}

// Every filter of history and Records... read from an index, also on a
// page after the first; tables made before the indexes still answer, and
// db init (as the owner) adds the indexes without touching the records.
void TstRecords::filtersFromIndexes()
{
    QVERIFY(m_pg->createDatabase("indexed"));
    QTemporaryDir dir;
    const QString url = m_pg->url("indexed");
    auto sql = [this](const QString &q) {
        const PgServer::Psql r = m_pg->psql({"-c", q}, "indexed");
        [&] { QVERIFY2(r.code == 0, qPrintable(r.err)); }();
        return r.out;
    };
    QCOMPARE(runCli({"--config-dir", dir.path(), "db", "init", url}).code, 0);
    // Tables of this schema as they were before the indexes that follow the
    // ones they had.
    const QStringList before{"dtu_attempts_latest", "dtu_attempts_number_alone", "dtu_attempts_station",
                             "dtu_attempts_failures", "dtu_attempts_list_row"};
    sql("DROP INDEX " + before.join(", "));
    sql("INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, identity, series,"
        " number, list_name, list_row, version) SELECT gen_random_uuid(), now() - n * interval '1 minute',"
        " 'line-' || n % 20, 'ttyUSB0', 'write', CASE WHEN n % 50 = 0 THEN 'timeout' ELSE 'verified' END, n % 50 <> 0,"
        " true, 'P' || n, 'I' || n, 'S{n}', n % 10000, 'units.csv', n, 'test' FROM generate_series(1, 40000) n");
    sql("GRANT SELECT ON dtu_schema TO dtu_station; GRANT SELECT, INSERT, UPDATE ON dtu_series, dtu_list_rows TO"
        " dtu_station; GRANT SELECT, INSERT ON dtu_attempts TO dtu_station");
    // The stations' role reads them as they are.
    const QStringList lookUp{"--config-dir", dir.path(), "--db", m_pg->url("indexed", "dtu_station"), "history",
                             "--number", "1234"};
    const Cli slow = runCli(lookUp);
    QCOMPARE(slow.code, 0);
    QCOMPARE(slow.out.count('\n'), 5);   // numbers 1234 of four rounds and the header

    const Cli init = runCli({"--config-dir", dir.path(), "db", "init", url});
    QCOMPARE(init.code, 0);
    QVERIFY2(init.out.endsWith("/indexed: made the indexes " + before.join(", ").toUtf8() + " (schema 2)\n"),
             init.out.constData());
    QCOMPARE(sql("SELECT count(*) FROM pg_index WHERE indisvalid AND indexrelid::regclass::text = ANY ('{"
                 + before.join(",") + "}')"), QString::number(before.size()));
    QVERIFY(runCli({"--config-dir", dir.path(), "db", "init", url}).out.endsWith("/indexed: the tables are there and current (schema 2): nothing to do\n"));
    QCOMPARE(runCli(lookUp).out, slow.out);
    sql("ANALYZE dtu_attempts");

    // Each filter read through the index made for it (a full scan of
    // another index would read every record too).
    struct Case {
        const char *name;
        HistoryFilter filter;
        const char *through;   // on a line of the plan that reads an index
    };
    HistoryFilter number, packet, identity, station, since, failures, all;
    number.number = "1234";
    packet.packet = "P777";
    identity.identity = "I4242";
    station.station = "line-7";
    since.since = QDateTime::currentDateTime().addSecs(-3 * 3600);
    failures.failuresOnly = true;
    const QList<Case> cases{{"every record", all, "dtu_attempts_latest"},
                            {"number", number, "dtu_attempts_number_alone"},
                            {"packet", packet, "dtu_attempts_unit_id"},
                            {"identity", identity, "dtu_attempts_identity"},
                            {"station", station, "dtu_attempts_station"},
                            {"since", since, "\"time\" >= '"},
                            {"failures", failures, "dtu_attempts_failures"}};
    const QString key = sql("SELECT time || '|' || recorded || '|' || id FROM dtu_attempts ORDER BY time DESC LIMIT 1 OFFSET 500");
    for (const Case &c : cases) {
        for (const QString &after : {QString(), key}) {
            QStringList params;
            const QString query = DbRecords::historyQuery(c.filter, after, 1000, &params);
            QStringList literals;
            for (const QString &p : params)
                literals << "'" + QString(p).replace("'", "''") + "'";
            const QString plan = sql("BEGIN; PREPARE q AS " + query + "; EXPLAIN EXECUTE q"
                                     + (literals.isEmpty() ? QString() : "(" + literals.join(", ") + ")") + "; ROLLBACK");
            bool indexed = false;
            for (const QString &line : plan.split('\n'))
                indexed = indexed || (line.contains("Index") && line.contains(c.through));
            QVERIFY2(indexed && !plan.contains("Seq Scan on dtu_attempts"),
                     qPrintable(QString(c.name) + (after.isEmpty() ? "" : ", a later page") + ":\n" + plan));
        }
    }
    // A list's row, as a factory's systems look it up.
    const QString plan = sql("EXPLAIN SELECT * FROM dtu_attempts WHERE list_name = 'units.csv' AND list_row = 17");
    QVERIFY2(!plan.contains("Seq Scan"), qPrintable(plan));
}

// A unit back for re-work keeps its number and is counted as re-work in
// the shift's summary.
void TstRecords::reworkCounted()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=counted.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "359000000000007"});
    LoopRun run({"--config-dir", dir.path(), "--db", m_pg->url(), "--port", sim.link(), "--loop", "--wait-banner",
                 "--jsonl", "write", profile, "--number", "K{n}", "--identity", "AT+CGSN"});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    sim.restart();
    QVERIFY(run.waitForUnits(1));
    sim.restart();   // the same unit again
    QVERIFY(run.waitForUnits(2));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QCOMPARE(run.units().at(1).value("rework").toBool(), true);
    QCOMPARE(sim.idsSent(), (QStringList{"K1", "K1"}));
    QVERIFY2(run.err().contains("total: passed 2, failed 0, yield 100.0%, re-work 1"), run.err().constData());
}

// Any text a unit gives is stored so that it comes back as it was: a zero
// character never reaches the database, and text without the escape's
// characters is stored as it is (a factory's systems read it).
void TstRecords::dbTextKeepsAnyText_data()
{
    QTest::addColumn<QString>("text");
    const QChar nul(0), symbol(0x2400), escape(0xFDD0);
    QTest::newRow("plain") << QStringLiteral("LOGIN:0001 861234567890123");
    QTest::newRow("empty") << QString("");
    QTest::newRow("zero inside") << QString("AB") + nul + "CD";
    QTest::newRow("zeros only") << QString(3, nul);
    QTest::newRow("its symbol") << QString("A") + symbol;
    QTest::newRow("its escape") << QString(escape) + "x";
    QTest::newRow("escape before zero") << QString(escape) + nul;
    QTest::newRow("escape before symbol") << QString(escape) + symbol;
    QTest::newRow("symbol before escape") << QString(symbol) + escape + escape + nul + symbol;
    QTest::newRow("bytes of a unit") << deviceText(QByteArray("\x00\xff\x80\xe2\x90\x80\xef\xb7\x90", 9));
}

void TstRecords::dbTextKeepsAnyText()
{
    QFETCH(QString, text);
    const QString stored = toDbText(text);
    QVERIFY(!stored.contains(QChar(0)));
    QCOMPARE(fromDbText(stored), text);
    if (!text.contains(QChar(0)) && !text.contains(QChar(0x2400)) && !text.contains(QChar(0xFDD0)))
        QCOMPARE(stored, text);
}

namespace {
// What a database's tables are, as lines: columns, keys and checks, indexes, version.
const char *const kTablesAre =
    "SELECT table_name || ' ' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' || coalesce(column_default, '')"
    " FROM information_schema.columns WHERE table_schema = current_schema() AND table_name LIKE 'dtu%'"
    " UNION ALL SELECT conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid) FROM pg_constraint"
    " WHERE connamespace = current_schema()::regnamespace"
    " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema()"
    " UNION ALL SELECT 'version ' || version FROM dtu_schema ORDER BY 1";
} // namespace

// The tables are made only by a role that may: a station's role stops with
// what to do; dtu-cli db init as the owner makes them once; docs/schema.sql
// makes the same tables.
void TstRecords::tablesByTheOwnerOnly()
{
    QVERIFY(m_pg->createDatabase("bytool"));
    QVERIFY(m_pg->createDatabase("byfile"));
    QTemporaryDir dir;
    const QStringList cfg{"--config-dir", dir.path()};
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=owner.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const QByteArray what = "the tables dtu_schema, dtu_series, dtu_attempts, dtu_list_rows, dtu_stations, dtu_live are missing and the role "
                            "dtu_station may not make them: run dtu-cli db init URL as the tables' owner, or give the "
                            "administrator docs/schema.sql\n";
    const Cli station = runCli(cfg + QStringList{"--db", m_pg->url("bytool", "dtu_station"), "--port", sim.link(),
                                                 "write", profile, "--number", "O{n}"});
    QCOMPARE(station.code, 2);
    QVERIFY2(station.err.endsWith(what), station.err.constData());
    QCOMPARE(sim.received(), QByteArray());
    const Cli refused = runCli(cfg + QStringList{"db", "init", m_pg->url("bytool", "dtu_station")});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.endsWith(what), refused.err.constData());
    QCOMPARE(m_pg->psql({"-c", "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'dtu%'"}, "bytool").out, QStringLiteral("0"));

    const Cli made = runCli(cfg + QStringList{"db", "init", m_pg->url("bytool")});
    QCOMPARE(made.code, 0);
    QVERIFY2(made.out.endsWith("/bytool: made the tables dtu_schema, dtu_series, dtu_attempts, dtu_list_rows, dtu_stations, dtu_live (schema 2)\n"),
             made.out.constData());
    const Cli again = runCli(cfg + QStringList{"--db", m_pg->url("bytool"), "db", "init"});
    QCOMPARE(again.code, 0);
    QVERIFY2(again.out.endsWith("/bytool: the tables are there and current (schema 2): nothing to do\n"), again.out.constData());

    const PgServer::Psql loaded = m_pg->psql({"-f", DTU_SCHEMA_SQL}, "byfile");
    QVERIFY2(loaded.code == 0 && loaded.out.isEmpty(), qPrintable(loaded.err + loaded.out));
    const QString byTool = m_pg->psql({"-c", kTablesAre}, "bytool").out;
    QVERIFY(byTool.contains("dtu_attempts unit_id text NO"));
    QCOMPARE(m_pg->psql({"-c", kTablesAre}, "byfile").out.split('\n'), byTool.split('\n'));
}

// A station whose role may only read, insert and update (the README's
// GRANTs) on tables an administrator made from docs/schema.sql: a shift with
// numbers and identities, its history; it may not delete or change a record.
void TstRecords::stationRoleShift()
{
    QVERIFY(m_pg->createDatabase("shift"));
    QCOMPARE(m_pg->psql({"-f", DTU_SCHEMA_SQL}, "shift").code, 0);
    QTemporaryDir dir;
    const QString url = m_pg->url("shift", "dtu_station");
    const QStringList history{"--config-dir", dir.path(), "--db", url, "history", "--jsonl"};
    // Without the README's GRANTs the role is told what it lacks, before
    // anything is done.
    const Cli bare = runCli(history);
    QCOMPARE(bare.code, 2);
    QVERIFY2(bare.err.contains("the role dtu_station lacks SELECT ON dtu_schema; SELECT, INSERT, UPDATE ON dtu_series;"),
             bare.err.constData());
    QCOMPARE(m_pg->psql({"-c", "GRANT SELECT ON dtu_schema TO dtu_station"}, "shift").code, 0);
    const Cli some = runCli(history);
    QCOMPARE(some.code, 2);
    QVERIFY2(some.err.contains("the role dtu_station lacks SELECT, INSERT, UPDATE ON dtu_series; SELECT, INSERT ON "
                               "dtu_attempts; SELECT, INSERT, UPDATE ON dtu_list_rows: "),
             some.err.constData());
    QCOMPARE(m_pg->psql({"-c", "GRANT SELECT ON dtu_schema TO dtu_station;"
                               " GRANT SELECT, INSERT, UPDATE ON dtu_series, dtu_list_rows TO dtu_station;"
                               " GRANT SELECT, INSERT ON dtu_attempts TO dtu_station;"},
                        "shift")
                 .code,
             0);

    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=granted.example\n");
    SimProcess a({"--window-ms", "600000", "--imei", "861000000000008"});
    SimProcess b({"--window-ms", "600000", "--imei", "861000000000107"});
    LoopRun run({"--config-dir", dir.path(), "--db", url, "--station", "granted", "--port", a.link(), "--port",
                 b.link(), "--loop", "--wait-banner", "--jsonl", "write", profile, "--number", "R{n:3}", "--identity",
                 "AT+CGSN"});
    QVERIFY2(run.waitForErr("waiting for power-ups", 2), run.err().constData());
    a.restart();
    b.restart();
    QVERIFY2(run.waitForUnits(2), run.err().constData());
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QStringList ids;
    for (const QJsonObject &u : run.units()) {
        QVERIFY2(u.value("passed").toBool(), qPrintable(u.value("result").toString()));
        ids << u.value("id").toString();
    }
    QStringList sent = a.idsSent() + b.idsSent();
    sent.sort();
    QCOMPARE(sent, (QStringList{"R001", "R002"}));
    const Cli looked = runCli(history);
    QCOMPARE(looked.code, 0);
    QStringList found, identities;
    for (const QByteArray &line : looked.out.trimmed().split('\n')) {
        found << QJsonDocument::fromJson(line).object().value("id").toString();
        identities << QJsonDocument::fromJson(line).object().value("identity").toString();
    }
    ids.sort();
    found.sort();
    identities.sort();
    QCOMPARE(found, ids);
    QCOMPARE(identities, (QStringList{"861000000000008", "861000000000107"}));
    for (const char *sql : {"DELETE FROM dtu_attempts", "UPDATE dtu_attempts SET result = 'ok'", "TRUNCATE dtu_attempts",
                            "DELETE FROM dtu_series", "DROP TABLE dtu_attempts"}) {
        const PgServer::Psql denied = m_pg->psql({"-c", sql}, "shift", "dtu_station");
        QVERIFY2(denied.code != 0 && (denied.err.contains("permission denied") || denied.err.contains("must be owner")),
                 qPrintable(QString(sql) + ": " + denied.err));
    }
    QCOMPARE(m_pg->psql({"-c", "SELECT count(*) FROM dtu_attempts"}, "shift").out, QStringLiteral("2"));
}

// An attempt that ends before its write is a row at once, whatever it
// lacks (no packet, no identity, no port), not a record held in the spool.
void TstRecords::earlyEndIsARow_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("result");
    QTest::newRow("no identity") << QStringList{"--port", "SIM", "write", "PROFILE", "--identity", "AT+CGSN"} << false
                                 << 4 << "no identity";
    QTest::newRow("no banner") << QStringList{"--port", "SIM", "--wait-banner", "--timeout", "1", "write", "PROFILE"}
                               << false << 4 << "no banner";
    QTest::newRow("port cannot be opened") << QStringList{"--port", "NOPORT", "write", "PROFILE", "--number", "E{n}"}
                                           << false << 3 << "port cannot be opened";
    QTest::newRow("interrupted") << QStringList{"--port", "SIM", "--wait-banner", "--timeout", "600", "write", "PROFILE"}
                                 << true << 130 << "interrupted";
}

void TstRecords::earlyEndIsARow()
{
    QFETCH(QStringList, args);
    QFETCH(bool, interrupt);
    QFETCH(int, code);
    QFETCH(QString, result);
    QTemporaryDir dir;
    SimProcess sim({"--window-ms", "600000"});
    const QString station = QStringLiteral("early-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    args.replaceInStrings(QRegularExpression("^SIM$"), sim.link());
    args.replaceInStrings(QRegularExpression("^NOPORT$"), dir.filePath("no-such-port"));
    args.replaceInStrings(QRegularExpression("^PROFILE$"), writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=early.example\n"));
    const Cli c = runCli(QStringList{"--config-dir", dir.path(), "--db", m_pg->url(), "--station", station} + args,
                         [&](QProcess &p, QByteArray &err) {
                             if (!interrupt)
                                 return;
                             if (!waitForErr(p, err, "waiting for the device's power-up banner"))
                                 return;
                             ::kill(pid_t(p.processId()), SIGINT);
                         });
    QCOMPARE(c.code, code);
    QVERIFY2(c.out.contains("," + result.toUtf8() + ","), c.out.constData());
    QCOMPARE(m_pg->query("SELECT result || '|' || unit_id || '|' || coalesce(identity, '-') FROM dtu_attempts"
                         " WHERE station = '" + station + "'"),
             result + "||-");
    QVERIFY(!QFile::exists(dir.filePath("records-spool.jsonl")));
}

// Records of every shape, through the records' own insert: each is a row at
// once, and the history gives it back as it was, zero characters included;
// a look-up by a packet that holds one finds it.
void TstRecords::recordKeptAsItWas_data()
{
    QTest::addColumn<QJsonObject>("record");
    const QChar nul(0);
    auto base = [](const QString &result) {
        BenchRecord r;
        r.id = newAttemptId();
        r.when = QDateTime::currentDateTimeUtc();
        r.result = result;
        return r;
    };
    BenchRecord r = base("port cannot be opened");
    QTest::newRow("nothing but its result") << recordJson(r);
    r = base("no banner");
    r.station = "line-1";
    r.port = "COM1 (/dev/ttyUSB0)";
    r.action = "write";
    r.unit = true;
    r.seconds = 60;
    QTest::newRow("ended before the write") << recordJson(r);
    r = base("not verified");
    r.station = QString("line") + nul + "2";
    r.port = "/dev/ttyUSB1";
    r.action = "write";
    r.unitId = QString("AB") + nul + "CD";
    r.identity = QString("8612") + nul;
    r.failedStep = "verify";
    r.differenceList = {{QString("DevID") + nul, QString("AB") + nul + "CD", QString("AB") + nul + nul}};
    r.differences = "DevID: ... (words)";
    QTest::newRow("zero characters") << recordJson(r);
    r = base("incomplete");
    r.action = "read";
    r.unitId = QString(QChar(0x2400)) + QChar(0xFDD0) + nul;
    r.differences = QString("APN") + nul + " Str";
    QTest::newRow("a note, and the escape's own characters") << recordJson(r);
    r = base("verified");
    r.station = "line-3";
    r.port = "COM2";
    r.action = "write";
    r.unit = true;
    r.unitId = "S000042";
    r.identity = "861234567890123";
    r.number = 42;
    r.series = "S{n:6}";
    r.numberFate = "used";
    r.rework = true;
    r.seconds = 12.345;
    r.speedFound = 9600;
    r.profilePath = "/bench/unit.ini";
    r.profileSha256 = QString(64, 'a');
    r.valuesSha256 = QString(64, 'b');
    r.listName = "units.csv";
    r.listRow = 3;
    QTest::newRow("every field") << recordJson(r);
}

void TstRecords::recordKeptAsItWas()
{
    QFETCH(QJsonObject, record);
    QTemporaryDir dir;
    DbRecords db(m_pg->url(), "test", dir.filePath("records-spool.jsonl"));
    QString why;
    QVERIFY2(db.open(&why), qPrintable(why));
    const BenchRecord r = recordFromJson(record);
    // Kept on disk first, and handed from there to the database.
    QVERIFY2(db.record(r, &why), qPrintable(why));
    QVERIFY(QFile::exists(dir.filePath("records-spool.jsonl")));
    QVERIFY2(db.deliver(&why), qPrintable(why));
    QVERIFY(!QFile::exists(dir.filePath("records-spool.jsonl")));
    HistoryFilter f;
    f.packet = r.unitId;
    QList<BenchRecord> rows;
    QVERIFY2(db.history(f, &rows, &why), qPrintable(why));
    const auto it = std::find_if(rows.cbegin(), rows.cend(), [&](const BenchRecord &b) { return b.id == r.id; });
    QVERIFY(it != rows.cend());
    if (!r.unitId.isEmpty())
        QCOMPARE(rows.size(), 1);
    QCOMPARE(recordJson(*it), record);
}

// A unit whose packet reads back with a zero byte: its attempt is a row at
// once, and the history gives its difference back byte for byte.
void TstRecords::zeroByteFromAUnit()
{
    QTemporaryDir dir;
    // The unit keeps the last byte of the packet changed: 0x01 becomes 0x00.
    SimProcess sim({"--window-ms", "600000", "--misstore", "DevID"});
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\r\nDevID=AB\x01\r\nDevIDHex=0\r\n");
    const Cli written = runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "--station", "zero", "--port",
                                sim.link(), "--quiet", "write", profile, "--verify", "--jsonl"});
    QCOMPARE(written.code, 6);
    const QJsonObject unit = QJsonDocument::fromJson(written.out).object();
    const QJsonArray expected{QJsonObject{{"field", "DevID"}, {"written", QString("AB") + QChar(1)},
                                          {"read_back", QString("AB") + QChar(0)}}};
    QCOMPARE(unit.value("differences").toArray(), expected);
    QVERIFY(!QFile::exists(dir.filePath("records-spool.jsonl")));
    const Cli looked = runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "history", "--station", "zero", "--jsonl"});
    QCOMPARE(looked.code, 0);
    QCOMPARE(QJsonDocument::fromJson(looked.out).object(), unit);
}

// A spooled record that the database refuses is set aside beside the spool,
// as it was, and said once; the records behind it go in.
void TstRecords::refusedSpoolLineSetAside_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("reason");
    BenchRecord r;
    r.id = "not-a-uuid";
    r.when = QDateTime::currentDateTimeUtc();
    r.station = "spool";
    r.result = "ok";
    // Neither reaches the database: the spool's reader sees they are no records.
    QTest::newRow("an id that is no UUID") << QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact)
                                           << "not a record";
    r.id = newAttemptId();
    QJsonObject o = recordJson(r);
    o.insert("time", "yesterday");
    QTest::newRow("a time that is no time") << QJsonDocument(o).toJson(QJsonDocument::Compact)
                                            << "not a record";
    QTest::newRow("a line that is no record") << QByteArray("{\"id\": \"12") << "not a record";
}

void TstRecords::refusedSpoolLineSetAside()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QStringList good;
    QByteArray spool;
    for (int i = 0; i < 2; ++i) {
        BenchRecord r;
        r.id = newAttemptId();
        r.when = QDateTime::currentDateTimeUtc();
        r.station = "spool";
        r.result = "verified";
        good << r.id;
        spool += QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact) + '\n';
        if (i == 0)
            spool += bad + '\n';
    }
    writeFile(dir.filePath("records-spool.jsonl"), spool);
    const Cli c = runCli({"--config-dir", dir.path(), "--db", m_pg->url(), "history"});
    QCOMPARE(c.code, 0);
    const QString aside = dir.filePath("records-spool.jsonl.refused");
    QCOMPARE(c.err.count('\n'), 1);
    QVERIFY2(c.err.startsWith("dtu-cli: The database refused 1 record(s) of the spool: set aside in " + aside.toUtf8()
                              + ": " + reason.toUtf8()),
             c.err.constData());
    QCOMPARE(readFile(aside), bad + '\n');
    QVERIFY(!QFile::exists(dir.filePath("records-spool.jsonl")));
    for (const QString &id : good)
        QCOMPARE(m_pg->query("SELECT count(*) FROM dtu_attempts WHERE id = '" + id + "'"), QStringLiteral("1"));
}

// A process that stops between a record's insert and the spool's rewrite
// leaves in the spool a record that the database holds: the next drain
// takes it for delivered (one row, nothing set aside).
void TstRecords::spooledAgainIsOneRow()
{
    QTemporaryDir dir;
    const QString spool = dir.filePath("records-spool.jsonl");
    DbRecords db(m_pg->url(), "again", spool);
    QString why;
    QVERIFY2(db.open(&why), qPrintable(why));
    BenchRecord r;
    r.id = newAttemptId();
    r.when = QDateTime::currentDateTimeUtc();
    r.station = "again";
    r.action = "write";
    r.result = "verified";
    QVERIFY2(db.record(r, &why), qPrintable(why));
    const QByteArray line = readFile(spool);
    QVERIFY(line.contains(r.id.toUtf8()));
    QVERIFY2(db.deliver(&why), qPrintable(why));
    writeFile(spool, line);   // the spool as the stop left it
    QVERIFY2(db.deliver(&why), qPrintable(why));
    QVERIFY(!QFile::exists(spool));
    QCOMPARE(readFile(spool + ".refused"), QByteArray());
    QCOMPARE(m_pg->query("SELECT count(*) FROM dtu_attempts WHERE id = '" + r.id + "'"), QStringLiteral("1"));
}

// No output of dtu-cli ever holds a password given in a URL, whether libpq
// can read the URL or not: a station's run, history, db init.
void TstRecords::noPasswordShown_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("secret");
    const QStringList hunter{"hunter2"}, both{"hunter2", "zebra9"};
    QTest::newRow("URI") << "postgresql://dtu:hunter2@/factory?host=/nonexistent" << hunter;
    QTest::newRow("URI, an option libpq cannot read") << "postgresql://dtu:hunter2@/factory?host=/nonexistent&bogus=1" << hunter;
    QTest::newRow("URI, in the query") << "postgresql:///factory?user=dtu&password=hunter2&host=/nonexistent" << hunter;
    QTest::newRow("URI, in the query, an option libpq cannot read") << "postgresql:///factory?password=hunter2&bogus=1" << hunter;
    QTest::newRow("URI, a bad escape in it") << "postgresql://dtu:hunter2%zzebra9@/factory" << both;
    QTest::newRow("URI, a '/' in it") << "postgresql://dtu:hunter2/zebra9@/factory" << both;
    QTest::newRow("URI, an '@' in it") << "postgresql://dtu:hunter2@zebra9@/factory" << both;
    QTest::newRow("key=value") << "host=/nonexistent dbname=factory password=hunter2" << hunter;
    QTest::newRow("key=value, an option libpq cannot read") << "host=/nonexistent password=hunter2 bogus=1" << hunter;
    QTest::newRow("key=value, quoted") << "host=/nonexistent password='hunter2 zebra9' dbname=factory" << both;
    QTest::newRow("key=value, a blank unquoted") << "host=/nonexistent password=hunter2 zebra9 dbname=factory" << both;
    QTest::newRow("key=value, a quote left open") << "host=/nonexistent password='hunter2 zebra9" << both;
    QTest::newRow("key=value, sslpassword") << "host=/nonexistent dbname=factory sslpassword=hunter2" << hunter;
}

void TstRecords::noPasswordShown()
{
    QFETCH(QString, url);
    QFETCH(QStringList, secret);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=secret.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const QStringList cfg{"--config-dir", dir.path()};
    for (const QStringList &args : {cfg + QStringList{"--db", url, "--port", sim.link(), "--jsonl", "write", profile,
                                                     "--number", "P{n}", "--log", dir.filePath("bench.csv")},
                                    cfg + QStringList{"--db", url, "history"}, cfg + QStringList{"db", "init", url},
                                    cfg + QStringList{"--db", url, "label", "--number", "1", "--label-pdf", "50x30mm",
                                                      "--label-command", "cat"}}) {
        const Cli c = runCli(args);
        QCOMPARE(c.code, 2);
        QVERIFY2(c.err.contains("the URL holds a password"), c.err.constData());
        for (const QString &s : secret)
            QVERIFY2(!c.out.contains(s.toUtf8()) && !c.err.contains(s.toUtf8()), c.err.constData());
    }
    QCOMPARE(sim.received(), QByteArray());
    for (const QString &file : QDir(dir.path()).entryList(QDir::Files))
        for (const QString &s : secret)
            QVERIFY2(!readFile(dir.filePath(file)).contains(s.toUtf8()), qPrintable(file));
}

// A password written into program.ini by hand: the window says the URL is
// refused without showing it, and does not write it back.
void TstRecords::windowKeepsNoPassword()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link(), false,
                                                "[Bench]\r\nPowerUp=2\r\nDatabase=host=/nonexistent password='hunter2 "
                                                "zebra9' dbname=factory\r\n")}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().contains("the URL holds a password"), qPrintable(status->fullText()), 30000);
    app.main()->close();
    const QString all = status->fullText() + status->toolTip() + app.info().join('\n') + app.read("program.ini");
    QVERIFY(app.read("program.ini").contains("Database=host=/nonexistent dbname=factory"));
    for (const char *s : {"hunter2", "zebra9"})
        QVERIFY2(!all.contains(s), qPrintable(all));
}

// Bench -> Database... on a database without tables: with a role that may
// make them, the window asks and makes them on a yes; on a no it keeps the
// dialog open with the reason and makes nothing.
void TstRecords::windowMakesTablesWhenAsked()
{
    QVERIFY(m_pg->createDatabase("window"));
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SimProcess sim;
        AppFixture app({{"program.ini", iniWithPort(sim.link(), false, "[Bench]\r\nPowerUp=2\r\n")}});
        BoxCatcher boxes;
        boxes.answer = answer;
        int shown = 0;
        ModalWatcher dialog([&](QWidget *w) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d || d->objectName() != QLatin1String("dlg_Database"))
                return;
            if (shown++ > 0) {
                d->reject();   // still open after a no
                return;
            }
            d->findChild<QLineEdit *>("edt_DatabaseUrl")->setText(m_pg->url("window"));
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        app.main()->benchUi().menu()->findChild<QAction *>("N_Database")->trigger();
        QVERIFY2(boxes.boxes.size() >= 1, qPrintable(boxes.boxes.join('\n') + app.info().join('\n')));
        QVERIFY2(boxes.boxes.at(0).startsWith("QuestionBox: The tables dtu_schema, dtu_series, dtu_attempts, "
                                              "dtu_list_rows, dtu_stations, dtu_live are missing in the database postgresql://dtu@"),
                 qPrintable(boxes.boxes.at(0)));
        const QString tables = m_pg->psql({"-c", "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'dtu%'"}, "window").out;
        if (answer == QMessageBox::No) {
            QCOMPARE(shown, 2);
            QCOMPARE(tables, QStringLiteral("0"));
            QVERIFY2(boxes.boxes.size() == 2 && boxes.boxes.at(1).contains("may not make them") == false
                         && boxes.boxes.at(1).contains("are missing"),
                     qPrintable(boxes.boxes.join('\n')));
            QVERIFY(!app.read("program.ini").contains("Database="));
        } else {
            QCOMPARE(shown, 1);
            QCOMPARE(tables, QStringLiteral("6"));
            QVERIFY2(app.info().filter("made the tables dtu_schema, dtu_series, dtu_attempts, dtu_list_rows").size() == 1,
                     qPrintable(app.info().join('\n')));
            QVERIFY(app.read("program.ini").contains("Database=" + m_pg->url("window").toUtf8()));
        }
    }
}

// A spool that a crash cut or a person edited: each record in it is handed
// over once, in order; a line that is no record (cut, or without an
// attempt's id) is set aside as it was and holds no later record back.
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
    QString aside;
    QVERIFY(Spool(path).drain(
        [&](const BenchRecord &r, QString *) {
            delivered << r.id;
            return Spool::Delivery::Delivered;
        },
        &aside, nullptr));
    QCOMPARE(delivered, (QStringList{made.at(0).id, made.at(1).id}));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readFile(path + ".refused"), noId + cut + '\n');
    QVERIFY2(aside.contains(path + ".refused"), qPrintable(aside));
}

QTEST_MAIN(TstRecords)
#include "tst_records.moc"
