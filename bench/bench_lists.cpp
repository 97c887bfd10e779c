// A unit list of 100,000 rows (ROWS): the time to read and check it, to arm
// a station on it (dtu-cli --loop until its fixture waits for power-ups),
// and what taking a row costs at the first rows and at the last, beside the
// list and in a database (a private server, started as the tests start one).
// A take is timed as the bench makes it: the list's rows as the records know
// them, without their Identity (no identity query), and the take itself.
// Fails when arming takes more than 5 s, or a take at the last rows costs
// more than 1.5x one at the first.
//   bench_lists [ROWS]
#include "Bench.h"
#include "DbRecords.h"
#include "LocalRecords.h"
#include "PgServer.h"
#include "ResidentMemory.h"
#include "SimProcess.h"
#include "UnitList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kTimed = 500;   // takes timed at each end of the list

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

QString writeList(const QString &path, int rows)
{
    QByteArray text = "Identity,DevID,IP1,Port1,APN Str\n";
    text.reserve(rows * 64);
    for (int i = 1; i <= rows; ++i)
        text += "SN" + QByteArray::number(700000 + i) + ",SITE-" + QByteArray::number(i).rightJustified(6, '0') + ",site"
                + QByteArray::number(i) + ".example.net," + QByteArray::number(5000 + i % 1000) + ",corp.apn\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// One take as the bench makes it: its time in ms (-1: no row), and of that
// the bench's own copy of the rows without their Identity.
struct Took {
    double ms = -1, copy = 0;
};

Took take(Records &records, const UnitList &list)
{
    QElapsedTimer t;
    t.start();
    QList<ListRow> rows = listRows(list);
    for (ListRow &r : rows)
        r.identity.clear();
    const double copy = t.nsecsElapsed() / 1e6;
    int line = 0;
    QString why;
    if (records.takeRow(list.path, rows, QString(), &line, &why) != Records::TakeRow::Ok) {
        std::printf("    take failed: %s\n", qPrintable(why));
        return {};
    }
    return {t.nsecsElapsed() / 1e6, copy};
}

// Takes at the first rows, the others marked taken by `fill`, takes at the
// last rows. False when the last cost more than 1.5x the first.
bool takes(const char *where, Records &first, const UnitList &list, const std::function<Records *()> &fill)
{
    QList<double> early, late, copies;
    for (int i = 0; i < kTimed; ++i) {
        const Took took = take(first, list);
        early << took.ms;
        copies << took.copy;
    }
    Records *again = fill();
    QElapsedTimer t;
    t.start();
    int left = 0;
    QString why;
    if (!again->checkList(list.path, listRows(list), &left, &why)) {
        std::printf("  %s: the list with its rows taken was refused: %s\n", where, qPrintable(why));
        return false;
    }
    const double check = t.nsecsElapsed() / 1e6;
    for (int i = 0; i < kTimed; ++i) {
        const Took took = take(*again, list);
        late << took.ms;
        copies << took.copy;
    }
    const bool ok = !early.contains(-1) && !late.contains(-1) && median(late) <= 1.5 * median(early);
    std::printf("  %s: a take at rows 1-%d %.3f ms, at the last %d rows %.3f ms (%.2fx; medians; the bench's copy of "
                "the rows %.3f ms of it); a station starting with %d rows taken checks the list in %.0f ms\n",
                where, kTimed, median(early), kTimed, median(late), median(late) / median(early), median(copies),
                int(list.rows.size()) - kTimed, check);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    if (rows <= 2 * kTimed) {
        std::printf("bench_lists: ROWS must be more than %d\n", 2 * kTimed);
        return 2;
    }
    QTemporaryDir dir;
    const QString path = writeList(dir.filePath("units.csv"), rows);
    const DeviceSettings base = DeviceSettings::factory(QStringLiteral("h.example"));
    bool ok = true;

    // Read and checked as Bench -> Unit list and dtu-cli --list do.
    const long before = residentKb();
    QElapsedTimer t;
    t.start();
    QList<UnitListFault> faults;
    const UnitList list = readUnitListFile(path, base, &faults);
    const double read = t.nsecsElapsed() / 1e6;
    const long after = residentKb();
    if (!faults.isEmpty()) {
        std::printf("bench_lists: FAIL (the list has faults: %s)\n", qPrintable(describe(faults.first())));
        return 1;
    }
    LocalRecords local(dir.filePath("a/program.ini"));
    t.start();
    int left = 0;
    QString why;
    local.checkList(path, listRows(list), &left, &why);
    const double check = t.nsecsElapsed() / 1e6;
    std::printf("%d rows (%.1f MB): read and checked in %.0f ms (%.1f MB of memory), the rows taken checked in %.0f ms\n",
                rows, QFileInfo(path).size() / 1048576.0, read, (after - before) / 1024.0, check);

    // A station armed on it: dtu-cli --loop from its start to "waiting for power-ups".
    {
        SimProcess sim({"--window-ms", "600000"});
        const QString profile = dir.filePath("unit.ini");
        QFile f(profile);
        f.open(QIODevice::WriteOnly);
        f.write("[DTU]\n");
        f.close();
        QList<double> arms;
        for (int run = 0; run < 3; ++run) {
            QProcess cli;
            t.start();
            cli.start(QStringLiteral(DTU_CLI_PATH), {"--config-dir", dir.filePath("a"), "--port", sim.link(), "--loop",
                                                     "--wait-banner", "write", profile, "--list", path});
            QByteArray err;
            // The line comes on standard error: wait on that channel, or each
            // wait would sit out its second and round the figure up.
            cli.setReadChannel(QProcess::StandardError);
            while (!err.contains("waiting for power-ups") && cli.state() != QProcess::NotRunning && t.elapsed() < 600000) {
                cli.waitForReadyRead(1000);
                err += cli.readAllStandardError();
            }
            arms << t.nsecsElapsed() / 1e6;
            const bool armed = err.contains("waiting for power-ups");
            cli.terminate();
            cli.waitForFinished();
            if (!armed) {
                std::printf("  dtu-cli did not arm: %s\n", err.constData());
                arms.last() = 1e9;
            }
        }
        const bool fast = median(arms) <= 5000 && read + check <= 5000;
        ok = ok && fast;
        std::printf("a station armed on it (dtu-cli --loop, median of 3): %.0f ms: %s (target 5 s)\n", median(arms),
                    fast ? "PASS" : "FAIL");
    }

    // Beside the list: the other rows taken by the lines the tool writes for them.
    {
        const QString copy = writeList(dir.filePath("beside.csv"), rows);
        UnitList beside = readUnitListFile(copy, base, &faults);
        LocalRecords first(dir.filePath("b/program.ini"));
        first.checkList(copy, listRows(beside), &left, &why);
        LocalRecords later(dir.filePath("c/program.ini"));
        const bool good = takes("beside the list", first, beside, [&]() -> Records * {
            QFile used(copy + ".used");
            used.open(QIODevice::Append);
            QByteArray lines;
            const QList<ListRow> known = listRows(beside);
            for (int i = kTimed; i < rows - kTimed; ++i)
                lines += QByteArray::number(known.at(i).line) + '\t' + known.at(i).hash.toLatin1() + "\t\t2026-12-14T08:00:00Z\n";
            used.write(lines);
            return &later;
        });
        ok = ok && good;
    }

    // In a database.
    {
        PgServer pg;
        if (!pg.ok()) {
            std::printf("  database: no server could be started\n");
            return 1;
        }
        const QString copy = writeList(dir.filePath("db.csv"), rows);
        UnitList inDb = readUnitListFile(copy, base, &faults);
        DbRecords first(pg.url(), QStringLiteral("bench-1"), dir.filePath("spool-1.jsonl"));
        DbRecords later(pg.url(), QStringLiteral("bench-2"), dir.filePath("spool-2.jsonl"));
        if (!first.open(&why) || !later.open(&why)) {
            std::printf("  database: %s\n", qPrintable(why));
            return 1;
        }
        first.checkList(copy, listRows(inDb), &left, &why);
        const bool good = takes("database", first, inDb, [&]() -> Records * {
            const QString key = pg.query(QStringLiteral("SELECT list_key FROM dtu_list_rows LIMIT 1"));
            QFile csv(dir.filePath("rows.csv"));
            csv.open(QIODevice::WriteOnly);
            const QList<ListRow> known = listRows(inDb);
            for (int i = kTimed; i < rows - kTimed; ++i)
                csv.write(key.toLatin1() + ",db.csv," + QByteArray::number(known.at(i).line) + ','
                          + known.at(i).hash.toLatin1() + ",bench-0\n");
            csv.close();
            pg.query(QStringLiteral("\\copy dtu_list_rows (list_key, list_name, line, row_hash, station) FROM '%1' "
                                    "WITH (FORMAT csv)").arg(csv.fileName()));
            return &later;
        });
        ok = ok && good;
    }
    std::printf("unit lists: %s (targets: armed within 5 s, a take at the last rows within 1.5x of one at the first)\n",
                ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
