/*
 * Runs SQL through libpq for the web server and publishes the live state of the stations as one
 * JSON object. WebDb holds two connections: m_queries for refresh and for callers' statements,
 * m_listen for notifications on dtu_live. A notification or the one-second timer leads to a
 * refresh, which emits lineChanged when the object differs from the last one. query posts a
 * statement to this object's own thread, and run sends the result back to the thread of m_home. A
 * lost connection is closed, and ensure opens a new one at a later call.
 */
#include "WebDb.h"
#include "Catalogue.h"
#include "DbText.h"
#include "PgLib.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace {
const PgLib &pq()
{
    // The pointer is not checked, so the library must be loaded before the first call: ensure sees
    // to that before it makes a connection, and the other uses come after one was made.
    return *pgLib(nullptr);
}
} // namespace

bool WebConn::ensure(QString *why)
{
    if (m_conn && pq().PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // A break first noticed here is retried at once, because m_downWhy has been empty since the
    // last success. One noticed in exec sets m_downWhy and m_lastTry, and so waits for kRetryMs.
    close();
    // A server that is away is asked again after a while, not at every call.
    if (m_lastTry.isValid() && m_lastTry.elapsed() < kRetryMs && !m_downWhy.isEmpty()) {
        *why = m_downWhy;
        return false;
    }
    if (!pgLib(why)) {
        m_downWhy = *why;
        m_lastTry.start();
        return false;
    }
    m_conn = pgConnect(m_url, QStringLiteral("dtu-cli serve"), kConnectMs, kStatementMs, &m_downWhy);
    if (!m_conn) {
        *why = m_downWhy;
        m_lastTry.start();
        return false;
    }
    pq().PQsetnonblocking(m_conn, 1);
    m_downWhy.clear();
    return true;
}

void WebConn::close()
{
    if (m_conn)
        pq().PQfinish(m_conn);
    m_conn = nullptr;
}

int WebConn::socket() const
{
    return m_conn ? pq().PQsocket(m_conn) : -1;
}

// away tells a connection that is missing or lost from a statement the server refused; in both
// cases ok is false and why holds the reason. A statement that returns no rows, such as LISTEN,
// still ends with ok true, since ok rests on the failure text.
WebRows WebConn::exec(const char *sql, const QStringList &params)
{
    WebRows out;
    if (!ensure(&out.why)) {
        out.away = true;
        return out;
    }
    bool timedOut = false;
    PGresult *r = nullptr;
    QString failure;
    const bool sent = pgRun(m_conn, sql, params, QDeadlineTimer(kStatementMs), &r, &failure, &out.state, &timedOut);
    failure = failure.section(QLatin1Char('\n'), 0, 0);
    if (r && pq().PQresultStatus(r) == PGRES_TUPLES_OK) {
        const int n = pq().PQntuples(r);
        const int columns = pq().PQnfields(r);
        out.rows.reserve(n);
        for (int i = 0; i < n; ++i) {
            QStringList row;
            // NULL becomes a null QString and empty text an empty one; refresh tells them apart
            // with isNull().
            for (int c = 0; c < columns; ++c)
                row << (pq().PQgetisnull(r, i, c) ? QString() : QString::fromUtf8(pq().PQgetvalue(r, i, c)));
            out.rows << row;
        }
    }
    pq().PQclear(r);
    if (!sent || pq().PQstatus(m_conn) != CONNECTION_OK) {
        // The error text belongs to the connection, so it is read before close() frees that.
        m_downWhy = timedOut ? GetText("lang_Why_DbNoAnswer").arg(kStatementMs / 1000) : pgText(m_conn);
        out.why = m_downWhy;
        out.away = true;
        close();
        m_lastTry.start();
        return out;
    }
    out.ok = failure.isEmpty();
    out.why = failure;
    return out;
}

WebDb::WebDb(const QString &url, QObject *home) : m_home(home), m_queries(url), m_listen(url) {}

WebDb::~WebDb() = default;

void WebDb::start()
{
    // Made here and not in the constructor: a QTimer must be created in the thread of its parent,
    // so start has to run in the thread this object lives in.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_notifier)
            listenNow();
        refresh();
    });
    m_timer->start();
    listenNow();
    refresh();
}

void WebDb::listenNow()
{
    // The notifier goes first, because ensure may close the socket it watches. If any step below
    // fails, m_notifier stays null and the next tick tries again. LISTEN holds for one session
    // only, so a new connection needs it anew.
    delete m_notifier;
    m_notifier = nullptr;
    QString why;
    if (!m_listen.ensure(&why))
        return;
    const WebRows r = m_listen.exec("LISTEN dtu_live", {});
    if (!r.ok)
        return;
    m_notifier = new QSocketNotifier(m_listen.socket(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        bool any = false;
        if (pq().PQconsumeInput(m_listen.raw()) != 1) {
            // The listening connection broke: listened again at the next tick.
            m_notifier->deleteLater();
            m_notifier = nullptr;
            m_listen.close();
            return;
        }
        // The queue is emptied first, so a burst of notifications costs one refresh.
        while (PGnotify *n = pq().PQnotifies(m_listen.raw())) {
            any = true;
            pq().PQfreemem(n);
        }
        if (any)
            refresh();
    });
}

void WebDb::refresh()
{
    const WebRows r = m_queries.exec(
        "SELECT station, port, state, step, result, reason, number, unit_id, identity, list_name, list_row,"
        " to_char(changed AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), host,"
        " to_char(heartbeat AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), station_state"
        " FROM dtu_line ORDER BY station, port",
        {});
    QJsonObject line;
    if (r.ok) {
        QJsonArray stations;
        QJsonObject st;
        QJsonArray fixtures;
        // Closes the station being gathered; it does nothing before the first row. Rows come
        // ordered by station, so a change of name ends a group, and the last group needs the call
        // after the loop.
        auto flush = [&] {
            if (st.isEmpty())
                return;
            st.insert(QStringLiteral("fixtures"), fixtures);
            stations << st;
            st = QJsonObject();
            fixtures = QJsonArray();
        };
        for (QStringList row : r.rows) {
            if (row.size() < 15)
                continue;
            // A NULL must stay null for the isNull() tests below.
            for (QString &cell : row)
                if (!cell.isNull())
                    cell = fromDbText(cell);
            if (st.value(QStringLiteral("station")).toString() != row[0]) {
                flush();
                st = {{"station", row[0]}, {"host", row[12]}, {"heartbeat", row[13]}, {"state", row[14]}};
            }
            QJsonObject f{{"port", row[1]}, {"state", row[2]}, {"step", row[3]}, {"result", row[4]},
                          {"reason", row[5]}, {"unit_id", row[7]}, {"identity", row[8]}, {"changed", row[11]}};
            f.insert(QStringLiteral("number"), row[6].isNull() ? QJsonValue() : QJsonValue(row[6].toDouble()));
            f.insert(QStringLiteral("row"), row[10].isNull() ? QJsonValue()
                                                              : QJsonValue(row[9] + QLatin1Char(':') + row[10]));
            fixtures << f;
        }
        flush();
        // Kept so that a later "down" message can still show the stations as last read.
        m_lastStations = stations;
        line = {{"db", "up"}, {"stations", stations}};
    } else if (r.state == "42P01") {
        // Tables of stations that publish no live state yet.
        m_lastStations = QJsonArray();
        line = {{"db", "up"}, {"stations", QJsonArray()}, {"note", "no live state"}};
    } else {
        line = {{"db", "down"}, {"reason", r.why}, {"stations", m_lastStations}};
    }
    // Without this comparison listeners would get the same object every second.
    if (line != m_last) {
        m_last = line;
        emit lineChanged(line);
    }
}

void WebDb::query(const QByteArray &sql, const QStringList &params, Reply reply)
{
    QMetaObject::invokeMethod(this, [this, sql, params, reply] { run(sql, params, reply); }, Qt::QueuedConnection);
}

void WebDb::run(const QByteArray &sql, const QStringList &params, Reply reply)
{
    const WebRows r = m_queries.exec(sql.constData(), params);
    // Tells listeners of the loss without waiting for the next tick, and only if they were last
    // told "up". refresh builds the same object while the reason stays the same, so it does not
    // send it twice.
    if (!r.ok && r.away && !m_last.isEmpty() && m_last.value(QStringLiteral("db")) == QLatin1String("up")) {
        m_last = {{"db", "down"}, {"reason", r.why}, {"stations", m_lastStations}};
        emit lineChanged(m_last);
    }
    // The reply is posted for failed statements too, so callers have to look at ok.
    QMetaObject::invokeMethod(m_home, [reply, r] { reply(r); }, Qt::QueuedConnection);
}
