#pragma once
#include "Records.h"
#include "Spool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>

struct pg_conn;

// The records of several stations in one PostgreSQL database: a series of
// numbers per pattern, taken in a transaction, and a row per attempt. While
// the database cannot be reached no number is taken (Unavailable). Every
// attempt is kept in a spool file in the settings folder first, and written
// from there to the database, each once (deliver()).
//
// Two threads use it: the numbers, rows, history and deliver() one (the
// database connection), record() and canRecord() another (the local files).
// Every call to the server has a deadline.
class DbRecords : public Records
{
public:
    // url: a PostgreSQL connection URI or key=value string, without a
    // password (PGPASSWORD or ~/.pgpass gives it); station: this station's name.
    DbRecords(const QString &url, const QString &station, const QString &spoolPath);
    ~DbRecords() override;
    DbRecords(const DbRecords &) = delete;
    DbRecords &operator=(const DbRecords &) = delete;

    // Connects and checks the tables: they are made (or migrated) when they
    // are missing (or older) and the role may do so; false with why.
    bool open(QString *why);
    // Whether the database can be reached now; tries to reconnect when it
    // could not, at most every few seconds.
    bool reachable(QString *why = nullptr);
    QString station() const { return m_station; }

    // A URL that holds a password is refused: it would be kept, shown and
    // logged in the clear. The reason in why, which never holds a part of
    // the password, whether libpq can read the URL or not.
    static bool checkUrl(const QString &url, QString *why);
    // host:port/dbname as a person reads it; never a password, even of a
    // URL that libpq cannot read (or, without libpq, the URL less its password).
    static QString describe(const QString &url);
    // The URL with any password taken out (the URI's user:password@, a
    // password= pair or query parameter, an sslpassword), read as libpq
    // reads it, whether the rest can be read or not. *had: one was there.
    static QString withoutPassword(const QString &url, bool *had = nullptr);
    static constexpr int kSchemaVersion = 2;   // 2: a list's rows kept under its content's key
    // How long a connect, and a statement, may take before the server is
    // taken for away.
    static constexpr int kConnectMs = 3000;
    static constexpr int kStatementMs = 4000;

    // The tables as the last connect found them.
    struct Tables {
        QString role;           // the role connected as
        int version = -1;       // dtu_schema's; 0 where it holds none, -1 before a connect
        QStringList missing;    // tables that are not there
        bool mayMake = false;   // the role may make them (CREATE on the schema)
        QString done;           // what the last connect made, in words; empty: nothing
    };
    const Tables &tables() const { return m_tables; }
    // Off: a connect that finds the tables missing or older stops with why
    // instead of making them (the window asks first).
    void setMakeTables(bool on) { m_makeTables = on; }

    QString place() const override { return describe(m_url); }
    Take takeNumber(const QString &series, qint64 last, qint64 *n, QString *why) override;
    bool giveBack(const QString &series, qint64 n) override;
    qint64 nextNumber(const QString &series) override;
    Set setNext(const QString &series, qint64 next, bool rewind, QString *why, qint64 *current) override;
    bool canNumber(const QString &series, QString *why) override;
    qint64 numberOf(const QString &series, const QString &identity) override;
    bool record(const BenchRecord &r, QString *why) override;
    bool canRecord(QString *why) override;
    QList<BenchRecord> unrecorded() const override;
    bool history(const HistoryFilter &filter, QList<BenchRecord> *out, QString *why) override;
    bool historyPage(const HistoryFilter &filter, const QString &after, int count, QList<BenchRecord> *out,
                     QString *next, QString *why) override;
    // The statement a look-up runs, with its parameters (count 0: filter's
    // limit and offset, not a page).
    static QString historyQuery(const HistoryFilter &filter, const QString &after, int count, QStringList *params);
    // The indexes of the tables that are missing made (tables of this schema
    // made before them), as db init does; *made names them.
    bool makeIndexes(QStringList *made, QString *why);
    // How long a statement may take (db init builds indexes over every record).
    void setStatementDeadline(int ms) { m_statementMs = ms; }
    bool shared() const override { return true; }
    bool deliver(QString *why) override;
    bool undelivered() const override;
    QString downReason() const override;
    TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                    QString *why) override;
    void giveBackRow(const QString &list, int line) override;
    bool checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why) override;
    std::unique_ptr<Records> liveLink() const override;
    bool publishLive(const LiveStation &station, const QList<LiveState> &changed, QString *why) override;
    // Why this station's live state is not published though the records
    // work (the tables of an earlier version, a role without their GRANTs);
    // empty when it is. As the last connect found it.
    QString liveOff() const { return m_liveWhy; }
    // A reader takes a station whose heartbeat is older than this for
    // offline (the view dtu_line says so); it beats every
    // RecordsClient::kHeartbeatMs.
    static constexpr int kOfflineSeconds = 6;

private:
    struct Result;
    bool connectNow(QString *why);
    // At every connect: whether the tables are there, current and usable by
    // the role (no DDL then); made when missing and the role may.
    bool checkSchema(QString *why);
    bool makeTables(QString *why);
    // Runs a statement with text parameters; a null result (with why) when it
    // failed, and the connection is dropped when it is bad.
    Result exec(const char *sql, const QStringList &params, QString *why);
    // One attempt as a row; with its SQLSTATE when the database said no.
    bool insert(const BenchRecord &r, QString *why, QByteArray *state = nullptr);
    Spool::Delivery deliverOne(const BenchRecord &r, QString *why);
    void setDown(const QString &why);
    // Appends r (when given) and every attempt held before it to the spool,
    // in order; false (why) when the spool does not take them all.
    bool spoolHeld(const BenchRecord *r, QString *why);
    static constexpr int kHeldMax = 1000;

    // A list as this station knows it in the database: the key its rows are
    // kept under, and the rows taken as far as the station learned of them.
    struct DbList {
        QString key, name;
        TakenRows rows;
        QSet<int> again;   // rows taken again by their unit, not to be given back
    };
    // The list of these rows, looked up in the database when they are new
    // here (*found); null with *fault and why when it cannot be used.
    DbList *listFor(const QString &list, const QList<ListRow> &rows, bool *named, bool *found, TakeRow *fault,
                    QString *why);
    bool findList(const QString &list, const QList<ListRow> &rows, DbList *d, TakeRow *fault, QString *why);

    QString m_url, m_station;
    Spool m_spool;
    Tables m_tables;
    bool m_makeTables = true;
    int m_statementMs = kStatementMs;
    pg_conn *m_conn = nullptr;
    QElapsedTimer m_lastTry;
    QList<BenchRecord> m_unlogged;   // the CSV log's (the local files' thread)
    // Shared by the two threads.
    mutable QMutex m_stateMutex;
    QString m_downWhy;               // why the server cannot be reached, as last seen
    QList<BenchRecord> m_held;       // attempts the spool did not take
    QHash<QString, DbList> m_lists;  // by the list's path (the numbers' thread)
    QString m_liveWhy;
    bool m_liveSaid = false;
};
