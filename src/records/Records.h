#pragma once
#include "BenchRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

// A row of a unit list, as the records know it: where it is in the file, a
// hash of its values (a row taken once is never given again, and a list
// whose taken rows changed since is refused), and its Identity, if any.
struct ListRow {
    int line = 0;
    QString hash;
    QString identity;
};

// The row a unit takes: the one whose Identity is the unit's (again, for a
// unit back for re-work), else the first free row that names no unit; -1 for none.
int pickRow(const QList<ListRow> &rows, const QSet<int> &usedLines, const QString &identity);
// The first taken row (line -> its hash when taken) that holds other values
// now, or that the list no longer has: the list was edited. 0 for none.
int changedRow(const QHash<int, QString> &taken, const QList<ListRow> &rows);

// Which records a look-up wants; empty fields do not filter.
struct HistoryFilter {
    QString number;      // the unit number, as digits
    QString packet;      // the registration packet
    QString identity;
    QString station;
    QDateTime since;     // invalid: from the first
    int limit = 0;       // the latest so many; 0: all
};

// Where units are numbered and their attempts recorded: the local counter
// of a settings folder with its CSV log, or a database that several
// stations share. The bench and the station do not know which.
class Records
{
public:
    virtual ~Records() = default;

    // Where the numbers and records are, for messages: the settings file, or
    // the database (host and name, never a password).
    virtual QString place() const = 0;

    // Numbers: one series per numbering pattern (the local counter has one
    // for every pattern). A number is taken, and the series saved, before it
    // is handed out; it is never handed out again.
    enum class Take { Ok, NotSaved, NoneLeft, Unavailable };
    // NotSaved: the series cannot be kept (the reason in *why), no number was
    // taken, nothing may be written. Unavailable: the database cannot be
    // reached now; it may be later. NoneLeft: above `last` (when >= 0).
    virtual Take takeNumber(const QString &series, qint64 last, qint64 *n, QString *why) = 0;
    // Gives n back when no later number was taken since; true when it was.
    virtual bool giveBack(const QString &series, qint64 n) = 0;
    // The next number of the series (1 when it has none yet), -1 when unknown.
    virtual qint64 nextNumber(const QString &series) = 0;
    enum class Set { Ok, Backwards, NotSaved };
    // A number below the series' next hands numbers out again: Backwards
    // (*current says where it is) unless rewind.
    virtual Set setNext(const QString &series, qint64 next, bool rewind, QString *why, qint64 *current = nullptr) = 0;
    // Whether numbers can be taken now (saved, reachable).
    virtual bool canNumber(const QString &series, QString *why) = 0;
    // The number that reached the unit of this identity before (a unit back
    // for re-work), -1 for none, kUnknown where records cannot tell now (the
    // database is away): the unit must not be given a new number then.
    static constexpr qint64 kUnknown = -2;
    virtual qint64 numberOf(const QString &series, const QString &identity) = 0;

    // Unit lists: which rows are taken, shared as the numbers are (list: the
    // list's path; a database knows it by its file name). A row is taken before its first value is sent and
    // never given to another unit. Changed: rows that were taken hold other
    // values now (the list was edited): the list is refused, why says which.
    enum class TakeRow { Ok, NoneLeft, NotSaved, Unavailable, Changed };
    virtual TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                            QString *why) = 0;
    // A row whose values never left the PC goes back.
    virtual void giveBackRow(const QString &list, int line) = 0;
    // Whether the list is the one whose rows were taken (none changed since);
    // rowsLeft: the rows that no unit took yet.
    virtual bool checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why) = 0;

    // The CSV log beside the records (empty path: none). Its lines are the
    // same attempts.
    void setLogFile(const QString &path) { m_logPath = path; }
    QString logFile() const { return m_logPath; }

    // An attempt on record before the next unit is taken. False (why) when
    // it could not be kept: it is then held here, shown by unrecorded(), and
    // recorded ahead of the next one as soon as that can be done.
    virtual bool record(const BenchRecord &r, QString *why) = 0;
    // Whether the next record can be kept: the ones held are recorded first.
    virtual bool canRecord(QString *why) = 0;
    virtual QList<BenchRecord> unrecorded() const = 0;

    // The latest attempts, newest first; false (why) where records cannot be
    // looked up.
    virtual bool history(const HistoryFilter &filter, QList<BenchRecord> *out, QString *why) = 0;

    // Records shared with other stations (a database): its numbers, rows and
    // history are asked on a thread of their own, apart from the local files,
    // so that a server that does not answer holds up neither.
    virtual bool shared() const { return false; }
    // Hands the attempts kept locally (the spool) to the shared store; false
    // (why) when some are still kept. Whether some are kept.
    virtual bool deliver(QString *why) { Q_UNUSED(why) return true; }
    virtual bool undelivered() const { return false; }
    // Why the shared store cannot be reached, as last seen; empty when it could.
    virtual QString downReason() const { return QString(); }

    // What the operator should hear of that answers no call (records the
    // database refused, set aside); it may come from any thread.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

protected:
    void notice(const QString &text) const
    {
        if (m_notice)
            m_notice(text);
    }
    QString m_logPath;
    std::function<void(const QString &)> m_notice;
};
