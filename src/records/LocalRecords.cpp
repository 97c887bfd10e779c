#include "LocalRecords.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "FileLock.h"
#include "SafeFile.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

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
// A take is waited for a few seconds at most: a program that holds the
// list's lock longer (stopped, or on a share that went away) is named.
constexpr int kListLockMs = 5000;

QString usedPath(const QString &list)
{
    return list + QStringLiteral(".used");
}

// Who took a row, as one field of a line.
QString field(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return out;
}

bool isRowHash(const QByteArray &text)
{
    return text.size() == 32
           && std::all_of(text.cbegin(), text.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One line of LIST.used: "line TAB hash TAB who TAB time", and TAB "back"
// for a give-back. A line that is not one (a piece of a line that a failing
// disk left) counts for nothing; one cut within its last fields is a take.
void readUsedLine(const QByteArray &line, TakenRows *rows)
{
    const QList<QByteArray> cells = line.split('\t');
    bool ok = false;
    const int n = cells.at(0).toInt(&ok);
    if (!ok || n <= 0 || cells.size() < 2 || !isRowHash(cells.at(1)))
        return;
    if (cells.size() >= 5 && cells.at(4) == "back")
        rows->givenBack(n);
    else
        rows->taken(n, QString::fromLatin1(cells.at(1)), cells.size() > 2 ? QString::fromUtf8(cells.at(2)) : QString());
}

QByteArray usedLine(int line, const QString &hash, const QString &who, bool back)
{
    return QByteArray::number(line) + '\t' + hash.toLatin1() + '\t' + field(who).toUtf8() + '\t'
           + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + (back ? "\tback\n" : "\n");
}
} // namespace

LocalRecords::Used &LocalRecords::used(const QString &list, const QList<ListRow> &rows, bool *named)
{
    Used &u = m_used[list];
    u.rows.fit(rows, named);
    return u;
}

bool LocalRecords::catchUp(const QString &list, Used &u, QString *why)
{
    QFile f(usedPath(list));
    if (!f.open(QIODevice::ReadOnly)) {
        if (f.exists()) {
            if (why)
                *why = f.errorString();
            return false;
        }
        // None (yet, or any more: removed by hand): no row is taken.
        if (u.inode != 0 || u.read != 0)
            u.rows.forget();
        u.read = 0;
        u.cut = false;
        u.device = u.inode = 0;
        return true;
    }
    struct stat st = {};
    if (::fstat(f.handle(), &st) != 0) {
        if (why)
            *why = GetErrorText(errno);
        return false;
    }
    if (quint64(st.st_dev) != u.device || quint64(st.st_ino) != u.inode || st.st_size < u.read) {
        // Another file under the name (written whole by an older tool, or
        // replaced by hand): read from its start.
        u.rows.forget();
        u.read = 0;
        u.cut = false;
        u.device = quint64(st.st_dev);
        u.inode = quint64(st.st_ino);
    }
    if (st.st_size == u.read)
        return true;
    QByteArray more;
    if (f.seek(u.read))
        more = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = f.errorString();
        return false;
    }
    // Whole lines only: a piece at the end is left for when it is whole.
    const qsizetype whole = more.lastIndexOf('\n') + 1;
    qsizetype from = 0;
    while (from < whole) {
        const qsizetype end = more.indexOf('\n', from);
        readUsedLine(more.mid(from, end - from), &u.rows);
        from = end + 1;
    }
    u.read += whole;
    u.cut = whole < more.size();
    return true;
}

Records::TakeRow LocalRecords::takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity,
                                       int *line, QString *why)
{
    const FileLock lock(list, kListLockMs);
    if (!lock.held()) {
        if (why)
            *why = lock.why();
        return TakeRow::NotSaved;
    }
    bool named = false;
    Used &u = used(list, rows, &named);
    if (!catchUp(list, u, why))
        return TakeRow::NotSaved;
    if (const int changed = u.rows.changed()) {
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(changed);
        return TakeRow::Changed;
    }
    const QString taker = field(identity);
    int picked = 0;
    bool again = false;
    if (!taker.isEmpty()) {
        if (named && (picked = u.rows.namedRow(identity))) {
            // The row the list names the unit in; taken by another unit
            // (in order, before identities counted), none is left for it.
            again = u.rows.isTaken(picked);
            if (again && u.rows.takerOf(picked) != taker)
                return TakeRow::NoneLeft;
        } else {
            // Back for re-work: the row it took before.
            picked = u.rows.takenBy(taker);
            again = picked != 0;
        }
    }
    if (!picked)
        picked = u.rows.firstFree(named);
    if (!picked)
        return TakeRow::NoneLeft;
    const ListRow &r = rows.at(u.rows.position(picked));
    const QString who = taker.isEmpty() ? field(r.identity) : taker;
    if (!appendWhole(usedPath(list), (u.cut ? "\n" : "") + usedLine(picked, r.hash, who, false), why))
        return TakeRow::NotSaved;
    u.cut = false;
    u.rows.taken(picked, r.hash, who);
    if (again)
        u.again.insert(picked);
    else
        u.again.remove(picked);
    *line = picked;
    return TakeRow::Ok;
}

void LocalRecords::giveBackRow(const QString &list, int line)
{
    const auto it = m_used.find(list);
    if (it == m_used.end() || it->again.remove(line))
        return;   // not taken here, or its unit's own row since before
    const FileLock lock(list, kListLockMs);
    if (!lock.held() || !catchUp(list, *it, nullptr) || !it->rows.isTaken(line))
        return;
    if (appendWhole(usedPath(list),
                    (it->cut ? "\n" : "") + usedLine(line, it->rows.hashOf(line), it->rows.takerOf(line), true), nullptr)) {
        it->cut = false;
        it->rows.givenBack(line);
    }
}

bool LocalRecords::checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why)
{
    const FileLock lock(list, kListLockMs);
    if (!lock.held()) {
        if (why)
            *why = lock.why();
        return false;
    }
    bool named = false;
    Used &u = used(list, rows, &named);
    if (!catchUp(list, u, why))
        return false;
    if (const int changed = u.rows.changed()) {
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(changed);
        return false;
    }
    if (rowsLeft)
        *rowsLeft = u.rows.left();
    // The folder must take the record of rows taken.
    return canAppend(usedPath(list), 256, why);
}
