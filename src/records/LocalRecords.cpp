#include "LocalRecords.h"
#include "BenchLog.h"
#include "Catalogue.h"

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
