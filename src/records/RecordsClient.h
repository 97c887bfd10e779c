#pragma once
#include "Records.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QThread;

// The records as the line uses them. Every call returns at once and its
// answer comes later, on the thread of the object given as its context
// (dropped when that object is gone). The records work on two threads of
// their own: one for the local files (the bench log, the spool, the counter
// and the rows taken beside a list), one for a shared database. A slow file
// lock or a server that does not answer therefore holds up neither a
// fixture nor the window, nor the other thread: an attempt's record reaches
// the disk while the database is hung.
//
// What a status line shows comes from what the records last said (known*),
// never from a query at the moment it is drawn.
class RecordsClient : public QObject
{
    Q_OBJECT
public:
    explicit RecordsClient(std::unique_ptr<Records> records, QObject *parent = nullptr);
    // Waits until every call made so far has ended (each has its deadline)
    // and the records kept locally were offered to the database once.
    ~RecordsClient() override;
    RecordsClient(const RecordsClient &) = delete;
    RecordsClient &operator=(const RecordsClient &) = delete;

    // Where the records are, for messages; whether several stations share them.
    QString place() const { return m_place; }
    bool shared() const { return m_shared; }

    using TakeDone = std::function<void(Records::Take, qint64 n, const QString &why)>;
    void takeNumber(const QString &series, qint64 last, QObject *context, TakeDone done);
    void numberOf(const QString &series, const QString &identity, QObject *context, std::function<void(qint64)> done);
    void canNumber(const QString &series, QObject *context, std::function<void(bool, const QString &)> done);
    using RowDone = std::function<void(Records::TakeRow, int line, const QString &why)>;
    void takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, QObject *context,
                 RowDone done);
    // Gives back a number or a row that never reached a unit (an answer that
    // came after its attempt had ended).
    void giveBack(const QString &series, qint64 n);
    void giveBackRow(const QString &list, int line);
    void checkList(const QString &list, const QList<ListRow> &rows, QObject *context,
                   std::function<void(bool ok, int left, const QString &why)> done);
    void history(const HistoryFilter &filter, QObject *context,
                 std::function<void(bool ok, const QList<BenchRecord> &, const QString &why)> done);
    // A page of that look-up (Records::historyPage): the next one is asked
    // after its answer came, so that other calls go between pages and no
    // more than a page is held.
    void historyPage(const HistoryFilter &filter, const QString &after, int count, QObject *context,
                     std::function<void(bool ok, const QList<BenchRecord> &, const QString &next, const QString &why)> done);

    // Before a unit is touched: the log set (empty: none), the results held
    // before written first, and room for this one. caughtUp: results that
    // were held are in now.
    void prepare(const QString &logPath, QObject *context,
                 std::function<void(bool ok, const QString &why, bool caughtUp)> done);

    // An attempt's end, in one go on the records' threads (so that it is
    // kept even when the program is closing): its number given back when
    // giveBackNumber (its fate set by the answer: "returned" or "unused"),
    // its row given back when giveBackRow, then the record kept.
    struct Conclusion {
        BenchRecord record;
        bool giveBackNumber = false;
        QString listPath;        // the row to give back, when giveBackRow
        bool giveBackRow = false;
    };
    void conclude(const Conclusion &c, QObject *context,
                  std::function<void(const BenchRecord &, bool kept, const QString &why)> done);

    // What the records last said.
    qint64 knownNext(const QString &series) const;   // -1: not known yet
    void refreshNext(const QString &series);         // nextKnown() tells
    int knownRowsLeft(const QString &list) const;    // -1: not known yet
    QList<BenchRecord> unrecorded() const;
    // Why the database cannot be reached, as last seen; empty when it could.
    QString databaseDown() const;
    // Asks the database again (at most one question at a time); databaseUp()
    // or databaseDownChanged() tells.
    void probe(const QString &series);

    // The live state, for whoever watches the line (a database only): sent
    // on a thread and a connection of their own, so that it holds up neither
    // a fixture nor a number. While the database is slow or away only the
    // newest state of each port waits, and goes once it answers.
    void publishLive(const LiveState &state);
    // The station started (a heartbeat every kHeartbeatMs from now on), or
    // stopped (said once more; the beats end).
    void setLiveStation(const LiveStation &station);
    static constexpr int kHeartbeatMs = 2000;

    // Runs a job on the thread that holds the numbers, then done on context's
    // thread. The job shares its answer with done by what it captures by value.
    void ask(std::function<void(Records &)> job, QObject *context, std::function<void()> done);

    // Runs a job on the thread that holds the numbers and waits for it at
    // most deadlineMs while events go on being handled (a start-up check, a
    // dialog). False when it did not end in time: its answer is dropped.
    bool wait(const std::function<void(Records &)> &job, int deadlineMs = kWaitMs);
    // The same on the local files' thread.
    bool waitLocal(const std::function<void(Records &)> &job, int deadlineMs = kWaitMs);
    static constexpr int kWaitMs = 15000;
    // Waits (handling events) until every call made so far has ended, its
    // record on disk: the program is closing. False when not within deadlineMs.
    bool flush(int deadlineMs = kWaitMs);

signals:
    void nextKnown(const QString &series, qint64 next);
    void rowsLeftKnown(const QString &list, int left);
    void unrecordedChanged();
    // The database was found away (why), or back (empty why).
    void databaseStateChanged(const QString &why);

private:
    class Lane;
    enum LaneId { Local, Numbers };
    Lane *lane(LaneId id) const;
    // Runs job on a lane; its answer on context's thread.
    void run(LaneId id, std::function<void(Records &)> job);
    QString seriesKey(const QString &series) const;
    bool waitOn(LaneId id, const std::function<void(Records &)> &job, int deadlineMs);
    // After a call on the numbers' thread: what it says of the database.
    void noteState(Records &r);
    void noteLocal(Records &r);
    void deliverSoon();
    void liveSoon();

    std::unique_ptr<Records> m_records;
    QString m_place;
    bool m_shared = false;
    std::unique_ptr<Lane> m_local, m_numbers;   // m_numbers is m_local without a database
    QTimer m_deliverTimer;
    // The live state's link, lane and heartbeat; made when a station first starts.
    std::unique_ptr<Records> m_liveRecords;
    std::unique_ptr<Lane> m_live;
    QTimer m_beat;

    mutable QMutex m_known;   // what the lanes last said, read by the window's thread
    QHash<QString, qint64> m_next;
    QHash<QString, int> m_rowsLeft;
    QList<BenchRecord> m_unrecorded;
    QString m_down;
    bool m_deliverQueued = false;
    bool m_probing = false;
    bool m_undelivered = false;
    QHash<QString, LiveState> m_livePending;   // by port: the newest not sent yet
    LiveStation m_liveStation;
    bool m_liveQueued = false;
    bool m_liveStoppedSaid = false;
};
