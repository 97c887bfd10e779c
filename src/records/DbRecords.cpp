#include "DbRecords.h"
#include "UnitCounter.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "DbText.h"
#include "PgLib.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <memory>

namespace {

// Schema 1 kept a list's rows by the list's file name alone: they go on
// under that name as their key. The same block is in docs/schema.sql.
const char *const kMigrateListRows =
    "DO $$ BEGIN"
    " IF to_regclass('dtu_list_rows') IS NOT NULL AND NOT EXISTS (SELECT FROM information_schema.columns"
    "   WHERE table_schema = current_schema() AND table_name = 'dtu_list_rows' AND column_name = 'list_key') THEN"
    "  ALTER TABLE dtu_list_rows ADD COLUMN list_key text;"
    "  UPDATE dtu_list_rows SET list_key = 'name:' || list_name;"
    "  ALTER TABLE dtu_list_rows ALTER COLUMN list_key SET NOT NULL;"
    "  ALTER TABLE dtu_list_rows ADD COLUMN free boolean NOT NULL DEFAULT false;"
    "  ALTER TABLE dtu_list_rows DROP CONSTRAINT dtu_list_rows_pkey;"
    "  ALTER TABLE dtu_list_rows ADD PRIMARY KEY (list_key, line);"
    " END IF;"
    " END $$";

// The tables; a factory's own systems may read them (README: "Several stations").
// docs/schema.sql makes the same for an administrator (a test compares them).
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
    // A list's rows taken, under the list's key (a hash of what the list
    // held when its first row was taken; a list that gained rows since goes
    // on under it); a row given back is marked free, never deleted.
    "CREATE TABLE IF NOT EXISTS dtu_list_rows ("
    " list_key text NOT NULL,"
    " list_name text NOT NULL,"
    " line integer NOT NULL,"
    " row_hash text NOT NULL,"
    " identity text,"
    " taken timestamptz NOT NULL DEFAULT now(),"
    " station text NOT NULL,"
    " free boolean NOT NULL DEFAULT false,"
    " PRIMARY KEY (list_key, line))",
    "CREATE INDEX IF NOT EXISTS dtu_list_rows_name ON dtu_list_rows (list_name)",
    "CREATE INDEX IF NOT EXISTS dtu_list_rows_identity ON dtu_list_rows (list_key, identity) WHERE NOT free",
    "CREATE INDEX IF NOT EXISTS dtu_list_rows_free ON dtu_list_rows (list_key, line) WHERE free",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_time ON dtu_attempts (time)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_identity ON dtu_attempts (identity)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_number ON dtu_attempts (series, number)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_unit_id ON dtu_attempts (unit_id)",
    // Every look-up of the history from an index, in its order (newest
    // first, and a page after the last one's key): a year of attempts is
    // no full read. Tables of schema 2 made before these get them from
    // db init (makeIndexes); until then they answer all the same, slower.
    "CREATE INDEX IF NOT EXISTS dtu_attempts_latest ON dtu_attempts (time, recorded, id)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_number_alone ON dtu_attempts (number)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_station ON dtu_attempts (station, time, recorded, id)",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_failures ON dtu_attempts (time, recorded, id)"
    " WHERE result NOT IN ('ok', 'verified')",
    "CREATE INDEX IF NOT EXISTS dtu_attempts_list_row ON dtu_attempts (list_name, list_row)",
    // The live state: a row per station with its heartbeat (the server's
    // clock), a row per fixture, and the line as a reader sees it (a station
    // whose heartbeat is older than kOfflineSeconds is offline). Optional:
    // without them the records work as before.
    "CREATE TABLE IF NOT EXISTS dtu_stations ("
    " station text PRIMARY KEY,"
    " host text NOT NULL,"
    " started timestamptz NOT NULL,"
    " heartbeat timestamptz NOT NULL DEFAULT now(),"
    " running boolean NOT NULL,"
    " version text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dtu_live ("
    " station text NOT NULL,"
    " port text NOT NULL,"
    " state text NOT NULL,"
    " step text,"
    " result text,"
    " reason text,"
    " number bigint,"
    " unit_id text,"
    " identity text,"
    " list_name text,"
    " list_row integer,"
    " changed timestamptz NOT NULL,"
    " PRIMARY KEY (station, port))",
    "CREATE OR REPLACE VIEW dtu_line AS SELECT l.station, l.port, l.state, l.step, l.result, l.reason, l.number,"
    " l.unit_id, l.identity, l.list_name, l.list_row, l.changed, s.host, s.heartbeat,"
    " CASE WHEN s.station IS NULL OR NOT s.running THEN 'stopped'"
    "  WHEN s.heartbeat < now() - interval '6 seconds' THEN 'offline' ELSE 'online' END AS station_state"
    " FROM dtu_live l LEFT JOIN dtu_stations s ON s.station = l.station",
};
constexpr const char kCreateIndex[] = "CREATE INDEX IF NOT EXISTS ";

// What a station does with each table: the least its role needs (README:
// the GRANTs for the stations' role). No sequences: attempts carry their
// own UUIDs.
const char *const kNeeds[][2] = {
    {"dtu_schema", "SELECT"},
    {"dtu_series", "SELECT"}, {"dtu_series", "INSERT"}, {"dtu_series", "UPDATE"},
    {"dtu_attempts", "SELECT"}, {"dtu_attempts", "INSERT"},
    {"dtu_list_rows", "SELECT"}, {"dtu_list_rows", "INSERT"}, {"dtu_list_rows", "UPDATE"},
};
const char *const kTables[] = {"dtu_schema", "dtu_series", "dtu_attempts", "dtu_list_rows"};
// The live state's: a station goes on without them (and says so once).
const char *const kLiveNeeds[][2] = {
    {"dtu_stations", "SELECT"}, {"dtu_stations", "INSERT"}, {"dtu_stations", "UPDATE"},
    {"dtu_live", "SELECT"}, {"dtu_live", "INSERT"}, {"dtu_live", "UPDATE"},
};
const char *const kLiveTables[] = {"dtu_stations", "dtu_live"};

constexpr int kRetryMs = 3000;

// A password's key, in a key=value string or a URI's query (conservative:
// sslpassword too, whatever the case).
bool isPasswordKey(const QString &key)
{
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

bool isConninfoSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
           || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

// key=value pairs as libpq reads them (a value quoted with '...', a
// backslash taking the next character as it is), without the password's.
// After a password key that libpq could not read, nothing is kept: any of
// it may be the password.
QString pairsWithoutPassword(const QString &s, bool *had)
{
    QString out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && isConninfoSpace(s.at(i)))
            ++i;
        const qsizetype k0 = i;
        while (i < n && s.at(i) != QLatin1Char('=') && !isConninfoSpace(s.at(i)))
            ++i;
        const QString key = s.mid(k0, i - k0);
        while (i < n && isConninfoSpace(s.at(i)))
            ++i;
        if (i >= n || s.at(i) != QLatin1Char('=')) {
            if (isPasswordKey(key)) {
                *had = true;
                return out;
            }
            out += s.mid(start, i - start);
            continue;
        }
        ++i;
        while (i < n && isConninfoSpace(s.at(i)))
            ++i;
        bool empty = true;
        if (i < n && s.at(i) == QLatin1Char('\'')) {
            bool closed = false;
            for (++i; i < n && !closed; ++i) {
                if (s.at(i) == QLatin1Char('\'')) {
                    closed = true;
                    continue;
                }
                if (s.at(i) == QLatin1Char('\\'))
                    ++i;
                empty = false;
            }
            if (!closed && isPasswordKey(key)) {
                *had = *had || !empty;
                return out;
            }
        } else {
            for (; i < n && !isConninfoSpace(s.at(i)); ++i) {
                if (s.at(i) == QLatin1Char('\\'))
                    ++i;
                empty = false;
            }
        }
        if (isPasswordKey(key))
            *had = *had || !empty;
        else
            out += s.mid(start, i - start);
    }
    return out;
}

// A URI without the password of its user part and of its query. The user
// part ends where libpq ends it (the first '@' before any '/'), or at a later
// '@' before the query: a '/' or '@' left unencoded in a password.
QString uriWithoutPassword(const QString &url, qsizetype prefix, bool *had)
{
    qsizetype at = -1;
    for (qsizetype i = prefix; i < url.size() && url.at(i) != QLatin1Char('/'); ++i)
        if (url.at(i) == QLatin1Char('@')) {
            at = i;
            break;
        }
    const qsizetype query = url.indexOf(QLatin1Char('?'), prefix);
    const qsizetype last = url.left(query < 0 ? url.size() : query).lastIndexOf(QLatin1Char('@'));
    if (last >= prefix)
        at = qMax(at, last);
    QString out = url.left(prefix);
    qsizetype rest = prefix;
    if (at >= 0) {
        const QString user = url.mid(prefix, at - prefix);
        const qsizetype colon = user.indexOf(QLatin1Char(':'));
        *had = *had || (colon >= 0 && colon + 1 < user.size());
        out += colon >= 0 ? user.left(colon) : user;
        rest = at;
    }
    const qsizetype q = url.indexOf(QLatin1Char('?'), rest);
    if (q < 0)
        return out + url.mid(rest);
    out += url.mid(rest, q - rest);
    QStringList kept;
    for (const QString &param : url.mid(q + 1).split(QLatin1Char('&'))) {
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(param.section(QLatin1Char('='), 0, 0).toUtf8()));
        if (isPasswordKey(key))
            *had = *had || !param.section(QLatin1Char('='), 1).isEmpty();
        else
            kept << param;
    }
    return kept.isEmpty() ? out : out + QLatin1Char('?') + kept.join(QLatin1Char('&'));
}

void quiet(void *, const char *) {}

// The client library's functions. Every call is made on a connection or a
// result that it gave, or after a load that succeeded (checkUrl(),
// describe(), connectNow() load it and stop when it cannot be).
const PgLib &pq()
{
    const PgLib *lib = pgLib(nullptr);
    Q_ASSERT(lib);
    return *lib;
}

} // namespace

struct DbRecords::Result {
    std::shared_ptr<PGresult> r;
    QByteArray state;   // the SQLSTATE of a statement the database refused
    explicit operator bool() const { return bool(r); }
    int rows() const { return r ? pq().PQntuples(r.get()) : 0; }
    QString at(int row, int col) const { return QString::fromUtf8(pq().PQgetvalue(r.get(), row, col)); }
    bool null(int row, int col) const { return pq().PQgetisnull(r.get(), row, col); }
};

DbRecords::DbRecords(const QString &url, const QString &station, const QString &spoolPath)
    : m_url(url), m_station(station), m_spool(spoolPath)
{
}

DbRecords::~DbRecords()
{
    if (m_conn)
        pq().PQfinish(m_conn);
}

QString DbRecords::withoutPassword(const QString &url, bool *had)
{
    bool found = false;
    QString out;
    if (url.startsWith(QLatin1String("postgresql://")))
        out = uriWithoutPassword(url, 13, &found);
    else if (url.startsWith(QLatin1String("postgres://")))
        out = uriWithoutPassword(url, 11, &found);
    else
        out = pairsWithoutPassword(url, &found);
    if (had)
        *had = found;
    return out;
}

bool DbRecords::checkUrl(const QString &url, QString *why)
{
    // libpq's reason echoes pieces of the URL: it is given only for a URL
    // that holds no password by any reading.
    bool password = false;
    withoutPassword(url, &password);
    if (!password) {
        if (!pgLib(why))
            return false;
        char *err = nullptr;
        PQconninfoOption *opts = pq().PQconninfoParse(url.toUtf8().constData(), &err);
        if (!opts) {
            if (why)
                *why = GetText("lang_Why_BadUrl").arg(err ? QString::fromUtf8(err).trimmed() : QString());
            pq().PQfreemem(err);
            return false;
        }
        for (PQconninfoOption *o = opts; o->keyword; ++o)
            if (isPasswordKey(QString::fromLatin1(o->keyword)) && o->val && *o->val)
                password = true;
        pq().PQconninfoFree(opts);
    }
    if (password && why)
        *why = GetText("lang_Why_UrlPassword");
    return !password;
}

QString DbRecords::describe(const QString &url)
{
    // Read without its password: libpq reads a password holding an
    // unencoded '/' or '@' as the host, the port or the database. Without
    // the library, as it was given, less its password.
    if (!pgLib(nullptr))
        return withoutPassword(url);
    PQconninfoOption *opts = pq().PQconninfoParse(withoutPassword(url).toUtf8().constData(), nullptr);
    if (!opts)
        return GetText("lang_Db_UnreadableUrl");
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
    pq().PQconninfoFree(opts);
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
    if (m_conn && pq().PQstatus(m_conn) == CONNECTION_OK)
        return true;
    if (m_conn) {
        pq().PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_lastTry.start();
    QString missing;
    if (!pgLib(&missing)) {
        setDown(missing);
        if (why)
            *why = missing;
        return false;
    }
    QString text;
    m_conn = pgConnect(m_url, QCoreApplication::applicationName(), kConnectMs, kStatementMs, &text);
    if (!m_conn) {
        setDown(text);
        if (why)
            *why = text;
        // The wait till the next try runs from the end of this one, which
        // may itself have waited for the deadline.
        m_lastTry.start();
        return false;
    }
    pq().PQsetNoticeProcessor(m_conn, quiet, nullptr);
    pq().PQsetnonblocking(m_conn, 1);
    // A transaction left open by a station that froze holds no series for
    // every other station: the server ends it.
    exec("SET idle_in_transaction_session_timeout = 10000", {}, nullptr);
    QString schemaWhy;
    if (!m_conn || !checkSchema(&schemaWhy)) {
        if (m_conn)
            pq().PQfinish(m_conn);
        if (!schemaWhy.isEmpty())
            setDown(schemaWhy);
        if (why)
            *why = schemaWhy.isEmpty() ? downReason() : schemaWhy;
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
    if (m_conn && pq().PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // Not at every event: a server that is down is asked again after a while.
    if (m_lastTry.isValid() && m_lastTry.elapsed() < kRetryMs) {
        if (why)
            *why = downReason();
        return false;
    }
    return connectNow(why);
}

bool DbRecords::checkSchema(QString *why)
{
    m_tables = Tables();
    m_liveWhy.clear();
    QStringList tables, needTables, needs, liveTables, liveNeedTables, liveNeeds;
    for (const char *t : kTables)
        tables << QLatin1String(t);
    for (const char *t : kLiveTables)
        liveTables << QLatin1String(t);
    for (const auto &need : kNeeds) {
        needTables << QLatin1String(need[0]);
        needs << QLatin1String(need[1]);
    }
    for (const auto &need : kLiveNeeds) {
        liveNeedTables << QLatin1String(need[0]);
        liveNeeds << QLatin1String(need[1]);
    }
    const char *const lackingOf =
        " array_to_string(ARRAY(SELECT string_agg(p, ', ' ORDER BY i) || ' ON ' || t"
        "   FROM unnest($%1::text[], $%2::text[]) WITH ORDINALITY AS y(t, p, i)"
        "   WHERE NOT has_table_privilege(to_regclass(t)::oid, p) GROUP BY t ORDER BY min(i)), '; ')";
    auto array = [](const QStringList &l) { return QLatin1Char('{') + l.join(QLatin1Char(',')) + QLatin1Char('}'); };
    // Once more after making them: what was made is checked as any table is.
    for (int round = 0; round < 2; ++round) {
        const QByteArray sql = (QStringLiteral("SELECT current_user, coalesce(has_schema_privilege(current_schema(), 'CREATE'), false),"
                                               " array_to_string(ARRAY(SELECT t FROM unnest($1::text[]) WITH ORDINALITY AS x(t, i)"
                                               "   WHERE to_regclass(t) IS NULL ORDER BY i), ','),")
                                + QString::fromLatin1(lackingOf).arg(2).arg(3)
                                + QStringLiteral(", coalesce(has_table_privilege(to_regclass('dtu_schema')::oid, 'SELECT'), false),")
                                + QString::fromLatin1(lackingOf).arg(4).arg(5))
                                   .toUtf8();
        Result s = exec(sql.constData(),
                        {array(tables + liveTables), array(needTables), array(needs), array(liveNeedTables), array(liveNeeds)},
                        why);
        if (!s)
            return false;
        m_tables.role = s.at(0, 0);
        m_tables.mayMake = s.at(0, 1) == QLatin1String("t");
        m_tables.missing = s.at(0, 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString lacking = s.at(0, 3);
        const QString liveLacking = s.at(0, 5);
        QStringList liveMissing;
        for (const QString &t : liveTables)
            if (m_tables.missing.contains(t))
                liveMissing << t;
        const bool coreThere = m_tables.missing.size() == liveMissing.size();
        m_tables.version = 0;
        if (!m_tables.missing.contains(QLatin1String("dtu_schema"))) {
            if (s.at(0, 4) != QLatin1String("t")) {
                if (why)
                    *why = GetText("lang_Why_NoGrant").arg(m_tables.role, lacking);
                return false;
            }
            Result v = exec("SELECT coalesce(max(version), 0) FROM dtu_schema", {}, why);
            if (!v)
                return false;
            m_tables.version = v.at(0, 0).toInt();
        }
        if (m_tables.version > kSchemaVersion) {
            if (why)
                *why = GetText("lang_Why_NewerSchema").arg(m_tables.version);
            return false;
        }
        // Tables of this version with the live state's or without them (an
        // earlier version made them): the records work either way.
        const bool usable = coreThere && m_tables.version == kSchemaVersion;
        if (usable && (liveMissing.isEmpty() || round == 1 || !m_makeTables || !m_tables.mayMake)) {
            if (!lacking.isEmpty()) {
                if (why)
                    *why = GetText("lang_Why_NoGrant").arg(m_tables.role, lacking);
                return false;
            }
            if (!liveMissing.isEmpty())
                m_liveWhy = GetText("lang_Why_TablesNotMade").arg(liveMissing.join(QStringLiteral(", ")));
            else if (!liveLacking.isEmpty())
                m_liveWhy = GetText("lang_Why_NoGrant").arg(m_tables.role, liveLacking);
            return true;
        }
        if (round == 0 && m_makeTables && m_tables.mayMake) {
            if (!makeTables(why))
                return false;
            continue;
        }
        const QString missing = m_tables.missing.join(QStringLiteral(", "));
        if (why && m_tables.mayMake)   // but not asked to
            *why = m_tables.missing.isEmpty() ? GetText("lang_Why_TablesNotMigrated").arg(m_tables.version).arg(kSchemaVersion)
                                              : GetText("lang_Why_TablesNotMade").arg(missing);
        else if (why)
            *why = m_tables.missing.isEmpty()
                       ? GetText("lang_Why_TablesOlder").arg(m_tables.version).arg(kSchemaVersion).arg(m_tables.role)
                       : GetText("lang_Why_TablesMissing").arg(missing, m_tables.role);
        return false;
    }
    return false;
}

bool DbRecords::makeTables(QString *why)
{
    // Two stations starting at once on a new database make the tables once.
    QStringList steps{QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(7340551)"),
                      QLatin1String(kMigrateListRows)};
    for (const char *sql : kSchema)
        steps << QLatin1String(sql);
    for (const QString &sql : steps)
        if (!exec(sql.toUtf8().constData(), {}, why))
            return false;
    Result v = exec("SELECT max(version) FROM dtu_schema", {}, why);
    if (!v)
        return false;
    // Tables that hold no version yet, or an older one (migrated above).
    if (v.null(0, 0)) {
        if (!exec("INSERT INTO dtu_schema (version) VALUES ($1)", {QString::number(kSchemaVersion)}, why))
            return false;
    } else if (v.at(0, 0).toInt() < kSchemaVersion) {
        if (!exec("UPDATE dtu_schema SET version = $1::integer", {QString::number(kSchemaVersion)}, why))
            return false;
    } else if (v.at(0, 0).toInt() > kSchemaVersion) {
        if (why)
            *why = GetText("lang_Why_NewerSchema").arg(v.at(0, 0));
        exec("ROLLBACK", {}, nullptr);
        return false;
    }
    if (!exec("COMMIT", {}, why))
        return false;
    // Older tables brought on, and the live state's made beside them.
    QStringList live;
    for (const char *t : kLiveTables)
        if (m_tables.missing.contains(QLatin1String(t)))
            live << QLatin1String(t);
    const bool migrated = m_tables.missing.size() == live.size()
                          && m_tables.version < kSchemaVersion;
    m_tables.done = !migrated ? GetText("lang_Db_Made").arg(m_tables.missing.join(QStringLiteral(", "))).arg(kSchemaVersion)
                    : live.isEmpty()
                        ? GetText("lang_Db_Migrated").arg(m_tables.version).arg(kSchemaVersion)
                        : GetText("lang_Db_Migrated").arg(m_tables.version).arg(kSchemaVersion) + QStringLiteral("; ")
                              + GetText("lang_Db_Made").arg(live.join(QStringLiteral(", "))).arg(kSchemaVersion);
    return true;
}

DbRecords::Result DbRecords::exec(const char *sql, const QStringList &params, QString *why)
{
    Result out;
    if (!m_conn) {
        if (why)
            *why = downReason();
        return out;
    }
    // Sent and awaited with a deadline: a server that stopped answering
    // after the connect (a hung server, a network that drops packets) costs
    // this long, and then the connection is given up.
    bool timedOut = false;
    PGresult *r = nullptr;
    QString failure;
    const bool sent = pgRun(m_conn, sql, params, QDeadlineTimer(m_statementMs), &r, &failure, &out.state, &timedOut);
    if (sent && failure.isEmpty() && r) {
        out.r.reset(r, pq().PQclear);
        return out;
    }
    pq().PQclear(r);
    if (!sent || pq().PQstatus(m_conn) != CONNECTION_OK) {
        // The server went away or did not answer in time: the next call
        // waits before trying again.
        const QString text = timedOut ? GetText("lang_Why_DbNoAnswer").arg(m_statementMs / 1000)
                             : failure.isEmpty() ? pgText(m_conn)
                                                 : failure;
        setDown(text);
        pq().PQfinish(m_conn);
        m_conn = nullptr;
        m_lastTry.start();
        if (why)
            *why = text.section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    // A transaction left open would take every later statement down.
    PGresult *rb = pq().PQexec(m_conn, "ROLLBACK");
    pq().PQclear(rb);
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
                    {toDbText(series), toDbText(identity)}, nullptr);
    if (!r)
        return kUnknown;
    return r.rows() == 1 ? r.at(0, 0).toLongLong() : -1;
}

bool DbRecords::insert(const BenchRecord &r, QString *why, QByteArray *state)
{
    // Every attempt is a row, whenever it ended: the columns every attempt
    // has take '' where it is empty (an attempt that ended before its write
    // has no packet), the others NULL. Text goes through toDbText: a zero
    // character of a unit's bytes is kept, not refused.
    auto text = [](const QString &s) { return s.isEmpty() ? QStringLiteral("") : toDbText(s); };
    auto opt = [](const QString &s) { return s.isEmpty() ? QString() : toDbText(s); };
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QJsonArray diffs;
    for (const Difference &d : r.differenceList)
        diffs.append(QJsonObject{{QStringLiteral("field"), toDbText(d.field)},
                                 {QStringLiteral("written"), toDbText(d.written)},
                                 {QStringLiteral("read_back"), toDbText(d.readBack)}});
    const QString when = r.when.isValid() ? r.when.toOffsetFromUtc(r.when.offsetFromUtc()).toString(Qt::ISODateWithMs)
                                          : QString();
    // ON CONFLICT: an attempt the spool hands over again is recorded once.
    Result res = exec(
        "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, identity, series,"
        " number, number_fate, rework, seconds, failed_step, differences, note, speed_found, profile, profile_sha256,"
        " values_sha256, version, list_name, list_row) VALUES ($1::uuid, $2::timestamptz, $3, $4, $5, $6, $7::boolean,"
        " $8::boolean, $9, $10, $11, $12::bigint, $13, $14::boolean, $15::double precision, $16, $17::jsonb, $18,"
        " $19::integer, $20, $21, $22, $23, $24, $25::integer) ON CONFLICT (id) DO NOTHING",
        {text(r.id), text(when), text(r.station), text(r.port), text(r.action), text(r.result), flag(r.passed()),
         flag(r.unit), text(r.unitId), opt(r.identity), opt(r.series),
         r.number >= 0 ? QString::number(r.number) : QString(), opt(r.numberFate), flag(r.rework),
         QString::number(r.seconds, 'f', 3), opt(r.failedStep),
         QString::fromUtf8(QJsonDocument(diffs).toJson(QJsonDocument::Compact)),
         r.differenceList.isEmpty() ? opt(r.differences) : QString(),
         r.speedFound > 0 ? QString::number(r.speedFound) : QString(), opt(r.profilePath), opt(r.profileSha256),
         opt(r.valuesSha256), QStringLiteral(DTU_VERSION), opt(r.listName),
         r.listRow > 0 ? QString::number(r.listRow) : QString()},
        why);
    if (state)
        *state = res.state;
    return bool(res);
}

std::unique_ptr<Records> DbRecords::liveLink() const
{
    // Its own connection: the live state never waits behind a number, nor
    // a number behind it. The tables were made (or not) by this one's connect.
    auto link = std::make_unique<DbRecords>(m_url, m_station, QString());
    link->m_makeTables = false;
    link->m_notice = m_notice;
    return link;
}

bool DbRecords::publishLive(const LiveStation &station, const QList<LiveState> &changed, QString *why)
{
    if (!reachable(why))
        return false;
    if (!m_liveWhy.isEmpty()) {
        // Tables of an earlier version: the records go on, the line is told once.
        if (!m_liveSaid)
            notice(GetText("lang_Db_LiveOff").arg(m_liveWhy));
        m_liveSaid = true;
        return true;
    }
    auto opt = [](const QString &s) { return s.isEmpty() ? QString() : toDbText(s); };
    auto time = [](const QDateTime &t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); };
    // The heartbeat is the server's clock: a reader compares it with its own now().
    if (!exec("INSERT INTO dtu_stations (station, host, started, heartbeat, running, version)"
              " VALUES ($1, $2, $3::timestamptz, now(), $4::boolean, $5) ON CONFLICT (station) DO UPDATE SET"
              " host = EXCLUDED.host, started = EXCLUDED.started, heartbeat = EXCLUDED.heartbeat,"
              " running = EXCLUDED.running, version = EXCLUDED.version",
              {toDbText(m_station), toDbText(station.host), time(station.started),
               station.running ? QStringLiteral("true") : QStringLiteral("false"), QStringLiteral(DTU_VERSION)},
              why))
        return false;
    for (const LiveState &l : changed) {
        // The row and its announcement in one statement: a listener that
        // hears it reads the row as it is now.
        if (!exec("WITH u AS (INSERT INTO dtu_live (station, port, state, step, result, reason, number, unit_id,"
                  " identity, list_name, list_row, changed) VALUES ($1, $2, $3, $4, $5, $6, $7::bigint, $8, $9, $10,"
                  " $11::integer, $12::timestamptz) ON CONFLICT (station, port) DO UPDATE SET state = EXCLUDED.state,"
                  " step = EXCLUDED.step, result = EXCLUDED.result, reason = EXCLUDED.reason, number = EXCLUDED.number,"
                  " unit_id = EXCLUDED.unit_id, identity = EXCLUDED.identity, list_name = EXCLUDED.list_name,"
                  " list_row = EXCLUDED.list_row, changed = EXCLUDED.changed RETURNING station, port)"
                  " SELECT pg_notify('dtu_live', json_build_object('station', station, 'port', port)::text) FROM u",
                  {toDbText(m_station), toDbText(l.port), l.state, opt(l.step), opt(l.result), opt(l.reason),
                   l.number >= 0 ? QString::number(l.number) : QString(), opt(l.unitId), opt(l.identity),
                   opt(l.listName), l.listRow > 0 ? QString::number(l.listRow) : QString(),
                   time(l.changed.isValid() ? l.changed : QDateTime::currentDateTime())},
                  why))
            return false;
    }
    return true;
}

Spool::Delivery DbRecords::deliverOne(const BenchRecord &r, QString *why)
{
    QByteArray state;
    if (insert(r, why, &state))
        return Spool::Delivery::Delivered;
    if (why)
        why->remove(QRegularExpression(QStringLiteral("^ERROR:\\s+")));
    // The record's own fault (a value its column cannot take: data exception,
    // a constraint, a limit) is refused again whenever it is tried. Anything
    // else (the server away, a role without its rights, a read-only
    // standby) is the database's: the record waits for it.
    const QByteArray cls = state.left(2);
    const bool own = m_conn && (cls == "22" || cls == "23" || cls == "54");
    return own ? Spool::Delivery::Refused : Spool::Delivery::NotNow;
}

bool DbRecords::deliver(QString *why)
{
    if (!reachable(why))
        return false;
    QString aside;
    m_spool.drain([this](const BenchRecord &r, QString *w) { return deliverOne(r, w); }, &aside, why);
    if (!aside.isEmpty())
        notice(aside);
    // Attempts the spool could not take (its disk full) go straight in; one
    // the database refuses goes to the spool, which sets it aside.
    QList<BenchRecord> held;
    {
        QMutexLocker l(&m_stateMutex);
        held = m_held;
    }
    QSet<QString> done;
    for (const BenchRecord &r : held) {
        const Spool::Delivery d = deliverOne(r, nullptr);
        if (d == Spool::Delivery::Delivered || (d == Spool::Delivery::Refused && m_spool.append(r, nullptr)))
            done.insert(r.id);
    }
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

QString DbRecords::historyQuery(const HistoryFilter &f, const QString &after, int count, QStringList *params)
{
    // The key of a record is (time, recorded, id): one order for every page,
    // and an index of the same order under each filter.
    QString sql = QStringLiteral(
        "SELECT id, time, station, port, action, result, unit, unit_id, identity, series, number, number_fate,"
        " rework, seconds, failed_step, differences, note, speed_found, profile, profile_sha256, values_sha256,"
        " list_name, list_row, recorded FROM dtu_attempts WHERE true");
    auto where = [&](const QString &column, const QString &value, const char *cast = "") {
        if (value.isEmpty())
            return;
        *params << toDbText(value);
        sql += QStringLiteral(" AND %1 = $%2%3").arg(column).arg(params->size()).arg(QLatin1String(cast));
    };
    where(QStringLiteral("number"), f.number, "::bigint");
    where(QStringLiteral("unit_id"), f.packet);
    where(QStringLiteral("identity"), f.identity);
    where(QStringLiteral("station"), f.station);
    if (f.since.isValid()) {
        *params << f.since.toOffsetFromUtc(f.since.offsetFromUtc()).toString(Qt::ISODateWithMs);
        sql += QStringLiteral(" AND time >= $%1::timestamptz").arg(params->size());
    }
    if (f.failuresOnly)
        sql += QStringLiteral(" AND result NOT IN ('ok', 'verified')");
    const QStringList key = after.split(QLatin1Char('|'));
    if (count > 0 && key.size() == 3) {
        *params << key;
        const qsizetype n = params->size();
        sql += QStringLiteral(" AND (time, recorded, id) < ($%1::timestamptz, $%2::timestamptz, $%3::uuid)")
                   .arg(n - 2).arg(n - 1).arg(n);
    }
    sql += QStringLiteral(" ORDER BY time DESC, recorded DESC, id DESC");
    if (count > 0)
        sql += QStringLiteral(" LIMIT %1").arg(count);
    else if (f.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(f.limit);
    if (count <= 0 && f.offset > 0)
        sql += QStringLiteral(" OFFSET %1").arg(f.offset);
    return sql;
}

bool DbRecords::history(const HistoryFilter &f, QList<BenchRecord> *out, QString *why)
{
    QString next;
    return historyPage(f, QString(), 0, out, &next, why);
}

bool DbRecords::historyPage(const HistoryFilter &f, const QString &after, int count, QList<BenchRecord> *out,
                            QString *next, QString *why)
{
    next->clear();
    if (!reachable(why))
        return false;
    QStringList params;
    const QString sql = historyQuery(f, after, count, &params);
    Result r = exec(sql.toUtf8().constData(), params, why);
    if (!r)
        return false;
    out->clear();
    out->reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
        BenchRecord b;
        auto at = [&](int col) { return fromDbText(r.at(i, col)); };
        b.id = r.at(i, 0);
        b.when = QDateTime::fromString(r.at(i, 1).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
        b.station = at(2);
        b.port = at(3);
        b.action = at(4);
        b.result = at(5);
        b.unit = r.at(i, 6) == QLatin1String("t");
        b.unitId = at(7);
        b.identity = at(8);
        b.series = at(9);
        b.number = r.null(i, 10) ? -1 : r.at(i, 10).toLongLong();
        b.numberFate = at(11);
        b.rework = r.at(i, 12) == QLatin1String("t");
        b.seconds = r.at(i, 13).toDouble();
        b.failedStep = at(14);
        QStringList words;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.at(i, 15).toUtf8()).array()) {
            const QJsonObject d = v.toObject();
            b.differenceList.append({fromDbText(d.value(QStringLiteral("field")).toString()),
                                     fromDbText(d.value(QStringLiteral("written")).toString()),
                                     fromDbText(d.value(QStringLiteral("read_back")).toString())});
            words << b.differenceList.last().field + QStringLiteral(": ") + b.differenceList.last().written
                         + QStringLiteral(" -> ") + b.differenceList.last().readBack;
        }
        b.differences = words.isEmpty() ? at(16) : words.join(QStringLiteral("; "));
        b.speedFound = r.null(i, 17) ? 0 : r.at(i, 17).toInt();
        b.profilePath = at(18);
        b.profileSha256 = at(19);
        b.valuesSha256 = at(20);
        b.listName = at(21);
        b.listRow = r.null(i, 22) ? 0 : r.at(i, 22).toInt();
        *out << b;
    }
    // A full page: there may be more, after its last record. The times go
    // back as the server wrote them (to the microsecond).
    if (count > 0 && r.rows() == count)
        *next = r.at(count - 1, 1) + QLatin1Char('|') + r.at(count - 1, 23) + QLatin1Char('|') + r.at(count - 1, 0);
    return true;
}

bool DbRecords::makeIndexes(QStringList *made, QString *why)
{
    made->clear();
    if (!reachable(why))
        return false;
    for (const char *sql : kSchema) {
        const QLatin1String statement(sql);
        if (!statement.startsWith(QLatin1String(kCreateIndex)))
            continue;
        const QString name = QString(statement).mid(int(sizeof kCreateIndex) - 1).section(QLatin1Char(' '), 0, 0);
        Result there = exec("SELECT to_regclass($1) IS NOT NULL", {name}, why);
        if (!there)
            return false;
        if (there.at(0, 0) == QLatin1String("t"))
            continue;
        // Concurrently: the stations go on writing their attempts meanwhile.
        const QByteArray concurrently = QByteArray("CREATE INDEX CONCURRENTLY IF NOT EXISTS ")
                                        + QByteArray(sql + sizeof kCreateIndex - 1);
        if (!exec(concurrently.constData(), {}, why))
            return false;
        *made << name;
    }
    return true;
}

namespace {
// What a list holds, as its rows' lines and hashes (each of a row's cells by
// their columns) give it.
QString contentKey(const QList<ListRow> &rows)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const ListRow &r : rows)
        h.addData(QByteArray::number(r.line) + ':' + r.hash.toLatin1() + '\n');
    return QString::fromLatin1(h.result().toHex());
}

QString hashAt(const QList<ListRow> &rows, int line)
{
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), line, [](const ListRow &r, int l) { return r.line < l; });
    return it != rows.cend() && it->line == line ? it->hash : QString();
}
} // namespace

bool DbRecords::findList(const QString &list, const QList<ListRow> &rows, DbList *d, TakeRow *fault, QString *why)
{
    // The lists of this name (and this very list under another name) that
    // have rows taken. One whose taken rows ours all holds as they were is
    // ours, grown or changed in rows nobody took: it goes on. One that ours
    // holds in part is ours edited: refused. One whose rows ours holds none
    // of is another list that happens to have the name.
    d->name = QFileInfo(list).fileName();
    const QString own = contentKey(rows);
    Result r = exec("SELECT list_key, line, row_hash, identity FROM dtu_list_rows"
                    " WHERE (list_name = $1 OR list_key = $2) AND NOT free",
                    {d->name, own}, why);
    if (!r) {
        *fault = m_conn ? TakeRow::NotSaved : TakeRow::Unavailable;
        return false;
    }
    struct Seen {
        int same = 0, other = 0, firstOther = 0;
    };
    QMap<QString, Seen> seen;
    for (int i = 0; i < r.rows(); ++i) {
        Seen &s = seen[r.at(i, 0)];
        const int line = r.at(i, 1).toInt();
        if (hashAt(rows, line) == r.at(i, 2)) {
            ++s.same;
        } else {
            ++s.other;
            s.firstOther = s.firstOther ? qMin(s.firstOther, line) : line;
        }
    }
    QString goesOn, edited;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it->same == 0)
            continue;
        QString &best = it->other == 0 ? goesOn : edited;
        if (best.isEmpty() || it->same > seen.value(best).same)
            best = it.key();
    }
    d->key = seen.contains(own) ? own : !goesOn.isEmpty() ? goesOn : own;
    if (d->key == own && !seen.contains(own) && !edited.isEmpty()) {
        *fault = TakeRow::Changed;
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(seen.value(edited).firstOther);
        return false;
    }
    bool named = false;
    d->rows.fit(rows, &named);
    for (int i = 0; i < r.rows(); ++i)
        if (r.at(i, 0) == d->key)
            d->rows.taken(r.at(i, 1).toInt(), r.at(i, 2), r.at(i, 3));
    return true;
}

DbRecords::DbList *DbRecords::listFor(const QString &list, const QList<ListRow> &rows, bool *named, bool *found,
                                      TakeRow *fault, QString *why)
{
    auto it = m_lists.find(list);
    *found = it == m_lists.end() || !it->rows.fit(rows, named);
    if (!*found)
        return &*it;
    DbList d;
    if (!findList(list, rows, &d, fault, why))
        return nullptr;
    it = m_lists.insert(list, d);
    it->rows.fit(rows, named);
    return &*it;
}

Records::TakeRow DbRecords::takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity,
                                    int *line, QString *why)
{
    if (!reachable(why))
        return TakeRow::Unavailable;
    auto failed = [this] { return m_conn ? TakeRow::NotSaved : TakeRow::Unavailable; };
    auto changed = [why](int at) {
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(at);
        return TakeRow::Changed;
    };
    bool named = false, found = false;
    TakeRow fault = TakeRow::NotSaved;
    DbList *d = listFor(list, rows, &named, &found, &fault, why);
    if (!d)
        return fault;
    // Rows that any station gave back since (few: a row goes back only when
    // its unit failed before its values went out).
    Result back = exec("SELECT line FROM dtu_list_rows WHERE list_key = $1 AND free", {d->key}, why);
    if (!back)
        return failed();
    for (int i = 0; i < back.rows(); ++i)
        d->rows.givenBack(back.at(i, 0).toInt());
    if (const int at = d->rows.changed())
        return changed(at);

    int picked = 0;
    const int namedLine = identity.isEmpty() || !named ? 0 : d->rows.namedRow(identity);
    if (!identity.isEmpty()) {
        // Back for re-work: the row that the unit holds, whichever station took it for it.
        Result own = namedLine ? exec("UPDATE dtu_list_rows SET taken = now(), station = $3 WHERE list_key = $1"
                                      " AND identity = $2 AND line = $4::integer AND NOT free RETURNING line, row_hash",
                                      {d->key, identity, m_station, QString::number(namedLine)}, why)
                               : exec("UPDATE dtu_list_rows SET taken = now(), station = $3 WHERE list_key = $1"
                                      " AND identity = $2 AND NOT free RETURNING line, row_hash",
                                      {d->key, identity, m_station}, why);
        if (!own)
            return failed();
        if (own.rows() > 0) {
            picked = own.at(0, 0).toInt();
            d->rows.taken(picked, own.at(0, 1), identity);
            if (const int at = d->rows.changed())
                return changed(at);
            d->again.insert(picked);
            *line = picked;
            return TakeRow::Ok;
        }
        picked = namedLine;
    }
    // The next free row; one that another station took meanwhile is learnt
    // of when its insert does not land, and the next one is tried.
    for (qsizetype round = 0; round <= rows.size(); ++round) {
        if (!picked)
            picked = d->rows.firstFree(named);
        if (!picked)
            return TakeRow::NoneLeft;
        const ListRow &r = rows.at(d->rows.position(picked));
        const QString who = !identity.isEmpty() ? identity : !r.identity.isEmpty() ? r.identity : QString();
        Result got = exec("INSERT INTO dtu_list_rows (list_key, list_name, line, row_hash, identity, station)"
                          " VALUES ($1, $2, $3::integer, $4, $5, $6)"
                          " ON CONFLICT (list_key, line) DO UPDATE SET row_hash = EXCLUDED.row_hash,"
                          " identity = EXCLUDED.identity, station = EXCLUDED.station, taken = now(), free = false"
                          " WHERE dtu_list_rows.free RETURNING line",
                          {d->key, d->name, QString::number(picked), r.hash, who, m_station}, why);
        if (!got)
            return failed();
        if (got.rows() == 1) {
            d->rows.taken(picked, r.hash, who);
            d->again.remove(picked);
            *line = picked;
            return TakeRow::Ok;
        }
        Result now = exec("SELECT row_hash, identity FROM dtu_list_rows WHERE list_key = $1 AND line = $2::integer"
                          " AND NOT free",
                          {d->key, QString::number(picked)}, why);
        if (!now)
            return failed();
        if (now.rows() == 1) {
            d->rows.taken(picked, now.at(0, 0), now.at(0, 1));
            if (const int at = d->rows.changed())
                return changed(at);
            // The row that names the unit went to another unit.
            if (picked == namedLine)
                return TakeRow::NoneLeft;
            picked = 0;
        }
    }
    if (why)
        *why = GetText("lang_Why_NoLock");
    return TakeRow::NotSaved;
}

void DbRecords::giveBackRow(const QString &list, int line)
{
    const auto it = m_lists.find(list);
    if (it == m_lists.end() || it->again.remove(line) || !reachable())
        return;   // not taken here, or its unit's own row since before
    if (exec("UPDATE dtu_list_rows SET free = true, taken = now() WHERE list_key = $1 AND line = $2::integer",
             {it->key, QString::number(line)}, nullptr))
        it->rows.givenBack(line);
}

bool DbRecords::checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why)
{
    if (!reachable(why))
        return false;
    bool named = false, found = false;
    TakeRow fault = TakeRow::NotSaved;
    DbList *d = listFor(list, rows, &named, &found, &fault, why);
    if (!d)
        return false;
    if (const int at = d->rows.changed()) {
        if (why)
            *why = GetText("lang_Why_ListChanged").arg(at);
        return false;
    }
    if (!rowsLeft)
        return true;
    *rowsLeft = d->rows.left();
    if (!found && !rows.isEmpty()) {
        // Known here already: what every station took since, counted.
        Result taken = exec("SELECT count(*) FROM dtu_list_rows WHERE list_key = $1 AND NOT free"
                            " AND line BETWEEN $2::integer AND $3::integer",
                            {d->key, QString::number(rows.first().line), QString::number(rows.last().line)}, why);
        if (!taken)
            return false;
        *rowsLeft = int(rows.size()) - taken.at(0, 0).toInt();
    }
    return true;
}
