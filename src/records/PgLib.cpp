/*
 * Loads libpq at run time and talks to the server through it, waiting against a deadline. pgLib()
 * fills the function table once; the other functions call through it without a null test, so
 * pgLib() must have succeeded before they are used. pgConnect() opens a connection and pgRun()
 * sends a statement on it, both waiting in waitPgSocket() between libpq's steps.
 */
#include "PgLib.h"
#include "Catalogue.h"
#include "OnDemandLibrary.h"

#include <QDeadlineTimer>
#include <QLibrary>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <vector>

const PgLib *pgLib(QString *why)
{
    static std::once_flag once;
    static PgLib lib;
    static OnDemandLibrary loaded;
    static QString lacking;   // the first function the file does not have
    // Tried once per process: a failure stays until the program restarts. Other threads wait here
    // until the table is filled.
    std::call_once(once, [] {
        loaded = loadOnDemand("DTU_LIBPQ", QStringLiteral("pq"), 5);
        if (!loaded.library)
            return;
#define DTU_PQ_RESOLVE(f)                                                                                              \
    lib.f = reinterpret_cast<decltype(lib.f)>(loaded.library->resolve(#f));                                            \
    if (!lib.f && lacking.isEmpty())                                                                                   \
        lacking = QStringLiteral(#f);
        DTU_PQ_FUNCTIONS(DTU_PQ_RESOLVE)
#undef DTU_PQ_RESOLVE
    });
    // One function lacking refuses the whole library, so no caller meets a null entry.
    if (loaded.library && lacking.isEmpty())
        return &lib;
    if (why)
        *why = !loaded.library && loaded.absent ? GetText("lang_Why_NoLibpq").arg(loaded.file)
               : !loaded.library              ? GetText("lang_Why_LibraryUnusable").arg(loaded.file, loaded.error)
                                              : GetText("lang_Why_LibraryLacks").arg(loaded.file, lacking);
    return nullptr;
}

namespace {
// Waits until a connection's socket is ready for `events` (POLLIN, POLLOUT)
// or the deadline passes; false on the deadline (*timedOut) or a socket that
// fails. Every database call keeps its own deadline this way.
bool waitPgSocket(int fd, short events, const QDeadlineTimer &deadline, bool *timedOut)
{
    *timedOut = false;
    if (fd < 0)
        return false;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            *timedOut = true;
            return false;
        }
        pollfd p{fd, events, 0};
        // Slices of a second at most: 2500 ms left polls 1000, 1000, then 500. A deadline without
        // end has -1 left and gets 1000 each round. A hung-up socket counts as ready; the libpq
        // call that follows meets the error.
        const int r = ::poll(&p, 1, int(qMin<qint64>(left < 0 ? 1000 : left, 1000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}
} // namespace

// True means the answers were read to the end, not that the statement worked: an SQL error also
// gives true, with failure and state set. failure must come in empty, or the error is not stored.
// *result is the caller's to clear, even after false.
bool pgRun(pg_conn *conn, const char *sql, const QStringList &params, const QDeadlineTimer &deadline,
           pg_result **result, QString *failure, QByteArray *state, bool *timedOut)
{
    const PgLib &pq = *pgLib(nullptr);
    *result = nullptr;
    *timedOut = false;
    // values points into the buffers that bytes owns, so bytes must live until the send. A null
    // QString goes as SQL NULL, an empty one as empty text.
    QList<QByteArray> bytes;
    std::vector<const char *> values;
    for (const QString &p : params) {
        bytes << p.toUtf8();
        values.push_back(p.isNull() ? nullptr : bytes.last().constData());
    }
    bool sent = pq.PQsendQueryParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0) == 1;
    while (sent) {
        const int f = pq.PQflush(conn);
        if (f == 0)
            break;
        if (f < 0 || !waitPgSocket(pq.PQsocket(conn), POLLIN | POLLOUT, deadline, timedOut)
            || pq.PQconsumeInput(conn) != 1)
            sent = false;
    }
    while (sent) {
        while (pq.PQisBusy(conn)) {
            if (!waitPgSocket(pq.PQsocket(conn), POLLIN, deadline, timedOut) || pq.PQconsumeInput(conn) != 1) {
                sent = false;
                break;
            }
        }
        if (!sent)
            break;
        // Read until null: libpq takes no new statement on the connection before that.
        PGresult *next = pq.PQgetResult(conn);
        if (!next)
            break;
        const ExecStatusType st = pq.PQresultStatus(next);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && failure->isEmpty()) {
            *failure = QString::fromUtf8(pq.PQresultErrorMessage(next)).trimmed();
            *state = QByteArray(pq.PQresultErrorField(next, PG_DIAG_SQLSTATE));
        }
        pq.PQclear(*result);
        *result = next;
    }
    return sent;
}

QString pgText(const pg_conn *c)
{
    return QString::fromUtf8(pgLib(nullptr)->PQerrorMessage(c)).trimmed().section(QLatin1Char('\n'), 0, 0);
}

pg_conn *pgConnect(const QString &url, const QString &application, int connectMs, int statementMs, QString *why)
{
    const PgLib &pq = *pgLib(nullptr);
    const QByteArray u = url.toUtf8();
    const QByteArray app = application.toUtf8();
    // A later setting overrides an earlier one, and dbname is expanded into the settings url
    // holds: it stands last so that url can replace these defaults.
    const char *keys[] = {"connect_timeout", "application_name", "keepalives", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const QByteArray connectSeconds = QByteArray::number(qMax(2, connectMs / 1000));
    const QByteArray userTimeout = QByteArray::number(statementMs);
    const char *values[] = {connectSeconds.constData(), app.constData(), "1", "5", "2", "2",
                            userTimeout.constData(), u.constData(), nullptr};
    pg_conn *conn = pq.PQconnectStartParams(keys, values, 1);
    const QDeadlineTimer deadline(connectMs);
    bool timedOut = false;
    // libpq's rule: before the first PQconnectPoll, wait as if it had asked to write.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (conn && pq.PQstatus(conn) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        if (!waitPgSocket(pq.PQsocket(conn), st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, &timedOut))
            break;
        st = pq.PQconnectPoll(conn);
    }
    if (conn && st == PGRES_POLLING_OK && pq.PQstatus(conn) == CONNECTION_OK)
        return conn;
    *why = timedOut ? GetText("lang_Why_DbNoAnswer").arg(connectMs / 1000)
           : conn    ? pgText(conn)
                     : GetText("lang_Why_NoMemory");
    // A failed connection must be finished too, but after pgText() has copied the message it owns.
    if (conn)
        pq.PQfinish(conn);
    return nullptr;
}
