// A deployment from a unit list, and a label for every unit that passes.
#include "CliRun.h"
#include "LoopRun.h"
#include "PgServer.h"
#include "SimProcess.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The hosts of link 1 the device was sent, in order.
QStringList hostsSent(const SimProcess &sim)
{
    QStringList out;
    for (const QByteArray &line : sim.received().split('\n'))
        if (line.startsWith("AT+CIPSCONT=1,"))
            out << QString::fromUtf8(line.split(',').at(2)).remove('"');
    return out;
}

// Rows that name their own host: the host sent tells which row a unit took.
const QByteArray kHosts = "DevID,IP1\nROW-1,one.example\nROW-2,two.example\nROW-3,three.example\n";

const QByteArray kList = "Identity;DevID;IP1;Port1\n"
                         ";SITE-{n:3};alpha.example;5001\n"
                         ";SITE-{n:3};beta.example;5002\n"
                         ";FIXED-7;gamma.example;5003\n"
                         ";SITE-{n:3};delta.example;5004\n";
} // namespace

class TstLists : public QObject
{
    Q_OBJECT
private slots:
    void shiftThroughAList();
    void twoProcessesNeverShareARow_data();
    void twoProcessesNeverShareARow();
    void rowThatNeverLeftGoesBack();
    void takeWaitsForTheListsLock();
    void reworkedUnitGetsItsRowBack_data();
    void reworkedUnitGetsItsRowBack();
    void oldUsedFileIsRead();
    void editedListRefused_data();
    void editedListRefused();
    void listsOfOneNameKeptApart();
    void rowsOfAnOlderSchemaKept();
    void numberingKeepsItsSeries();
    void identityRowsMatched();
    void badListsRefused_data();
    void badListsRefused();
    void labelForEachPassedUnit();
    void pdfLabelHoldsThePacket();
    void failedLabelLeavesTheUnitPassed();
};

// Two fixtures take the rows in order, each once; the row names itself in
// the JSON lines and the log; a list used up ends the loop with 7.
void TstLists::shiftThroughAList()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\nenable2=1\n");
    const QString list = writeFile(dir.filePath("units.csv"), kList);
    const QString log = dir.filePath("bench.csv");
    SimProcess a({"--window-ms", "600000"}), b({"--window-ms", "600000"});
    LoopRun run({"--config-dir", dir.path(), "--port", a.link(), "--port", b.link(), "--loop", "--wait-banner", "--jsonl",
                 "write", profile, "--verify", "--list", list, "--log", log});
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    for (int round = 1; round <= 2; ++round) {
        a.restart();
        QVERIFY(run.waitForUnits(2 * round - 1));
        b.restart();
        QVERIFY(run.waitForUnits(2 * round));
    }
    a.restart();   // no row left for it
    QCOMPARE(run.finish(), 7);
    QStringList hosts = hostsSent(a) + hostsSent(b);
    hosts.sort();
    QCOMPARE(hosts, (QStringList{"alpha.example", "beta.example", "delta.example", "gamma.example"}));
    QVERIFY(a.received().contains("AT+CIPSCONT=2,\"TCP\",\"base.example\""));   // the profile under the rows
    QStringList ids = a.idsSent() + b.idsSent();
    ids.sort();
    QCOMPARE(ids, (QStringList{"FIXED-7", "SITE-001", "SITE-002", "SITE-003"}));
    QSet<int> rows;
    for (const QJsonObject &u : run.units().mid(0, 4)) {
        QCOMPARE(u.value("result").toString(), QStringLiteral("verified"));
        QCOMPARE(u.value("list").toString(), QStringLiteral("units.csv"));
        rows.insert(u.value("row").toInt());
    }
    QCOMPARE(rows, (QSet<int>{2, 3, 4, 5}));
    QCOMPARE(run.units().last().value("result").toString(), QStringLiteral("no row left"));
    QVERIFY(readFile(log).contains(",units.csv:5\r\n"));
    // The next run finds the list used up before it touches a unit.
    const Cli again = runCli({"--config-dir", dir.path(), "--port", a.link(), "write", profile, "--list", list});
    QCOMPARE(again.code, 7);
    QCOMPARE(again.err, "dtu-cli: no unit is left in the list " + list.toUtf8() + "\n");
}

// Two processes on one settings folder, or on one database: no row twice.
void TstLists::twoProcessesNeverShareARow_data()
{
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("ownFolders");   // each process a settings folder of its own
    QTest::newRow("one settings folder") << false << false;
    QTest::newRow("two settings folders") << false << true;
    QTest::newRow("one database") << true << true;
}

void TstLists::twoProcessesNeverShareARow()
{
    QFETCH(bool, database);
    QFETCH(bool, ownFolders);
    std::unique_ptr<PgServer> pg;
    if (database) {
        pg = std::make_unique<PgServer>();
        QVERIFY(pg->ok());
    }
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    QByteArray many = "DevID,IP1\n";
    for (int i = 1; i <= 12; ++i)
        many += "ROW-" + QByteArray::number(i) + ",host" + QByteArray::number(i) + ".example\n";
    const QString list = writeFile(dir.filePath("many.csv"), many);
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < 4; ++i)
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"}));
    std::vector<std::unique_ptr<LoopRun>> runs;
    for (int r = 0; r < 2; ++r) {
        QStringList args{"--config-dir", ownFolders ? dir.filePath(QString::number(r)) : dir.path(), "--port",
                         sims.at(2 * r)->link(), "--port", sims.at(2 * r + 1)->link(), "--loop", "--wait-banner",
                         "--jsonl", "write", profile, "--list", list};
        if (database)
            args << "--db" << pg->url();
        QDir().mkpath(args.at(1));
        runs.push_back(std::make_unique<LoopRun>(args));
    }
    for (auto &run : runs)
        QVERIFY(run->waitForErr("waiting for power-ups", 2));
    for (int round = 1; round <= 3; ++round) {
        for (auto &s : sims)
            s->restart();
        for (auto &run : runs)
            QVERIFY(run->waitForUnits(2 * round));
    }
    for (auto &run : runs) {
        run->signal(SIGINT);
        QCOMPARE(run->finish(), 130);
    }
    QStringList ids;
    for (auto &s : sims)
        ids += s->idsSent();
    QCOMPARE(ids.size(), 12);
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 12);
}

// A row taken for a unit that never got its values (no number left for its
// pattern) goes back: the next unit takes it.
void TstLists::rowThatNeverLeftGoesBack()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString list = writeFile(dir.filePath("units.csv"), kList);
    SimProcess sim({"--window-ms", "600000"});
    const QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--list", list};
    const Cli none = runCli(args + QStringList{"--number", "SITE-{n:3}", "--next", "5", "--last", "4"});
    QCOMPARE(none.code, 7);
    QCOMPARE(sim.received(), QByteArray());
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(hostsSent(sim), QStringList{"alpha.example"});
    QCOMPARE(sim.idsSent(), QStringList{"SITE-005"});
}

namespace {
// The hash a row is known by among the rows taken: its cells by their columns.
QByteArray rowHash(const QStringList &columns, const QStringList &cells)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (int c = 0; c < columns.size(); ++c)
        h.addData((columns.at(c) + '=' + cells.at(c) + '\x1f').toUtf8());
    return h.result().toHex().left(32);
}

std::unique_ptr<PgServer> serverIf(bool database)
{
    return database ? std::make_unique<PgServer>() : nullptr;
}
} // namespace

// Rows are taken under the list's own lock, whatever settings folder a
// program uses. A lock that another program holds is waited for a few
// seconds, then the reason names it; no unit is written meanwhile.
void TstLists::takeWaitsForTheListsLock()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    const QString list = writeFile(dir.filePath("units.csv"), kHosts);
    const QString lockFile = list + ".lock";
    const QByteArray held = "another program holds " + list.toUtf8() + " and did not let go of it in time";
    QDir().mkpath(dir.filePath("bench"));
    SimProcess sim({"--window-ms", "600000"});
    const QStringList args{"--config-dir", dir.filePath("bench"), "--port", sim.link(), "write", profile, "--list", list};
    auto lock = [&] {
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -1;
    };

    // Held when a unit takes its row.
    LoopRun run(QStringList{"--loop", "--wait-banner", "--jsonl"} + args);
    QVERIFY(run.waitForErr("waiting for power-ups"));
    int fd = lock();
    QVERIFY(fd >= 0);
    sim.restart();
    QVERIFY(run.waitForUnits(1));
    QCOMPARE(run.units().at(0).value("result").toString(), QStringLiteral("list not kept"));
    QCOMPARE(run.finish(), 2);
    ::close(fd);
    QVERIFY2(run.err().contains(held), run.err().constData());
    QCOMPARE(sim.idsSent(), QStringList());

    // Held when the list is checked at the start.
    fd = lock();
    QVERIFY(fd >= 0);
    const Cli refused = runCli(args);
    ::close(fd);
    QCOMPARE(refused.code, 2);
    QCOMPARE(refused.err, "dtu-cli: the list " + list.toUtf8() + " cannot be used: " + held + "\n");

    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(hostsSent(sim), QStringList{"one.example"});
}

// A unit back for re-work (the identity of a unit done before) takes the
// row it took then, also when it ends before its values go out (the row
// stays its own); the next unit takes the next row.
void TstLists::reworkedUnitGetsItsRowBack_data()
{
    QTest::addColumn<bool>("database");
    QTest::newRow("beside the list") << false;
    QTest::newRow("database") << true;
}

void TstLists::reworkedUnitGetsItsRowBack()
{
    QFETCH(bool, database);
    const auto pg = serverIf(database);
    QVERIFY(!pg || pg->ok());
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    // No packet in the rows: with numbering on, each unit takes a number.
    const QString list = writeFile(dir.filePath("units.csv"), "IP1\none.example\ntwo.example\nthree.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "350000000000006"});
    QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile,
                     "--list", list, "--identity", "AT+CGSN"};
    if (pg)
        args << "--db" << pg->url();
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args + QStringList{"--number", "N{n}", "--next", "5", "--last", "4"}).code, 7);
    sim.command("restart new");
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(hostsSent(sim), (QStringList{"one.example", "one.example", "two.example", "two.example"}));
}

// The rows taken as the tool kept them before (the whole file written anew
// at each take) are read: taken rows stay taken, and each one's unit gets
// it back. New takes are added after them.
void TstLists::oldUsedFileIsRead()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    const QString list = writeFile(dir.filePath("units.csv"), kHosts + "ROW-4,four.example\n");
    const QStringList columns{"DevID", "IP1"};
    const QByteArray old = "2\t" + rowHash(columns, {"ROW-1", "one.example"}) + "\t350000000000006\t2026-01-05T08:00:00Z\n"
                           "3\t" + rowHash(columns, {"ROW-2", "two.example"}) + "\t350000000000998\t2026-01-05T08:01:00Z\n";
    writeFile(list + ".used", old);
    SimProcess sim({"--window-ms", "600000", "--imei", "350000000000006"});
    const QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile,
                           "--list", list, "--identity", "AT+CGSN"};
    QCOMPARE(runCli(args).code, 0);
    for (int unit = 0; unit < 2; ++unit) {
        sim.command("restart new");
        QCOMPARE(runCli(args).code, 0);
    }
    sim.command("restart new");
    QCOMPARE(runCli(args).code, 7);
    QCOMPARE(hostsSent(sim), (QStringList{"one.example", "three.example", "four.example"}));
    QVERIFY(readFile(list + ".used").startsWith(old));
}

// A list whose taken rows hold other values now is refused with the line,
// and so is one that lost a column (even one those rows left empty: it is
// not the list they were taken from); one that changed only rows nobody
// took, and gained rows, goes on. A database takes a list that lost a
// column for another list of the same name (it holds none of the rows
// taken), so that case is the local records' alone.
void TstLists::editedListRefused_data()
{
    QTest::addColumn<bool>("database");
    QTest::addColumn<QByteArray>("edited");
    const QByteArray value = "DevID,Port1,IP1\nROW-1,,uno.example\nROW-2,,two.example\nROW-3,,three.example\n";
    const QByteArray column = "DevID,IP1\nROW-1,one.example\nROW-2,two.example\nROW-3,three.example\n";
    QTest::newRow("a value, beside the list") << false << value;
    QTest::newRow("a value, database") << true << value;
    QTest::newRow("a column gone") << false << column;
}

void TstLists::editedListRefused()
{
    QFETCH(bool, database);
    QFETCH(QByteArray, edited);
    const auto pg = serverIf(database);
    QVERIFY(!pg || pg->ok());
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    const QString list = writeFile(dir.filePath("units.csv"),
                                   "DevID,Port1,IP1\nROW-1,,one.example\nROW-2,,two.example\nROW-3,,three.example\n");
    SimProcess sim({"--window-ms", "600000"});
    QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--list", list};
    if (pg)
        args << "--db" << pg->url();
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 0);
    writeFile(list, edited);
    const Cli refused = runCli(args);
    QCOMPARE(refused.code, 2);
    QCOMPARE(refused.err, "dtu-cli: the list " + list.toUtf8()
                              + " cannot be used: the list was edited since its rows were taken (line 2); keep it as it "
                                "was, or give it a new name\n");
    writeFile(list, "DevID,Port1,IP1\nROW-1,,one.example\nROW-2,,two.example\nROW-3,,tres.example\nROW-4,,four.example\n");
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 7);
    QCOMPARE(hostsSent(sim), (QStringList{"one.example", "two.example", "tres.example", "four.example"}));
}

// In a database, a list is known by what it holds: two lists of one file
// name (two customers' units.csv) each give all their rows.
void TstLists::listsOfOneNameKeptApart()
{
    PgServer pg;
    QVERIFY(pg.ok());
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a"));
    QDir().mkpath(dir.filePath("b"));
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    const QString a = writeFile(dir.filePath("a/units.csv"), "DevID,IP1\nA-1,a1.example\nA-2,a2.example\n");
    const QString b = writeFile(dir.filePath("b/units.csv"), "DevID,IP1\nB-1,b1.example\nB-2,b2.example\nB-3,b3.example\n");
    SimProcess sim({"--window-ms", "600000"});
    auto run = [&](const QString &list) {
        return runCli({"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "--db", pg.url(), "write", profile,
                       "--list", list}).code;
    };
    for (const QString &list : {a, b, a, b})
        QCOMPARE(run(list), 0);
    QCOMPARE(run(a), 7);
    QCOMPARE(run(b), 0);
    QCOMPARE(hostsSent(sim), (QStringList{"a1.example", "b1.example", "a2.example", "b2.example", "b3.example"}));
}

// The numbering writes the packet: every unit's number comes from its series,
// also when a row's other value has a pattern of its own (one series in the
// database, never a packet twice).
// A database whose tables an earlier version made (its list rows kept by
// the list's file name): made current by the tables' owner, the rows taken
// then stay taken, and the list goes on with the next row.
void TstLists::rowsOfAnOlderSchemaKept()
{
    PgServer pg;
    QVERIFY(pg.ok());
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\n");
    const QString list = writeFile(dir.filePath("units.csv"), kHosts);
    SimProcess sim({"--window-ms", "600000"});
    // The hash a row of this list is kept with, as this version takes it.
    const QStringList take{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--list", list};
    QCOMPARE(runCli(take + QStringList{"--db", pg.url()}).code, 0);
    const QString hash = pg.query("SELECT row_hash FROM dtu_list_rows WHERE line = 2");
    QVERIFY(!hash.isEmpty());
    // The earlier tables, with that row taken.
    QVERIFY(pg.createDatabase("older"));
    const QString older =
        "CREATE TABLE dtu_schema (version integer NOT NULL); INSERT INTO dtu_schema VALUES (1);"
        "CREATE TABLE dtu_series (pattern text PRIMARY KEY, next_number bigint NOT NULL CHECK (next_number >= 0),"
        " changed timestamptz NOT NULL DEFAULT now());"
        "CREATE TABLE dtu_attempts (id uuid PRIMARY KEY, time timestamptz NOT NULL, station text NOT NULL,"
        " port text NOT NULL, action text NOT NULL, result text NOT NULL, passed boolean NOT NULL, unit boolean NOT NULL,"
        " unit_id text NOT NULL, identity text, series text, number bigint, number_fate text,"
        " rework boolean NOT NULL DEFAULT false, seconds double precision, failed_step text,"
        " differences jsonb NOT NULL DEFAULT '[]', note text, speed_found integer, profile text, profile_sha256 text,"
        " values_sha256 text, list_name text, list_row integer, version text NOT NULL,"
        " recorded timestamptz NOT NULL DEFAULT now());"
        "CREATE TABLE dtu_list_rows (list_name text NOT NULL, line integer NOT NULL, row_hash text NOT NULL,"
        " identity text, taken timestamptz NOT NULL DEFAULT now(), station text NOT NULL,"
        " PRIMARY KEY (list_name, line));"
        "INSERT INTO dtu_list_rows (list_name, line, row_hash, station) VALUES ('units.csv', 2, '" + hash + "', 'old');";
    QCOMPARE(pg.psql({"-v", "ON_ERROR_STOP=1", "-c", older}, "older").code, 0);
    const Cli init = runCli({"--config-dir", dir.path(), "db", "init", pg.url("older")});
    QCOMPARE(init.code, 0);
    QVERIFY2(init.out.contains("brought the tables from schema 1 to 2"), init.out.constData());
    QCOMPARE(pg.psql({"-At", "-c", "SELECT version FROM dtu_schema"}, "older").out.trimmed(), QStringLiteral("2"));
    sim.restart();
    QCOMPARE(runCli(take + QStringList{"--db", pg.url("older")}).code, 0);
    QCOMPARE(hostsSent(sim), (QStringList{"one.example", "two.example"}));
    QCOMPARE(pg.psql({"-At", "-c", "SELECT line FROM dtu_list_rows WHERE NOT free ORDER BY line"}, "older").out.trimmed(),
             QStringLiteral("2\n3"));
}

void TstLists::numberingKeepsItsSeries()
{
    PgServer pg;
    QVERIFY(pg.ok());
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString list = writeFile(dir.filePath("units.csv"), "IP1\nh{n}.example\nplain.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "--db", pg.url(), "write",
                           profile, "--list", list, "--number", "LOGIN:{n:4}"};
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(runCli(args).code, 0);
    QCOMPARE(sim.idsSent(), (QStringList{"LOGIN:0001", "LOGIN:0002"}));
    QCOMPARE(hostsSent(sim), (QStringList{"h1.example", "plain.example"}));
}

// With an identity query, a unit takes the row of its identity; a unit the
// list does not name takes the next row that names no unit.
void TstLists::identityRowsMatched()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString list = writeFile(dir.filePath("named.csv"), "Identity,DevID,IP1\n"
                                                              "350000000000022,NAMED-9,nine.example\n"
                                                              ",FREE-1,free.example\n"
                                                              "350000000000006,NAMED-7,seven.example\n");
    SimProcess sim({"--window-ms", "600000", "--imei", "350000000000006"});
    // Numbering on: rows with a packet of their own take no number for it.
    const QStringList args{"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--list",
                           list, "--identity", "AT+CGSN", "--number", "N{n}"};
    QCOMPARE(runCli(args).code, 0);
    sim.command("restart new");   // 350000000000014: not in the list
    const Cli second = runCli(args);
    QCOMPARE(second.code, 0);
    QVERIFY2(second.out.endsWith("next number: 1\n"), second.out.constData());
    QCOMPARE(sim.idsSent(), (QStringList{"NAMED-7", "FREE-1"}));
    QCOMPARE(hostsSent(sim), (QStringList{"seven.example", "free.example"}));
}

// A list that holds anything the device would refuse is refused whole, with
// every fault's line and column, before any unit is touched.
void TstLists::badListsRefused_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("said");
    QTest::newRow("a port out of range") << QByteArray("DevID,Port1\nA,5001\nB,99999\n")
                                         << "BAD: line 3, column Port1: 99999 is out of range\n";
    QTest::newRow("an unknown column") << QByteArray("DevID,Speed\nA,1\n")
                                       << "BAD: line 1, column Speed: neither a profile key nor Identity\n";
    QTest::newRow("two faults") << QByteArray("DevID;BaudRate\nA;11\nB;-1\n")
                                << "BAD: line 2, column BaudRate: 11 is out of range\n"
                                   "BAD: line 3, column BaudRate: -1 is out of range\n";
}

void TstLists::badListsRefused()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString path = writeFile(dir.filePath("bad.csv"), list);
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--port", sim.link(), "write", profile, "--list", path});
    QCOMPARE(c.code, 2);
    QString expected;
    for (const QString &line : said.split('\n', Qt::SkipEmptyParts))
        expected += "dtu-cli: " + QString(line).replace("BAD", path) + "\n";
    QCOMPARE(QString::fromUtf8(c.err), expected);
    QCOMPARE(sim.received(), QByteArray());
}

// The print command gets the filled template of each unit that passed, and
// nothing for one that failed.
void TstLists::labelForEachPassedUnit()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString list = writeFile(dir.filePath("units.csv"), kList);
    const QString templ = writeFile(dir.filePath("label.txt"), "{number}|{packet}|{col:IP1}|{port}|{{x}}\n");
    const QString printed = dir.filePath("printed.txt");
    SimProcess good({"--window-ms", "600000"}), bad({"--window-ms", "600000", "--misstore", "DevID"});
    LoopRun run({"--config-dir", dir.path(), "--port", good.link(), "--port", bad.link(), "--loop", "--wait-banner",
                 "--jsonl", "write", profile, "--verify", "--list", list, "--label", templ, "--label-command",
                 "cat >> '" + printed + "'"});
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    good.restart();
    QVERIFY(run.waitForUnits(1));
    bad.restart();
    QVERIFY(run.waitForUnits(2));
    good.restart();
    QVERIFY(run.waitForUnits(3));
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    const QStringList ids = good.idsSent();
    QCOMPARE(ids.size(), 2);
    // The failed unit took the second row; the good ones the first and the
    // third (a fixed packet: no number).
    QCOMPARE(QString::fromUtf8(readFile(printed)),
             "1|" + ids.at(0) + "|alpha.example|" + good.link() + "|{x}\n" + "|" + ids.at(1) + "|gamma.example|"
                 + good.link() + "|{x}\n");
}

// A PDF label, rendered and read back: its QR code holds the registration packet.
void TstLists::pdfLabelHoldsThePacket()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nDevID=QR-PACKET-0042\n");
    const QString pdf = dir.filePath("label.pdf");
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--label-pdf",
                          "50x30mm", "--label-command", "cat > '" + pdf + "'"});
    QCOMPARE(c.code, 0);
    QProcess render;
    render.start("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, dir.filePath("label")});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    QProcess scan;
    scan.start("zbarimg", {"--raw", "-q", dir.filePath("label.png")});
    QVERIFY(scan.waitForFinished(60000));
    QCOMPARE(scan.readAllStandardOutput().trimmed(), QByteArray("QR-PACKET-0042"));
}

// A label that does not print leaves its unit passed; the failure is on
// record (its own attempt) with the command's reason; the label can be
// printed again from the log.
void TstLists::failedLabelLeavesTheUnitPassed()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP2=base.example\n");
    const QString templ = writeFile(dir.filePath("label.txt"), "{number} {packet}\n");
    const QString log = dir.filePath("bench.csv");
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--port", sim.link(), "--quiet", "write", profile, "--number",
                          "L{n}", "--label", templ, "--label-command", "echo paper jam >&2; exit 3", "--log", log});
    QCOMPARE(c.code, 0);
    QVERIFY2(c.out.startsWith(sim.link().toUtf8() + ",write,verified,L1,"), c.out.constData());
    const QByteArray lines = readFile(log);
    QVERIFY2(lines.contains(",write,verified,1,L1,"), lines.constData());
    QVERIFY2(lines.contains(",label,label failed,1,L1,exit status 3: paper jam,"), lines.constData());
    // Printed again, from the log.
    const QString again = dir.filePath("again.txt");
    const Cli reprint = runCli({"--config-dir", dir.path(), "label", "--number", "1", "--log", log, "--label", templ,
                                "--label-command", "cat > '" + again + "'"});
    QCOMPARE(reprint.code, 0);
    QCOMPARE(readFile(again), QByteArray("1 L1\n"));
    QCOMPARE(runCli({"--config-dir", dir.path(), "label", "--number", "2", "--log", log, "--label", templ,
                     "--label-command", "cat"}).code, 4);
}

QTEST_GUILESS_MAIN(TstLists)
#include "tst_lists.moc"
