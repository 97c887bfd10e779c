#include "DbRecords.h"
#include "UnitCounter.h"
#include "BenchLog.h"
#include "Catalogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>
#include <memory>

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
};

constexpr int kRetryMs = 3000;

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
    // A server that does not answer is given up after a few seconds: the
    // fixtures wait for it meanwhile.
    const char *keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"3", app.constData(), url.constData(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_downWhy = pgText(m_conn);
        if (why)
            *why = m_downWhy;
        PQfinish(m_conn);
        m_conn = nullptr;
        // The wait till the next try runs from the end of this one, which
        // may itself have waited for the connect timeout.
        m_lastTry.start();
        return false;
    }
    PQsetNoticeProcessor(m_conn, quiet, nullptr);
    if (!makeTables(why)) {
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    m_downWhy.clear();
    drainSpool();
    return true;
}

bool DbRecords::reachable(QString *why)
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // Not at every event: a server that is down is asked again after a while.
    if (m_lastTry.isValid() && m_lastTry.elapsed() < kRetryMs) {
        if (why)
            *why = m_downWhy;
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
            *why = m_downWhy;
        return out;
    }
    QList<QByteArray> bytes;
    std::vector<const char *> values;
    for (const QString &p : params) {
        bytes << p.toUtf8();
        values.push_back(p.isNull() ? nullptr : bytes.last().constData());
    }
    PGresult *r = PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        out.r.reset(r, PQclear);
        return out;
    }
    const QString text = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : pgText(m_conn);
    PQclear(r);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The server went away: the next call waits before trying again.
        m_downWhy = text.isEmpty() ? pgText(m_conn) : text;
        PQfinish(m_conn);
        m_conn = nullptr;
        m_lastTry.start();
    } else {
        PGresult *rb = PQexec(m_conn, "ROLLBACK");   // a transaction left open would take every later statement down
        PQclear(rb);
    }
    if (why)
        *why = text.section(QLatin1Char('\n'), 0, 0);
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
    if (identity.isEmpty() || !reachable())
        return -1;
    Result r = exec("SELECT number FROM dtu_attempts WHERE series = $1 AND identity = $2 AND number_fate = 'used'"
                    " ORDER BY time DESC LIMIT 1",
                    {series, identity}, nullptr);
    return r && r.rows() == 1 ? r.at(0, 0).toLongLong() : -1;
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

void DbRecords::drainSpool()
{
    if (!m_held.isEmpty()) {
        QList<BenchRecord> still;
        for (const BenchRecord &r : m_held)
            if (!insert(r, nullptr))
                still << r;
        m_held = still;
    }
    m_spool.drain([this](const BenchRecord &r) { return insert(r, nullptr); }, nullptr);
}

bool DbRecords::record(const BenchRecord &r, QString *why)
{
    // The CSV log, when one is set, holds the same attempts.
    const bool logged = logRecord(m_logPath, r, &m_unlogged, why);
    if (reachable()) {
        drainSpool();
        if (insert(r, nullptr))
            return logged;
    }
    // Down: kept on the local disk until it is back.
    QString spoolWhy;
    if (m_spool.append(r, &spoolWhy))
        return logged;
    m_held.append(r);
    if (why && logged)
        *why = GetText("lang_Why_SpoolFailed").arg(m_spool.path(), spoolWhy);
    return false;
}

bool DbRecords::canRecord(QString *why)
{
    if (!logReady(m_logPath, &m_unlogged, why))
        return false;
    if (reachable())
        drainSpool();
    if (!m_held.isEmpty() || !m_spool.writable(nullptr)) {
        // Neither the database nor the local disk takes a record now.
        if (!reachable()) {
            QString spoolWhy;
            m_spool.writable(&spoolWhy);
            if (why)
                *why = GetText("lang_Why_SpoolFailed").arg(m_spool.path(), spoolWhy);
            return false;
        }
    }
    return m_held.isEmpty();
}

QList<BenchRecord> DbRecords::unrecorded() const
{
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
