/*
 * Builds the working parts of a bench from its set-up, keeping no state of its own: results go
 * back as return values or into the caller's BenchOptions. Records come first, and are connected
 * in a separate call so that this can run on another thread. Labels go in two steps, loadLabels()
 * filling the options and checkLabels() then testing them, so the unit list must already be in the
 * options by the second.
 */
#include "BenchOpen.h"
#include "DbRecords.h"
#include "Label.h"
#include "LocalRecords.h"
#include "Paths.h"
#include "Station.h"

#include <QFile>
#include <QFileInfo>

namespace BenchOpen {

std::unique_ptr<Records> records(const BenchSetup &setup, std::function<void(const QString &)> notice)
{
    // Local records have nothing to set aside for a database, so notice is dropped on this path.
    if (!setup.usesDatabase())
        return std::make_unique<LocalRecords>(fileBesideProgram(QStringLiteral("program.ini")));
    auto db = std::make_unique<DbRecords>(setup.database, setup.station,
                                          fileBesideProgram(QStringLiteral("records-spool.jsonl")));
    // Set before the object is handed out, so it is in place by the time connectDatabase() opens
    // the database.
    db->setNotice(std::move(notice));
    return db;
}

bool connectDatabase(Records &records, QString *why)
{
    // The cast gives null for records of another kind, which then count as connected.
    auto *db = dynamic_cast<DbRecords *>(&records);
    return !db || db->open(why);
}

std::shared_ptr<UnitList> list(const QString &path, const DeviceSettings &base, QList<UnitListFault> *faults)
{
    return std::make_shared<UnitList>(readUnitListFile(QFileInfo(path).absoluteFilePath(), base, faults));
}

ListCheck checkListNow(RecordsClient &records, const UnitList &list)
{
    ListCheck c;
    const QList<ListRow> rows = listRows(list);
    // ok, left and why mean something only when answered is true; it tells a missing reply from a
    // refused list.
    c.answered = records.wait([&](Records &r) { c.ok = r.checkList(list.path, rows, &c.left, &c.why); });
    return c;
}

void checkListLater(RecordsClient &records, const UnitList &list, QObject *context,
                    std::function<void(bool ok, int left, const QString &why)> done)
{
    records.checkList(list.path, listRows(list), context, std::move(done));
}

bool loadLabels(const LabelChoice &c, BenchOptions *o, QString *why)
{
    // Cleared first, so options used before keep no label from an earlier choice.
    o->labelCommand.clear();
    o->labelTemplate.clear();
    o->labelPdf = QSizeF();
    if (c.command.isEmpty())
        return true;
    QString problem;
    bool ok = true;
    if (!c.pdfSize.isEmpty()) {
        // A size wins over a template path when both are given. Drawing is asked about only once
        // the size parses, so problem holds the first failure.
        ok = parseLabelSize(c.pdfSize, &o->labelPdf, &problem) && canDrawPdfLabels(&problem);
    } else {
        QFile f(c.templatePath);
        ok = f.open(QIODevice::ReadOnly);
        if (ok)
            o->labelTemplate = f.readAll();
        else
            problem = f.errorString();
    }
    if (!ok) {
        if (why)
            *why = problem;
        // The size may have parsed before drawing was refused, so it is reset to the invalid
        // QSizeF that checkLabels() reads as no PDF label.
        o->labelPdf = QSizeF();
        o->labelTemplate.clear();
        return false;
    }
    // Set last: an empty command means no labels, so a failed load never leaves one behind.
    o->labelCommand = c.command;
    return true;
}

bool checkLabels(const BenchOptions &o, QString *why)
{
    if (o.labelCommand.isEmpty() || o.labelPdf.isValid())
        return true;
    return checkLabelTemplate(o.labelTemplate, o.list ? o.list->columns : QStringList(), why);
}

std::vector<std::unique_ptr<Fixture>> fixtures(const QStringList &ports, const FixtureLine &line,
                                               const QHash<QString, QString> &portMap, const FixtureJob &job,
                                               RecordsClient *records, Station *station)
{
    std::vector<std::unique_ptr<Fixture>> out;
    for (const QString &port : ports) {
        out.push_back(std::make_unique<Fixture>(port, line, portMap, job, records));
        // The vector owns the fixture and the station gets a bare pointer, which stays good when
        // the vector grows because each fixture has its own allocation.
        station->add(out.back().get());
    }
    return out;
}

} // namespace BenchOpen
