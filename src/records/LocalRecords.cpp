#include "LocalRecords.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "FileLock.h"
#include "SafeFile.h"

#include <QDateTime>
#include <QFile>

LocalRecords::LocalRecords(const QString &iniPath) : m_counter(iniPath) {}

Records::Take LocalRecords::takeNumber(const QString &, qint64 last, qint64 *n, QString *why)
{
    switch (m_counter.take(n, why, last)) {
    case UnitCounter::Take::Ok: return Take::Ok;
    case UnitCounter::Take::NoneLeft: return Take::NoneLeft;
    case UnitCounter::Take::NotSaved: break;
    }
    return Take::NotSaved;
}

bool LocalRecords::giveBack(const QString &, qint64 n)
{
    return m_counter.giveBack(n);
}

qint64 LocalRecords::nextNumber(const QString &)
{
    return m_counter.peek();
}

Records::Set LocalRecords::setNext(const QString &, qint64 next, bool rewind, QString *why, qint64 *current)
{
    switch (m_counter.set(next, rewind, why, current)) {
    case UnitCounter::Set::Ok: return Set::Ok;
    case UnitCounter::Set::Backwards: return Set::Backwards;
    case UnitCounter::Set::NotSaved: break;
    }
    return Set::NotSaved;
}

bool LocalRecords::canNumber(const QString &, QString *why)
{
    return m_counter.check(why);
}

// The log is the local record: a line it does not take is held, and
// written ahead of the next one.
bool LocalRecords::record(const BenchRecord &r, QString *why)
{
    return logRecord(m_logPath, r, &m_unlogged, why);
}

bool LocalRecords::canRecord(QString *why)
{
    return logReady(m_logPath, &m_unlogged, why);
}

bool LocalRecords::history(const HistoryFilter &, QList<BenchRecord> *, QString *why)
{
    if (why)
        *why = GetText("lang_Why_NoDatabase");
    return false;
}

namespace {
struct Taken {
    QString hash, identity, time;
};

QString usedPath(const QString &list)
{
    return list + QStringLiteral(".used");
}

// The rows taken, by line; false when the file is there but cannot be read.
bool readTaken(const QString &list, QMap<int, Taken> *taken, QString *why)
{
    QFile f(usedPath(list));
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = f.errorString();
        return false;
    }
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() >= 2 && cells.at(0).toInt() > 0)
            taken->insert(cells.at(0).toInt(), {QString::fromUtf8(cells.at(1)),
                                                cells.size() > 2 ? QString::fromUtf8(cells.at(2)) : QString(),
                                                cells.size() > 3 ? QString::fromUtf8(cells.at(3)) : QString()});
    }
    return true;
}

bool writeTaken(const QString &list, const QMap<int, Taken> &taken, QString *why)
{
    QByteArray out;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        out += QByteArray::number(it.key()) + '\t' + it.value().hash.toUtf8() + '\t' + it.value().identity.toUtf8() + '\t'
               + it.value().time.toUtf8() + '\n';
    return replaceFile(usedPath(list), out, why);
}

// A taken row that holds other values now: the list was edited.
QString listChanged(const QMap<int, Taken> &taken, const QList<ListRow> &rows)
{
    QHash<int, QString> hashes;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        hashes.insert(it.key(), it.value().hash);
    const int line = changedRow(hashes, rows);
    return line ? GetText("lang_Why_ListChanged").arg(line) : QString();
}
} // namespace

Records::TakeRow LocalRecords::takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity,
                                       int *line, QString *why)
{
    FileLock lock(m_counter.path());
    QMap<int, Taken> taken;
    if (!lock.held() || !readTaken(list, &taken, why)) {
        if (why && !lock.held())
            *why = lock.why();
        return TakeRow::NotSaved;
    }
    const QString changed = listChanged(taken, rows);
    if (!changed.isEmpty()) {
        if (why)
            *why = changed;
        return TakeRow::Changed;
    }
    QSet<int> used;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        used.insert(it.key());
    const int picked = pickRow(rows, used, identity);
    if (picked < 0)
        return TakeRow::NoneLeft;
    for (const ListRow &r : rows)
        if (r.line == picked)
            taken.insert(picked, {r.hash, identity.isEmpty() ? r.identity : identity,
                                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
    if (!writeTaken(list, taken, why))
        return TakeRow::NotSaved;
    *line = picked;
    return TakeRow::Ok;
}

void LocalRecords::giveBackRow(const QString &list, int line)
{
    FileLock lock(m_counter.path());
    QMap<int, Taken> taken;
    if (lock.held() && readTaken(list, &taken, nullptr) && taken.remove(line))
        writeTaken(list, taken, nullptr);
}

bool LocalRecords::checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why)
{
    FileLock lock(m_counter.path());
    QMap<int, Taken> taken;
    if (!readTaken(list, &taken, why))
        return false;
    const QString changed = listChanged(taken, rows);
    if (!changed.isEmpty()) {
        if (why)
            *why = changed;
        return false;
    }
    if (rowsLeft) {
        *rowsLeft = 0;
        for (const ListRow &r : rows)
            *rowsLeft += !taken.contains(r.line);
    }
    // The folder must take the record of rows taken.
    return canAppend(usedPath(list), 256, why);
}
