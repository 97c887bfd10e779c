#pragma once
#include <QString>
#include <QStringList>

class QDeadlineTimer;

#include <libpq-fe.h>

// PostgreSQL's client library, loaded when a database is first used rather
// than linked: it brings TLS, Kerberos and LDAP along (some twenty
// libraries), which every start without a database would load for nothing.
// Its header gives the types only; the functions the records call are these.
#define DTU_PQ_FUNCTIONS(X)                                                                                            \
    X(PQconnectStartParams)                                                                                            \
    X(PQconnectPoll)                                                                                                   \
    X(PQstatus)                                                                                                        \
    X(PQsocket)                                                                                                        \
    X(PQerrorMessage)                                                                                                  \
    X(PQfinish)                                                                                                        \
    X(PQsetNoticeProcessor)                                                                                            \
    X(PQsetnonblocking)                                                                                                \
    X(PQconninfoParse)                                                                                                 \
    X(PQconninfoFree)                                                                                                  \
    X(PQfreemem)                                                                                                       \
    X(PQsendQueryParams)                                                                                               \
    X(PQflush)                                                                                                         \
    X(PQconsumeInput)                                                                                                  \
    X(PQisBusy)                                                                                                        \
    X(PQgetResult)                                                                                                     \
    X(PQexec)                                                                                                          \
    X(PQresultStatus)                                                                                                  \
    X(PQresultErrorMessage)                                                                                            \
    X(PQresultErrorField)                                                                                              \
    X(PQntuples)                                                                                                       \
    X(PQgetvalue)                                                                                                      \
    X(PQgetisnull)                                                                                                     \
    X(PQclear)                                                                                                         \
    X(PQnotifies)                                                                                                      \
    X(PQnfields)

struct PgLib {
#define DTU_PQ_SLOT(f) decltype(&::f) f = nullptr;
    DTU_PQ_FUNCTIONS(DTU_PQ_SLOT)
#undef DTU_PQ_SLOT
};

// The library, loaded at the first call whichever thread makes it (a second
// thread asking meanwhile waits for that load); null, with why in the
// user's language, when it is not installed or not usable. It is libpq.so.5,
// or the file that DTU_LIBPQ names.
const PgLib *pgLib(QString *why);

// A connection's last error, its first line.
QString pgText(const pg_conn *c);

// Connects by the URL, all by connectMs: a server that stops answering is
// noticed within seconds, not when TCP gives up many minutes later
// (keepalives, a TCP user time-out of statementMs, and a deadline this side
// keeps itself: a stopped server's kernel still answers keepalives). The
// connection, or null with *why (its first line; on the deadline, that it
// did not answer).
pg_conn *pgConnect(const QString &url, const QString &application, int connectMs, int statementMs, QString *why);

// Sends one statement with its parameters (a null QString is SQL NULL) on a
// non-blocking connection and takes its answer, all by the deadline. *result:
// the last result (the caller clears it), or null; *failure and *state: the
// first error's text and SQLSTATE. False when the connection failed or the
// deadline passed (*timedOut) before the answer was whole.
bool pgRun(pg_conn *conn, const char *sql, const QStringList &params, const QDeadlineTimer &deadline,
           pg_result **result, QString *failure, QByteArray *state, bool *timedOut);
