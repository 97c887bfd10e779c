/*
 * Runs the calls on a Records object away from the caller's thread and brings their answers back
 * on the thread of this object. A call becomes a job on a lane, one thread that works through its
 * queue in order: numbers, rows and history use one lane, the recording of attempts another, and
 * both are the same lane when the records are not shared. What the jobs learn is kept under the
 * mutex m_known, so that the getters answer without waiting for a lane. Live states go out over a
 * link and a lane of their own.
 */
#include "RecordsClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

// One thread and the calls queued for it, in order.
class RecordsClient::Lane
{
public:
    explicit Lane(const QString &name)
    {
        m_thread.setObjectName(name);
        // Calls posted to m_worker run on the thread it belongs to, so it moves before the first
        // post.
        m_worker.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Lane() { stop(); }
    // Queued even when posted from the lane's own thread: the call waits its turn instead of
    // running inside the current one.
    void post(std::function<void()> job) { QMetaObject::invokeMethod(&m_worker, std::move(job), Qt::QueuedConnection); }
    // Returns once every call queued before it has ended.
    void drain()
    {
        // Waits for a marker put at the end of the queue. Called from the lane's own thread, or
        // after stop(), it would wait forever, as the marker could not run.
        QSemaphore done;
        post([&done] { done.release(); });
        done.acquire();
    }
    void stop()
    {
        // A second stop() ends here, as when the destructor follows an explicit one.
        if (!m_thread.isRunning())
            return;
        // quit() does not wait for calls still queued; drain() comes first where they matter.
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_worker;
};

namespace {
// A wait of the window's thread for one call: the loop to wake, while it waits.
struct Waiter {
    // Held by the job for as long as it runs, so the caller cannot leave waitOn() in the middle of
    // it.
    QMutex mutex;
    // Null once the caller has stopped waiting; a job that starts after that does nothing.
    QEventLoop *loop = nullptr;
    bool done = false;
};
// How often records kept locally are offered to the database again.
constexpr int kDeliverMs = 2000;
} // namespace

// m_place and m_shared are read from m_records, which has to be declared before them: members are
// initialized in the order of their declaration.
RecordsClient::RecordsClient(std::unique_ptr<Records> records, QObject *parent)
    : QObject(parent), m_records(std::move(records)), m_place(m_records->place()), m_shared(m_records->shared())
{
    m_local = std::make_unique<Lane>(QStringLiteral("records-local"));
    if (m_shared)
        m_numbers = std::make_unique<Lane>(QStringLiteral("records-db"));
    m_deliverTimer.setInterval(kDeliverMs);
    connect(&m_deliverTimer, &QTimer::timeout, this, [this] {
        bool due = false;
        {
            // The lock ends before deliverSoon(), which takes the same mutex.
            QMutexLocker l(&m_known);
            due = m_undelivered;
        }
        if (due)
            deliverSoon();
    });
    m_beat.setInterval(kHeartbeatMs);
    connect(&m_beat, &QTimer::timeout, this, &RecordsClient::liveSoon);
    if (m_shared) {
        m_deliverTimer.start();
        // Whatever an earlier run left in the spool.
        if (m_records->undelivered()) {
            {
                QMutexLocker l(&m_known);
                m_undelivered = true;
            }
            deliverSoon();
        }
    }
}

// With a shared store the lanes are emptied in the order in which they feed each other: the
// numbers' lane posts records to the local one, and what that one kept is offered to the store by
// a last job on the numbers' lane. Jobs use this object and m_records, so the lanes stop before
// the members go. Answers still queued for this object are dropped with it, and their callbacks do
// not run.
RecordsClient::~RecordsClient()
{
    m_deliverTimer.stop();
    m_beat.stop();
    // The station's last word (stopped) goes out when the database takes it.
    if (m_live) {
        m_live->drain();
        m_live->stop();
    }
    // Attempts concluded on the numbers' thread pass on to the local files'.
    if (m_numbers)
        m_numbers->drain();
    m_local->drain();
    if (m_numbers) {
        Records *r = m_records.get();
        m_numbers->post([r] { r->deliver(nullptr); });
        m_numbers->drain();
        m_numbers->stop();
    }
    m_local->stop();
}

RecordsClient::Lane *RecordsClient::lane(LaneId id) const
{
    // Without a shared store, number calls take their turn with the recording on the one local
    // lane.
    return id == Numbers && m_numbers ? m_numbers.get() : m_local.get();
}

void RecordsClient::run(LaneId id, std::function<void(Records &)> job)
{
    Records *r = m_records.get();
    lane(id)->post([r, job = std::move(job)] { job(*r); });
}

QString RecordsClient::seriesKey(const QString &series) const
{
    // The local counter has one series whatever the pattern.
    return m_shared ? series : QString();
}

// Called on a lane's thread after a call, to copy what it showed of the database. The signal is
// queued to this object's thread and sent only when the reason differs from the last one, so a row
// of calls failing for the same reason is announced once.
void RecordsClient::noteState(Records &r)
{
    if (!m_shared)
        return;
    const QString down = r.downReason();
    bool changed = false;
    {
        QMutexLocker l(&m_known);
        changed = down != m_down;
        m_down = down;
        // Can only be raised here; the job in deliverSoon() is what lowers it.
        m_undelivered = m_undelivered || r.undelivered();
    }
    if (changed)
        QMetaObject::invokeMethod(this, [this, down] { emit databaseStateChanged(down); }, Qt::QueuedConnection);
}

void RecordsClient::noteLocal(Records &r)
{
    const QList<BenchRecord> held = r.unrecorded();
    bool changed = false;
    {
        QMutexLocker l(&m_known);
        changed = held.size() != m_unrecorded.size();
        m_unrecorded = held;
        // The local job may have kept an attempt for later, so a delivery is taken to be due; the
        // delivery itself settles whether anything is left.
        if (m_shared)
            m_undelivered = true;
    }
    if (changed)
        QMetaObject::invokeMethod(this, [this] { emit unrecordedChanged(); }, Qt::QueuedConnection);
    if (m_shared)
        QMetaObject::invokeMethod(this, [this] { deliverSoon(); }, Qt::QueuedConnection);
}

// However often it is asked for, at most one delivery waits in the queue.
void RecordsClient::deliverSoon()
{
    if (!m_shared)
        return;
    {
        QMutexLocker l(&m_known);
        if (m_deliverQueued)
            return;
        m_deliverQueued = true;
    }
    run(Numbers, [this](Records &r) {
        {
            QMutexLocker l(&m_known);
            // Lowered before the delivery starts: an attempt kept while it runs may come too late
            // for it and can then queue another.
            m_deliverQueued = false;
        }
        const bool all = r.deliver(nullptr);
        {
            QMutexLocker l(&m_known);
            m_undelivered = !all;
        }
        // Asks undelivered() once more, so an attempt kept while the flag was being lowered raises
        // it again.
        noteState(r);
    });
}

// States that come before setLiveStation() has made the link are dropped. Later ones wait by port,
// the newest replacing the one before: a port that goes from busy to pass before the next send
// goes out as pass alone.
void RecordsClient::publishLive(const LiveState &state)
{
    if (!m_live)
        return;
    {
        QMutexLocker l(&m_known);
        m_livePending.insert(state.port, state);
    }
    liveSoon();
}

void RecordsClient::setLiveStation(const LiveStation &station)
{
    if (!m_shared)
        return;
    // The link and its lane are made once, when first needed; while liveLink() gives none, live
    // state stays off.
    if (!m_live) {
        m_liveRecords = m_records->liveLink();
        if (!m_liveRecords)
            return;
        m_live = std::make_unique<Lane>(QStringLiteral("records-live"));
    }
    {
        QMutexLocker l(&m_known);
        m_liveStation = station;
        // Stays true only while the station remains stopped: one that runs again will have a new
        // stop to say.
        m_liveStoppedSaid = m_liveStoppedSaid && !station.running;
    }
    // Beating on after a stop until the stop is said: a database away then
    // hears it once it is back.
    m_beat.start();
    liveSoon();
}

void RecordsClient::liveSoon()
{
    if (!m_live)
        return;
    {
        QMutexLocker l(&m_known);
        if (m_liveQueued)
            return;
        m_liveQueued = true;
    }
    // One send at a time, waiting or under way: what changes meanwhile
    // replaces what was pending for its port.
    Records *r = m_liveRecords.get();
    m_live->post([this, r] {
        QList<LiveState> changed;
        LiveStation station;
        {
            QMutexLocker l(&m_known);
            // From here on a change can queue another send, which waits behind this one.
            m_liveQueued = false;
            // A stopped station beats no more once its stop is on record.
            if (!m_liveStation.running && m_liveStoppedSaid && m_livePending.isEmpty())
                return;
            changed = m_livePending.values();
            m_livePending.clear();
            station = m_liveStation;
        }
        // Sent without holding the lock, so a slow database does not hold up the threads that read
        // or update the known state.
        if (r->publishLive(station, changed, nullptr)) {
            QMutexLocker l(&m_known);
            // The stop counts as said only if the station is still stopped now: one started again
            // during the send goes on beating.
            m_liveStoppedSaid = !station.running && !m_liveStation.running;
            return;
        }
        // Offered again with the next beat, unless newer came meanwhile.
        QMutexLocker l(&m_known);
        for (const LiveState &s : changed)
            if (!m_livePending.contains(s.port))
                m_livePending.insert(s.port, s);
    });
}

// The number is taken on the lane, and the context is looked at only when the answer arrives on
// this object's thread, so it should live on that thread. If it is gone by then, the number goes
// back: when 41 was taken, 42 became the known next, and giveBack() makes it 41 again unless a
// later number went out.
void RecordsClient::takeNumber(const QString &series, qint64 last, QObject *context, TakeDone done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, series, last, ctx, done = std::move(done)](Records &r) {
        qint64 n = -1;
        QString why;
        const Records::Take t = r.takeNumber(series, last, &n, &why);
        noteState(r);
        if (t == Records::Take::Ok) {
            QMutexLocker l(&m_known);
            m_next.insert(seriesKey(series), n + 1);
        }
        QMetaObject::invokeMethod(this, [this, ctx, done, t, n, why, series] {
            if (t == Records::Take::Ok)
                emit nextKnown(series, n + 1);
            if (ctx)
                done(t, n, why);
            else if (t == Records::Take::Ok)
                giveBack(series, n);   // no one took it
        }, Qt::QueuedConnection);
    });
}

// The answer is passed on as it comes: done has to tell -1 (no number before) from kUnknown
// (cannot be told now).
void RecordsClient::numberOf(const QString &series, const QString &identity, QObject *context,
                             std::function<void(qint64)> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, series, identity, ctx, done = std::move(done)](Records &r) {
        const qint64 n = r.numberOf(series, identity);
        noteState(r);
        QMetaObject::invokeMethod(this, [ctx, done, n] {
            if (ctx)
                done(n);
        }, Qt::QueuedConnection);
    });
}

void RecordsClient::canNumber(const QString &series, QObject *context, std::function<void(bool, const QString &)> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, series, ctx, done = std::move(done)](Records &r) {
        QString why;
        const bool ok = r.canNumber(series, &why);
        noteState(r);
        QMetaObject::invokeMethod(this, [ctx, done, ok, why] {
            if (ctx)
                done(ok, why);
        }, Qt::QueuedConnection);
    });
}

void RecordsClient::takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity,
                            QObject *context, RowDone done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, list, rows, identity, ctx, done = std::move(done)](Records &r) {
        int line = 0;
        QString why;
        const Records::TakeRow t = r.takeRow(list, rows, identity, &line, &why);
        noteState(r);
        // -1 stands for not counted: the rows are counted only after a successful take, and
        // without a count no rowsLeftKnown goes out.
        int left = -1;
        if (t == Records::TakeRow::Ok && r.checkList(list, rows, &left, nullptr)) {
            QMutexLocker l(&m_known);
            m_rowsLeft.insert(list, left);
        }
        QMetaObject::invokeMethod(this, [this, ctx, done, t, line, why, list, left] {
            if (left >= 0)
                emit rowsLeftKnown(list, left);
            // With the context gone no unit will use the row, so it goes back.
            if (ctx)
                done(t, line, why);
            else if (t == Records::TakeRow::Ok)
                giveBackRow(list, line);
        }, Qt::QueuedConnection);
    });
}

void RecordsClient::giveBack(const QString &series, qint64 n)
{
    run(Numbers, [this, series, n](Records &r) {
        // Only when the number really went back is it the next one again; otherwise the known next
        // stays as it was.
        if (r.giveBack(series, n)) {
            QMutexLocker l(&m_known);
            m_next.insert(seriesKey(series), n);
        }
        noteState(r);
    });
}

void RecordsClient::giveBackRow(const QString &list, int line)
{
    run(Numbers, [this, list, line](Records &r) {
        r.giveBackRow(list, line);
        noteState(r);
    });
}

// done may be empty here: the kept count and the signal are then the only result.
void RecordsClient::checkList(const QString &list, const QList<ListRow> &rows, QObject *context,
                              std::function<void(bool, int, const QString &)> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, list, rows, ctx, done = std::move(done)](Records &r) {
        int left = 0;
        QString why;
        const bool ok = r.checkList(list, rows, &left, &why);
        noteState(r);
        if (ok) {
            QMutexLocker l(&m_known);
            m_rowsLeft.insert(list, left);
        }
        QMetaObject::invokeMethod(this, [this, ctx, done, ok, left, why, list] {
            if (ok)
                emit rowsLeftKnown(list, left);
            if (ctx && done)
                done(ok, left, why);
        }, Qt::QueuedConnection);
    });
}

// A look-up shares the lane with numbers and rows, so a long one delays those asked after it.
void RecordsClient::history(const HistoryFilter &filter, QObject *context,
                            std::function<void(bool, const QList<BenchRecord> &, const QString &)> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, filter, ctx, done = std::move(done)](Records &r) {
        QList<BenchRecord> out;
        QString why;
        const bool ok = r.history(filter, &out, &why);
        noteState(r);
        QMetaObject::invokeMethod(this, [ctx, done, ok, out, why] {
            if (ctx)
                done(ok, out, why);
        }, Qt::QueuedConnection);
    });
}

// Each page is a job of its own, so other calls get their turn between two pages; the caller asks
// for the following one with the key it was given.
void RecordsClient::historyPage(const HistoryFilter &filter, const QString &after, int count, QObject *context,
                                std::function<void(bool, const QList<BenchRecord> &, const QString &, const QString &)> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, filter, after, count, ctx, done = std::move(done)](Records &r) {
        QList<BenchRecord> out;
        QString next, why;
        const bool ok = r.historyPage(filter, after, count, &out, &next, &why);
        noteState(r);
        QMetaObject::invokeMethod(this, [ctx, done, ok, out, next, why] {
            if (ctx)
                done(ok, out, next, why);
        }, Qt::QueuedConnection);
    });
}

void RecordsClient::prepare(const QString &logPath, QObject *context,
                            std::function<void(bool, const QString &, bool)> done)
{
    QPointer<QObject> ctx(context);
    run(Local, [this, logPath, ctx, done = std::move(done)](Records &r) {
        r.setLogFile(logPath);
        // Looked at before canRecord(), which records the held attempts first. held && ok
        // therefore tells done that attempts held from before are now on record.
        const bool held = !r.unrecorded().isEmpty();
        QString why;
        const bool ok = r.canRecord(&why);
        noteLocal(r);
        QMetaObject::invokeMethod(this, [ctx, done, ok, why, held] {
            if (ctx)
                done(ok, why, held && ok);
        }, Qt::QueuedConnection);
    });
}

void RecordsClient::conclude(const Conclusion &c, QObject *context,
                             std::function<void(const BenchRecord &, bool, const QString &)> done)
{
    QPointer<QObject> ctx(context);
    // Used by both ways below; as it posts to the local lane instead of recording directly, it can
    // be called from the numbers' thread too.
    auto keep = [this, ctx, done](const BenchRecord &rec) {
        run(Local, [this, rec, ctx, done](Records &r) {
            QString why;
            const bool kept = r.record(rec, &why);
            noteLocal(r);
            QMetaObject::invokeMethod(this, [ctx, done, rec, kept, why] {
                if (ctx)
                    done(rec, kept, why);
            }, Qt::QueuedConnection);
        });
    };
    if (!c.giveBackNumber && !c.giveBackRow) {
        keep(c.record);
        return;
    }
    // What goes back goes first, on the numbers' thread; the record follows.
    run(Numbers, [this, c, keep](Records &r) {
        BenchRecord rec = c.record;
        if (c.giveBackNumber) {
            // The record says what became of its number, so it is completed only after the
            // give-back has answered: returned when the number is the next one again, unused when
            // it could not go back.
            const bool back = r.giveBack(rec.series, rec.number);
            rec.numberFate = back ? QStringLiteral("returned") : QStringLiteral("unused");
            if (back) {
                QMutexLocker l(&m_known);
                m_next.insert(seriesKey(rec.series), rec.number);
            }
        }
        if (c.giveBackRow)
            r.giveBackRow(c.listPath, rec.listRow);
        noteState(r);
        keep(rec);
    });
}

// Answers from what the jobs last learned, without asking the records; -1 until one has learned
// it.
qint64 RecordsClient::knownNext(const QString &series) const
{
    QMutexLocker l(&m_known);
    return m_next.value(seriesKey(series), -1);
}

void RecordsClient::refreshNext(const QString &series)
{
    run(Numbers, [this, series](Records &r) {
        const qint64 n = r.nextNumber(series);
        noteState(r);
        // An unknown answer leaves the last known number in place.
        if (n < 0)
            return;
        const QString key = seriesKey(series);
        {
            QMutexLocker l(&m_known);
            if (m_next.value(key, -1) == n)
                return;
            m_next.insert(key, n);
        }
        QMetaObject::invokeMethod(this, [this, series, n] { emit nextKnown(series, n); }, Qt::QueuedConnection);
    });
}

// -1 until a take or a check has counted the rows of that list.
int RecordsClient::knownRowsLeft(const QString &list) const
{
    QMutexLocker l(&m_known);
    return m_rowsLeft.value(list, -1);
}

QList<BenchRecord> RecordsClient::unrecorded() const
{
    QMutexLocker l(&m_known);
    return m_unrecorded;
}

QString RecordsClient::databaseDown() const
{
    QMutexLocker l(&m_known);
    return m_down;
}

// Makes a call for its side effect: the answer is thrown away, and noteState() picks up whether
// the database was reached. Further probes are ignored until this call has ended, so they do not
// pile up behind a server that does not answer.
void RecordsClient::probe(const QString &series)
{
    {
        QMutexLocker l(&m_known);
        if (m_probing)
            return;
        m_probing = true;
    }
    run(Numbers, [this, series](Records &r) {
        r.canNumber(series, nullptr);
        {
            QMutexLocker l(&m_known);
            m_probing = false;
        }
        noteState(r);
    });
}

// The job runs on the lane's thread, done (which may be empty) on this object's. Whatever the job
// writes for done to read has to be kept alive by the two functions themselves.
void RecordsClient::ask(std::function<void(Records &)> job, QObject *context, std::function<void()> done)
{
    QPointer<QObject> ctx(context);
    run(Numbers, [this, job = std::move(job), ctx, done = std::move(done)](Records &r) {
        job(r);
        noteState(r);
        QMetaObject::invokeMethod(this, [ctx, done] {
            if (ctx && done)
                done();
        }, Qt::QueuedConnection);
    });
}

bool RecordsClient::flush(int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    // The numbers' thread first: what it concludes passes on to the local files'.
    if (m_numbers && !waitOn(Numbers, [](Records &) {}, deadlineMs))
        return false;
    // One deadline covers both waits: of 3000 ms, a first wait of 1200 leaves 1800 for this one.
    return waitOn(Local, [](Records &) {}, int(qMax<qint64>(0, deadlineMs - clock.elapsed())));
}

bool RecordsClient::wait(const std::function<void(Records &)> &job, int deadlineMs)
{
    return waitOn(Numbers, job, deadlineMs);
}

bool RecordsClient::waitLocal(const std::function<void(Records &)> &job, int deadlineMs)
{
    return waitOn(Local, job, deadlineMs);
}

// Keeps the caller's events going while a lane does the job. If the deadline passes before the job
// starts, the result is false and the job does nothing. If it passes during the job, the lock at
// the end waits for the job to finish and the result is true, so the call can last longer than
// deadlineMs.
bool RecordsClient::waitOn(LaneId id, const std::function<void(Records &)> &job, int deadlineMs)
{
    auto w = std::make_shared<Waiter>();
    QEventLoop loop;
    w->loop = &loop;
    // The job writes its answer where the caller waits for it: it runs only
    // while the caller still waits (holding the waiter, so the wait does not
    // end under it: the job has deadlines of its own), never after.
    run(id, [this, w, job, id](Records &r) {
        QMutexLocker l(&w->mutex);
        if (!w->loop)
            return;   // given up before it started
        job(r);
        if (id == Local)
            noteLocal(r);
        else
            noteState(r);
        w->done = true;
        // Queued, so that it also works when the job ends before exec() has begun; a direct quit()
        // would be lost then. The loop still exists here, as the caller needs the mutex to leave.
        QMetaObject::invokeMethod(w->loop, "quit", Qt::QueuedConnection);
    });
    QTimer::singleShot(qMax(0, deadlineMs), &loop, &QEventLoop::quit);
    // User input is held back, but timers and queued answers are still handled, so other callbacks
    // and signals may run before this returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QMutexLocker l(&w->mutex);
    w->loop = nullptr;
    return w->done;
}
