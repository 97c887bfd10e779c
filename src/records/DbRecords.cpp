#include "DbRecords.h"
#include "UnitCounter.h"
#include "BenchLog.h"
#include "Catalogue.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <cerrno>

namespace {

// The tables; a factory's own systems may read them (README: "Several stations").
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS dtu_schema (version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dtu_series ("
    " pattern text PRIMARY KEY,"
    " next_number bigint NOT NULL CHECK (next_number >= 0),"
    " changed timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS dtu_attempts ("
    " id uuid PRIMARY KEY,"
    " time timestamptz NOT NULL,"
    " station text NOT NULL,"
    " port text NOT NULL,"
    " action text NOT NULL,"
    " result text NOT NULL,"
    " passed boolean NOT NULL,"
    " unit boolean NOT NULL,"
    " unit_id text NOT NULL,"
    " identity text,"
    " series text,"
    " number bigint,"
    " number_fate text,"
    " rework boolean NOT NULL DEFAULT false,"
    " seconds double precision,"
    " failed_step text,"
    " differences jsonb NOT NULL DEFAULT '[]',"
    " note text,"
    " speed_found integer,"
    " profile text,"
    " profile_sha256 text,"
    " values_sha256 text,"
    " list_name text,"
    " list_row integer,"
    " version text NOT NULL,"
    " recorded timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS dtu_list_rows ("
    " list_name text NOT NULL,"
    " line integer NOT NULL,"
    " row_hash text NOT NULL,"
    " identity text,"
    " taken timestamptz NOT NULL DEFAULT now(),"
    " station text NOT NULL,"
    " PRIMARY KEY (list_name, line))",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_time ON dtu_attempts (time)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_identity ON dtu_attempts (identity)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_number ON dtu_attempts (series, number)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_unit_id ON dtu_attempts (unit_id)",
};

constexpr int kRetryMs = 3000;

// Waits until the socket is ready for `events` or the deadline passes;
// false on the deadline (or a socket that fails).
bool waitSocket(int fd, short events, const QDeadlineTimer &deadline, bool *timedOut)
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
        const int r = ::poll(&p, 1, int(qMin<qint64>(left < 0 ? 1000 : left, 1000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

void quiet(void *, const char *) {}

QString pgText(const pg_conn *c)
{
    return QString::fromUtf8(PQerrorMessage(c)).trimmed().section(QLatin1Char('\n'), 0, 0);
}

} // namespace

struct DbRecords::Result {
    std::shared_ptr<PGresult> r;
    explicit operator bool() const { return bool(r); }
    int rows() const { return r ? PQntuples(r.get()) : 0; }
    QString at(int row, int col) const { return QString::fromUtf8(PQgetvalue(r.get(), row, col)); }
    bool null(int row, int col) const { return PQgetisnull(r.get(), row, col); }
};

DbRecords::DbRecords(const QString &url, const QString &station, const QString &spoolPath)
    : m_url(url), m_station(station), m_spool(spoolPath)
{
}

DbRecords::~DbRecords()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool DbRecords::checkUrl(const QString &url, QString *why)
{
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(url.toUtf8().constData(), &err);
    if (!opts) {
        if (why)
            *why = GetText("lang_Why_BadUrl").arg(err ? QString::fromUtf8(err).trimmed() : QString());
        PQfreemem(err);
        return false;
    }
    bool password = false;
    for (PQconninfoOption *o = opts; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(opts);
    if (password && why)
        *why = GetText("lang_Why_UrlPassword");
    return !password;
}

QString DbRecords::describe(const QString &url)
{
    PQconninfoOption *opts = PQconninfoParse(url.toUtf8().constData(), nullptr);
    if (!opts)
        return url;
    QString host, port, db, user;
    for (PQconninfoOption *o = opts; o->keyword; ++o) {
        const QString v = o->val ? QString::fromUtf8(o->val) : QString();
        if (qstrcmp(o->keyword, "host") == 0)
            host = v;
        else if (qstrcmp(o->keyword, "port") == 0)
            port = v;
        else if (qstrcmp(o->keyword, "dbname") == 0)
            db = v;
        else if (qstrcmp(o->keyword, "user") == 0)
            user = v;
    }
    PQconninfoFree(opts);
    return QStringLiteral("postgresql://%1%2%3/%4")
        .arg(user.isEmpty() ? QString() : user + QLatin1Char('@'), host,
             port.isEmpty() ? QString() : QLatin1Char(':') + port, db);
}

bool DbRecords::open(QString *why)
{
    return checkUrl(m_url, why) && connectNow(why);
}

bool DbRecords::connectNow(QString *why)
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_lastTry.start();
    const QByteArray url = m_url.toUtf8();
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    // A server that stops answering is noticed within seconds, not when TCP
    // gives up many minutes later: keepalives, a TCP user time-out, and a
    // deadline on every step that this side keeps itself (a stopped server's
    // kernel still answers keepalives).
    const char *keys[] = {"connect_timeout", "application_name", "keepalives", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const QByteArray connectSeconds = QByteArray::number(qMax(2, kConnectMs / 1000));
    const QByteArray userTimeout = QByteArray::number(kStatementMs);
    const char *values[] = {connectSeconds.constData(), app.constData(), "1", "5", "2", "2",
                            userTimeout.constData(), url.constData(), nullptr};
    m_conn = PQconnectStartParams(keys, values, 1);
    const QDeadlineTimer deadline(kConnectMs);
    bool timedOut = false;
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (m_conn && PQstatus(m_conn) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        if (!waitSocket(PQsocket(m_conn), st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, &timedOut))
            break;
        st = PQconnectPoll(m_conn);
    }
    if (!m_conn || st != PGRES_POLLING_OK || PQstatus(m_conn) != CONNECTION_OK) {
        const QString text = timedOut ? GetText("lang_Why_DbNoAnswer").arg(kConnectMs / 1000)
                             : m_conn ? pgText(m_conn)
                                      : GetText("lang_Why_NoMemory");
        setDown(text);
        if (why)
            *why = text;
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        // The wait till the next try runs from the end of this one, which
        // may itself have waited for the deadline.
        m_lastTry.start();
        return false;
    }
    PQsetNoticeProcessor(m_conn, quiet, nullptr);
    PQsetnonblocking(m_conn, 1);
    // A transaction left open by a station that froze holds no series for
    // every other station: the server ends it.
    exec("SET idle_in_transaction_session_timeout = 10000", {}, nullptr);
    if (!m_conn || !makeTables(why)) {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    setDown(QString());
    return true;
}

void DbRecords::setDown(const QString &why)
{
    QMutexLocker l(&m_stateMutex);
    m_downWhy = why;
}

QString DbRecords::downReason() const
{
    QMutexLocker l(&m_stateMutex);
    return m_downWhy;
}

bool DbRecords::reachable(QString *why)
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // Not at every event: a server that is down is asked again after a while.
    if (m_lastTry.isValid() && m_lastTry.elapsed() < kRetryMs) {
        if (why)
            *why = downReason();
        return false;
    }
    return connectNow(why);
}

bool DbRecords::makeTables(QString *why)
{
    // Two stations starting at once on a new database make the tables once.
    QStringList steps{QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(7340551)")};
    for (const char *sql : kSchema)
        steps << QLatin1String(sql);
    for (const QString &sql : steps)
        if (!exec(sql.toUtf8().constData(), {}, why))
            return false;
    Result v = exec("SELECT max(version) FROM dtu_schema", {}, why);
    if (!v)
        return false;
    if (v.null(0, 0)) {
        if (!exec("INSERT INTO dtu_schema (version) VALUES ($1)", {QString::number(kSchemaVersion)}, why))
            return false;
    } else if (v.at(0, 0).toInt() > kSchemaVersion) {
        if (why)
            *why = GetText("lang_Why_NewerSchema").arg(v.at(0, 0));
        exec("ROLLBACK", {}, nullptr);
        return false;
    }
    return bool(exec("COMMIT", {}, why));
}

DbRecords::Result DbRecords::exec(const char *sql, const QStringList &params, QString *why)
{
    Result out;
    if (!m_conn) {
        if (why)
            *why = downReason();
        return out;
    }
    QList<QByteArray> bytes;
    std::vector<const char *> values;
    for (const QString &p : params) {
        bytes << p.toUtf8();
        values.push_back(p.isNull() ? nullptr : bytes.last().constData());
    }
    // Sent and awaited with a deadline: a server that stopped answering
    // after the connect (a hung server, a network that drops packets) costs
    // this long, and then the connection is given up.
    const QDeadlineTimer deadline(kStatementMs);
    bool timedOut = false;
    bool sent = PQsendQueryParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0) == 1;
    while (sent) {
        const int f = PQflush(m_conn);
        if (f == 0)
            break;
        if (f < 0 || !waitSocket(PQsocket(m_conn), POLLIN | POLLOUT, deadline, &timedOut)
            || PQconsumeInput(m_conn) != 1)
            sent = false;
    }
    PGresult *r = nullptr;
    QString failure;
    while (sent) {
        while (PQisBusy(m_conn)) {
            if (!waitSocket(PQsocket(m_conn), POLLIN, deadline, &timedOut) || PQconsumeInput(m_conn) != 1) {
                sent = false;
                break;
            }
        }
        if (!sent)
            break;
        PGresult *next = PQgetResult(m_conn);
        if (!next)
            break;
        const ExecStatusType st = PQresultStatus(next);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && failure.isEmpty())
            failure = QString::fromUtf8(PQresultErrorMessage(next)).trimmed();
        PQclear(r);
        r = next;
    }
    if (sent && failure.isEmpty() && r) {
        out.r.reset(r, PQclear);
        return out;
    }
    PQclear(r);
    if (!sent || PQstatus(m_conn) != CONNECTION_OK) {
        // The server went away or did not answer in time: the next call
        // waits before trying again.
        const QString text = timedOut ? GetText("lang_Why_DbNoAnswer").arg(kStatementMs / 1000)
                             : failure.isEmpty() ? pgText(m_conn)
                                                 : failure;
        setDown(text);
        PQfinish(m_conn);
        m_conn = nullptr;
        m_lastTry.start();
        if (why)
            *why = text.section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    // A transaction left open would take every later statement down.
    PGresult *rb = PQexec(m_conn, "ROLLBACK");
    PQclear(rb);
    if (why)
        *why = failure.section(QLatin1Char('\n'), 0, 0);
    return out;
}

Records::Take DbRecords::takeNumber(const QString &series, qint64 last, qint64 *n, QString *why)
{
    if (!reachable(why))
        return Take::Unavailable;
    const QString limit = QString::number(last >= 0 ? qMin(last, UnitCounter::kMax - 1) : UnitCounter::kMax - 1);
    // One statement: the number is taken and its successor saved at once,
    // whoever else takes numbers of the series at the same moment.
    for (int round = 0; round < 2; ++round) {
        Result r = exec("UPDATE dtu_series SET next_number = next_number + 1, changed = now()"
                        " WHERE pattern = $1 AND next_number <= $2::bigint RETURNING next_number - 1",
                        {series, limit}, why);
        if (!r)
            return m_conn ? Take::NotSaved : Take::Unavailable;
        if (r.rows() == 1) {
            *n = r.at(0, 0).toLongLong();
            return Take::Ok;
        }
        if (round == 1)
            break;   // the series is there: its numbers are used up
        // A new series, unless another station made it a moment ago: either
        // way the number is taken again.
        if (!exec("INSERT INTO dtu_series (pattern, next_number) VALUES ($1, 1) ON CONFLICT DO NOTHING", {series}, why))
            return m_conn ? Take::NotSaved : Take::Unavailable;
    }
    return Take::NoneLeft;
}

bool DbRecords::giveBack(const QString &series, qint64 n)
{
    if (!reachable())
        return false;
    Result r = exec("UPDATE dtu_series SET next_number = $2::bigint, changed = now()"
                    " WHERE pattern = $1 AND next_number = $2::bigint + 1 RETURNING pattern",
                    {series, QString::number(n)}, nullptr);
    return r && r.rows() == 1;
}

qint64 DbRecords::nextNumber(const QString &series)
{
    if (!reachable())
        return -1;
    Result r = exec("SELECT next_number FROM dtu_series WHERE pattern = $1", {series}, nullptr);
    if (!r)
        return -1;
    return r.rows() == 1 ? r.at(0, 0).toLongLong() : 1;
}

Records::Set DbRecords::setNext(const QString &series, qint64 next, bool rewind, QString *why, qint64 *current)
{
    if (!reachable(why))
        return Set::NotSaved;
    if (!exec("BEGIN", {}, why)
        || !exec("INSERT INTO dtu_series (pattern, next_number) VALUES ($1, 1) ON CONFLICT DO NOTHING", {series}, why))
        return Set::NotSaved;
    Result now = exec("SELECT next_number FROM dtu_series WHERE pattern = $1 FOR UPDATE", {series}, why);
    if (!now)
        return Set::NotSaved;
    const qint64 at = now.at(0, 0).toLongLong();
    if (next < at && !rewind) {
        exec("ROLLBACK", {}, nullptr);
        if (current)
            *current = at;
        return Set::Backwards;
    }
    if (!exec("UPDATE dtu_series SET next_number = $2::bigint, changed = now() WHERE pattern = $1",
              {series, QString::number(next)}, why)
        || !exec("COMMIT", {}, why))
        return Set::NotSaved;
    return Set::Ok;
}

bool DbRecords::canNumber(const QString &, QString *why)
{
    return reachable(why);
}

qint64 DbRecords::numberOf(const QString &series, const QString &identity)
{
    if (identity.isEmpty())
        return -1;
    if (!reachable())
        return kUnknown;
    Result r = exec("SELECT number FROM dtu_attempts WHERE series = $1 AND identity = $2 AND number_fate = 'used'"
                    " ORDER BY time DESC LIMIT 1",
                    {series, identity}, nullptr);
    if (!r)
        return kUnknown;
    return r.rows() == 1 ? r.at(0, 0).toLongLong() : -1;
}

bool DbRecords::insert(const BenchRecord &r, QString *why)
{
    const QJsonObject o = recordJson(r);
    const QString diffs = QString::fromUtf8(QJsonDocument(o.value(QStringLiteral("differences")).toArray()).toJson(QJsonDocument::Compact));
    auto opt = [](const QString &s) { return s.isEmpty() ? QString() : s; };
    // ON CONFLICT: an attempt the spool hands over again is recorded once.
    Result res = exec(
        "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, identity, series,"
        " number, number_fate, rework, seconds, failed_step, differences, note, speed_found, profile, profile_sha256,"
        " values_sha256, version, list_name, list_row) VALUES ($1::uuid, $2::timestamptz, $3, $4, $5, $6, $7::boolean,"
        " $8::boolean, $9, $10, $11, $12::bigint, $13, $14::boolean, $15::double precision, $16, $17::jsonb, $18,"
        " $19::integer, $20, $21, $22, $23, $24, $25::integer) ON CONFLICT (id) DO NOTHING",
        {r.id, r.when.toOffsetFromUtc(r.when.offsetFromUtc()).toString(Qt::ISODateWithMs), r.station, r.port, r.action,
         r.result, r.passed() ? QStringLiteral("true") : QStringLiteral("false"),
         r.unit ? QStringLiteral("true") : QStringLiteral("false"), r.unitId, opt(r.identity), opt(r.series),
         r.number >= 0 ? QString::number(r.number) : QString(), opt(r.numberFate),
         r.rework ? QStringLiteral("true") : QStringLiteral("false"), QString::number(r.seconds, 'f', 3),
         opt(r.failedStep), diffs, r.differenceList.isEmpty() ? opt(r.differences) : QString(),
         r.speedFound > 0 ? QString::number(r.speedFound) : QString(), opt(r.profilePath), opt(r.profileSha256),
         opt(r.valuesSha256), QStringLiteral(DTU_VERSION), opt(r.listName),
         r.listRow > 0 ? QString::number(r.listRow) : QString()},
        why);
    return bool(res);
}

bool DbRecords::deliver(QString *why)
{
    if (!reachable(why))
        return false;
    m_spool.drain([this](const BenchRecord &r) { return insert(r, nullptr); }, why);
    // Attempts the spool could not take (its disk full) go straight in.
    QList<BenchRecord> held;
    {
        QMutexLocker l(&m_stateMutex);
        held = m_held;
    }
    QSet<QString> done;
    for (const BenchRecord &r : held)
        if (insert(r, nullptr))
            done.insert(r.id);
    if (!done.isEmpty()) {
        QMutexLocker l(&m_stateMutex);
        m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [&](const BenchRecord &r) { return done.contains(r.id); }),
                     m_held.end());
    }
    return !undelivered();
}

bool DbRecords::undelivered() const
{
    {
        QMutexLocker l(&m_stateMutex);
        if (!m_held.isEmpty())
            return true;
    }
    return QFileInfo::exists(m_spool.path());
}

// Every attempt goes to the local spool first, synced, and from there into
// the database (each once: the database knows each attempt's id), so a
// fixture never waits for the server to keep its record.
bool DbRecords::record(const BenchRecord &r, QString *why)
{
    // The CSV log, when one is set, holds the same attempts.
    const bool logged = logRecord(m_logPath, r, &m_unlogged, why);
    QString spoolWhy;
    const bool spooled = spoolHeld(&r, &spoolWhy);
    if (spooled || downReason().isEmpty())
        return logged;   // on disk, or kept for a database that answers
    if (why && logged)
        *why = GetText("lang_Why_SpoolFailed").arg(m_spool.path(), spoolWhy);
    return false;
}

bool DbRecords::spoolHeld(const BenchRecord *r, QString *why)
{
    QMutexLocker l(&m_stateMutex);
    if (r)
        m_held.append(*r);
    while (!m_held.isEmpty()) {
        if (!m_spool.append(m_held.first(), why))
            return false;
        m_held.removeFirst();
    }
    return true;
}

bool DbRecords::canRecord(QString *why)
{
    if (!logReady(m_logPath, &m_unlogged, why))
        return false;
    QString spoolWhy;
    if (spoolHeld(nullptr, &spoolWhy) && m_spool.writable(&spoolWhy))
        return true;
    // The local disk takes no record: a database that answers still does,
    // a few at a time.
    {
        QMutexLocker l(&m_stateMutex);
        if (m_downWhy.isEmpty() && m_held.size() < kHeldMax)
            return true;
    }
    if (why)
        *why = GetText("lang_Why_SpoolFailed").arg(m_spool.path(), spoolWhy);
    return false;
}

QList<BenchRecord> DbRecords::unrecorded() const
{
    QMutexLocker l(&m_stateMutex);
    return m_unlogged + m_held;
}

bool DbRecords::history(const HistoryFilter &f, QList<BenchRecord> *out, QString *why)
{
    if (!reachable(why))
        return false;
    QString sql = QStringLiteral(
        "SELECT id, time, station, port, action, result, unit, unit_id, identity, series, number, number_fate,"
        " rework, seconds, failed_step, differences, note, speed_found, profile, profile_sha256, values_sha256,"
        " list_name, list_row FROM dtu_attempts WHERE true");
    QStringList params;
    auto where = [&](const QString &column, const QString &value, const char *cast = "") {
        if (value.isEmpty())
            return;
        params << value;
        sql += QStringLiteral(" AND %1 = $%2%3").arg(column).arg(params.size()).arg(QLatin1String(cast));
    };
    where(QStringLiteral("number"), f.number, "::bigint");
    where(QStringLiteral("unit_id"), f.packet);
    where(QStringLiteral("identity"), f.identity);
    where(QStringLiteral("station"), f.station);
    if (f.since.isValid()) {
        params << f.since.toOffsetFromUtc(f.since.offsetFromUtc()).toString(Qt::ISODateWithMs);
        sql += QStringLiteral(" AND time >= $%1::timestamptz").arg(params.size());
    }
    sql += QStringLiteral(" ORDER BY time DESC, recorded DESC");
    if (f.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(f.limit);
    Result r = exec(sql.toUtf8().constData(), params, why);
    if (!r)
        return false;
    out->clear();
    for (int i = 0; i < r.rows(); ++i) {
        BenchRecord b;
        b.id = r.at(i, 0);
        b.when = QDateTime::fromString(r.at(i, 1).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
        b.station = r.at(i, 2);
        b.port = r.at(i, 3);
        b.action = r.at(i, 4);
        b.result = r.at(i, 5);
        b.unit = r.at(i, 6) == QLatin1String("t");
        b.unitId = r.at(i, 7);
        b.identity = r.at(i, 8);
        b.series = r.at(i, 9);
        b.number = r.null(i, 10) ? -1 : r.at(i, 10).toLongLong();
        b.numberFate = r.at(i, 11);
        b.rework = r.at(i, 12) == QLatin1String("t");
        b.seconds = r.at(i, 13).toDouble();
        b.failedStep = r.at(i, 14);
        QStringList words;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.at(i, 15).toUtf8()).array()) {
            const QJsonObject d = v.toObject();
            b.differenceList.append({d.value(QStringLiteral("field")).toString(),
                                     d.value(QStringLiteral("written")).toString(),
                                     d.value(QStringLiteral("read_back")).toString()});
            words << b.differenceList.last().field + QStringLiteral(": ") + b.differenceList.last().written
                         + QStringLiteral(" -> ") + b.differenceList.last().readBack;
        }
        b.differences = words.isEmpty() ? r.at(i, 16) : words.join(QStringLiteral("; "));
        b.speedFound = r.null(i, 17) ? 0 : r.at(i, 17).toInt();
        b.profilePath = r.at(i, 18);
        b.profileSha256 = r.at(i, 19);
        b.valuesSha256 = r.at(i, 20);
        b.listName = r.at(i, 21);
        b.listRow = r.null(i, 22) ? 0 : r.at(i, 22).toInt();
        *out << b;
    }
    return true;
}

bool DbRecords::takenRows(const QString &list, QHash<int, QString> *taken, QString *why)
{
    Result r = exec("SELECT line, row_hash FROM dtu_list_rows WHERE list_name = $1",
                    {QFileInfo(list).fileName()}, why);
    if (!r)
        return false;
    for (int i = 0; i < r.rows(); ++i)
        taken->insert(r.at(i, 0).toInt(), r.at(i, 1));
    return true;
}

namespace {
// A row taken that holds other values now, or that the list no longer has.
} // namespace

Records::TakeRow DbRecords::takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity,
                                    int *line, QString *why)
{
    if (!reachable(why))
        return TakeRow::Unavailable;
    const QString name = QFileInfo(list).fileName();
    // Another station may take a row at the same moment: the one whose
    // insert lands has it, the other takes the next.
    for (int round = 0; round < 50; ++round) {
        QHash<int, QString> taken;
        if (!takenRows(list, &taken, why))
            return m_conn ? TakeRow::NotSaved : TakeRow::Unavailable;
        if (const int changed = changedRow(taken, rows)) {
            if (why)
                *why = GetText("lang_Why_ListChanged").arg(changed);
            return TakeRow::Changed;
        }
        const QList<int> used = taken.keys();
        const int picked = pickRow(rows, QSet<int>(used.cbegin(), used.cend()), identity);
        if (picked < 0)
            return TakeRow::NoneLeft;
        QString hash, rowIdentity;
        for (const ListRow &r : rows)
            if (r.line == picked) {
                hash = r.hash;
                rowIdentity = r.identity;
            }
        // A unit back for re-work takes its own row again.
        Result got = exec("INSERT INTO dtu_list_rows (list_name, line, row_hash, identity, station)"
                          " VALUES ($1, $2::integer, $3, $4, $5)"
                          " ON CONFLICT (list_name, line) DO UPDATE SET taken = now()"
                          " WHERE dtu_list_rows.identity IS NOT NULL AND dtu_list_rows.identity = EXCLUDED.identity"
                          " RETURNING line",
                          {name, QString::number(picked), hash, identity.isEmpty() ? rowIdentity : identity, m_station},
                          why);
        if (!got)
            return m_conn ? TakeRow::NotSaved : TakeRow::Unavailable;
        if (got.rows() == 1) {
            *line = picked;
            return TakeRow::Ok;
        }
    }
    if (why)
        *why = GetText("lang_Why_NoLock");
    return TakeRow::NotSaved;
}

void DbRecords::giveBackRow(const QString &list, int line)
{
    if (reachable())
        exec("DELETE FROM dtu_list_rows WHERE list_name = $1 AND line = $2::integer",
             {QFileInfo(list).fileName(), QString::number(line)}, nullptr);
}

bool DbRecords::checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why)
{
    if (!reachable(why))
        return false;
    QHash<int, QString> taken;
    if (!takenRows(list, &taken, why))
        return false;
    if (const int changed = changedRow(taken, rows)) {
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(changed);
        return false;
    }
    if (rowsLeft) {
        *rowsLeft = 0;
        for (const ListRow &r : rows)
            *rowsLeft += !taken.contains(r.line);
    }
    return true;
}
