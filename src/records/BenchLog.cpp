/*
 * Turns bench records into CSV in two shapes: the short lines of the running bench log and the
 * wider table for export. Both pass each cell through csvField, so quoting is decided in one
 * place. Appending builds the full text in memory and hands it to appendWhole in one call. Around
 * that, logRecord and logReady share the caller's list of records the log has not taken yet, which
 * is emptied only after an append succeeds.
 */
#include "BenchLog.h"
#include "Catalogue.h"
#include "SafeFile.h"

QString csvField(const QString &text)
{
    QString t = text;
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =1,2
    // becomes "'=1,2". A leading tab or carriage return is treated like a formula sign.
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0)))
        t.prepend(QLatin1Char('\''));
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n'))
        && !t.contains(QLatin1Char('\r')))
        return t;
    // Inner quotes are doubled before the outer pair is added; the other way round, the outer pair
    // would be doubled too.
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString numberCell(const BenchRecord &r)
{
    if (r.number < 0)
        return QString();
    const QString n = QString::number(r.number);
    // A fate of "used", or none, leaves the bare number; another one follows it, as in "7
    // returned".
    return r.numberFate.isEmpty() || r.numberFate == QLatin1String("used") ? n : n + QLatin1Char(' ') + r.numberFate;
}

namespace {
constexpr qint64 kLineRoom = 512;   // what a line usually takes, and then some

} // namespace

bool benchLogWritable(const QString &path, QString *error)
{
    return canAppend(path, kLineRoom, error);
}

QString benchLogLine(const BenchRecord &r)
{
    // Local time with its offset from UTC, so lines from several PCs sort.
    const QDateTime when = r.when.toOffsetFromUtc(r.when.offsetFromUtc());
    // The nine cells stand in the order of the header text in appendBenchLog, so a column added
    // here needs its name there.
    return QStringList{csvField(when.toString(Qt::ISODate)), csvField(r.port), csvField(r.action), csvField(r.result),
                       csvField(numberCell(r)), csvField(r.unitId), csvField(r.differences), csvField(r.identity),
                       csvField(r.listRow > 0 ? r.listName + QLatin1Char(':') + QString::number(r.listRow) : QString())}
        .join(QLatin1Char(','));
}

bool appendBenchLog(const QString &path, const BenchRecord &r, QString *error)
{
    return appendBenchLog(path, QList<BenchRecord>{r}, error);
}

bool appendBenchLog(const QString &path, const QList<BenchRecord> &records, QString *error)
{
    QString out;
    for (const BenchRecord &r : records)
        out += benchLogLine(r) + QLatin1String("\r\n");
    return appendWhole(path, out.toUtf8(), error,
                       "time,port,action,result,number,registration packet,differences,identity,row\r\n");
}

namespace {
bool sayLogFailed(const QString &path, QString *why)
{
    if (why)
        *why = GetText("lang_Info_LogFailed").arg(path, *why);
    return false;
}
} // namespace

bool logRecord(const QString &path, const BenchRecord &record, QList<BenchRecord> *unlogged, QString *why)
{
    if (path.isEmpty())
        return true;
    // The record joins the held ones before the append, so order is kept, and on failure it is
    // already held for the next call.
    unlogged->append(record);
    QString reason;
    if (!appendBenchLog(path, *unlogged, &reason))
        return sayLogFailed(path, why ? &(*why = reason) : nullptr);
    unlogged->clear();
    return true;
}

bool logReady(const QString &path, QList<BenchRecord> *unlogged, QString *why)
{
    if (path.isEmpty())
        return true;
    QString reason;
    if (!unlogged->isEmpty()) {
        if (!appendBenchLog(path, *unlogged, &reason))
            return sayLogFailed(path, why ? &(*why = reason) : nullptr);
        // Cleared only once the append has succeeded; otherwise the next call would write the same
        // lines again.
        unlogged->clear();
    }
    if (!benchLogWritable(path, &reason))
        return sayLogFailed(path, why ? &(*why = reason) : nullptr);
    return true;
}

QByteArray recordsCsv(const QList<BenchRecord> &records, bool header)
{
    QByteArray out = header ? QByteArray("time,station,port,action,result,number,number fate,registration packet,"
                                         "identity,rework,differences,seconds,row,id\r\n")
                            : QByteArray();
    for (const BenchRecord &r : records) {
        // These cells follow the header above one for one. Unlike the log, the time is in UTC with
        // milliseconds, and the number and its fate have a column each.
        const QStringList cells{r.when.toUTC().toString(Qt::ISODateWithMs), r.station, r.port, r.action, r.result,
                                r.number >= 0 ? QString::number(r.number) : QString(), r.numberFate, r.unitId,
                                r.identity, r.rework ? QStringLiteral("yes") : QString(), r.differences,
                                QString::number(r.seconds, 'f', 1),
                                r.listRow > 0 ? r.listName + QLatin1Char(':') + QString::number(r.listRow) : QString(), r.id};
        QStringList fields;
        for (const QString &c : cells)
            fields << csvField(c);
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}
