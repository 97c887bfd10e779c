#pragma once
#include "BenchRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include <set>
#include <vector>

// A row of a unit list, as the records know it: where it is in the file, a
// hash of its values (a row taken once is never given again, and a list
// whose taken rows changed since is refused), and its Identity, if any.
struct ListRow {
    int line = 0;
    QString hash;
    QString identity;
};

// The rows of one list that are taken, held in memory and brought up to date
// with each take and give-back the records learn of (this program's and
// other stations'), so that a take costs the same at the first row and the
// last. Lines are the rows' lines in the file (from 1); 0 is no row.
class TakenRows
{
public:
    // Made for the rows as a call gives them, keeping the takes it knows;
    // the same rows (lines and hashes) keep it as it is (true). *named:
    // whether their Identity counts (a bench without an identity query
    // leaves it out).
    bool fit(const QList<ListRow> &rows, bool *named);
    // A take: the row's hash then, and who took it (an identity, or none).
    // Taken again (re-work, a record read twice), it is the same take.
    void taken(int line, const QString &hash, const QString &taker);
    void givenBack(int line);
    // No take known any more: the record of them is read again from its start.
    void forget();

    // The first taken row that holds other values now, or that the list no
    // longer has (the list was edited); 0 for none.
    int changed() const { return m_changed.empty() ? 0 : *m_changed.begin(); }
    // The rows of the list that no unit took.
    int left() const { return int(m_rows.size()) - m_takenHere; }
    bool isTaken(int line) const { return m_taken.contains(line); }
    QString takerOf(int line) const { return m_taken.value(line).taker; }
    QString hashOf(int line) const { return m_taken.value(line).hash; }
    // Where the row of that line is in the rows, -1 for none.
    int position(int line) const;
    // The row whose Identity names that unit (rows that count it), 0 for none.
    int namedRow(const QString &identity) const { return m_named.value(identity, 0); }
    // The row that a unit of that identity took and holds, 0 for none.
    int takenBy(const QString &identity) const { return identity.isEmpty() ? 0 : m_takerLine.value(identity, 0); }
    // The first row that is free (named: and names no unit), 0 for none.
    int firstFree(bool named);

private:
    struct Take {
        QString hash, taker;
    };
    void derive();

    QList<ListRow> m_rows;             // in file order: lines rise
    bool m_anyNamed = false;
    QHash<QString, int> m_named;       // a row's Identity -> its line
    QHash<int, Take> m_taken;          // line -> its take, rows the list lacks too
    QHash<QString, int> m_takerLine;   // who took a row -> its line
    std::vector<char> m_takenAt;       // by position in m_rows
    std::set<int> m_changed;           // taken lines whose values differ now
    int m_takenHere = 0;               // taken rows the list has
    int m_cursor[2] = {0, 0};          // no free row before it: [0] any row, [1] rows naming no unit
};

// Which records a look-up wants; empty fields do not filter.
struct HistoryFilter {
    QString number;      // the unit number, as digits
    QString packet;      // the registration packet
    QString identity;
    QString station;
    QDateTime since;     // invalid: from the first
    int limit = 0;       // the latest so many; 0: all
    int offset = 0;      // after skipping so many of the latest (a page further back)
    bool failuresOnly = false;   // attempts that did not pass
};

// A fixture as the line sees it from afar (the live state a station
// publishes): what it does now, and the unit it has or last had. No secret:
// the values written stay out.
struct LiveState {
    QString port;
    // waiting, closed (its port not open), busy, waiting for database, pass,
    // fail, not written, blocked, stopped.
    QString state;
    QString step;        // busy: what it is at ("write 7", "verify", "read", "speed")
    QString result;      // the last attempt's result word
    QString reason;      // fail, not written, blocked: why
    qint64 number = -1;  // the unit's number, -1 for none
    QString unitId, identity, listName;
    int listRow = 0;
    QDateTime changed;   // when it became so, on the station's clock
    QString attempt;     // the id of the attempt whose verdict it shows (not published:
                         // a unit failing as the last one did is news all the same)
};

// The station whose fixtures these are, with its heartbeat.
struct LiveStation {
    QString host;
    QDateTime started;
    bool running = true;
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
    // list's path; a database knows a list by what it holds). A row is taken
    // before its first value is sent and never given to another unit; a unit
    // back for re-work (an identity that took a row before) takes that row
    // again. Changed: rows that were taken hold other values now (the list
    // was edited): the list is refused, why says which.
    enum class TakeRow { Ok, NoneLeft, NotSaved, Unavailable, Changed };
    virtual TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                            QString *why) = 0;
    // A row whose values never left the PC goes back (a row taken again by
    // its unit stays its unit's).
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
    // The same look-up a page at a time, so that any number of records is
    // read in little memory: at most count records (filter's limit and
    // offset aside), older than `after` (the key the page before gave; empty:
    // from the newest). *next: where the next page starts, empty after the last.
    virtual bool historyPage(const HistoryFilter &filter, const QString &after, int count, QList<BenchRecord> *out,
                             QString *next, QString *why);
    // How many records such a page holds (DTU_HISTORY_PAGE, for tests, or 1000).
    static int pageSize();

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

    // Live state, for whoever watches the line: a link of its own (its own
    // connection, used on a thread of its own), none where nothing is shared.
    virtual std::unique_ptr<Records> liveLink() const { return nullptr; }
    // The station's heartbeat and its fixtures that changed, each announced;
    // false (why) when the store did not take them (they are offered again).
    virtual bool publishLive(const LiveStation &station, const QList<LiveState> &changed, QString *why)
    {
        Q_UNUSED(station) Q_UNUSED(changed) Q_UNUSED(why) return true;
    }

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
