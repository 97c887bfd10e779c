#pragma once
#include "Records.h"
#include "Spool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

struct pg_conn;

// The records of several stations in one PostgreSQL database: a series of
// numbers per pattern, taken in a transaction, and a row per attempt. While
// the database cannot be reached no number is taken (Unavailable), and the
// attempts are kept in a spool file in the settings folder, written to the
// database, each once, when it is back.
class DbRecords : public Records
{
public:
    // url: a PostgreSQL connection URI or key=value string, without a
    // password (PGPASSWORD or ~/.pgpass gives it); station: this station's name.
    DbRecords(const QString &url, const QString &station, const QString &spoolPath);
    ~DbRecords() override;
    DbRecords(const DbRecords &) = delete;
    DbRecords &operator=(const DbRecords &) = delete;

    // Connects and makes the tables on first use; false with why.
    bool open(QString *why);
    // Whether the database can be reached now; tries to reconnect when it
    // could not, at most every few seconds.
    bool reachable(QString *why = nullptr);
    QString station() const { return m_station; }

    // A URL that holds a password is refused: it would be kept, shown and
    // logged in the clear. The reason in why.
    static bool checkUrl(const QString &url, QString *why);
    // host:port/dbname as a person reads it.
    static QString describe(const QString &url);
    static constexpr int kSchemaVersion = 1;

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
    TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                    QString *why) override;
    void giveBackRow(const QString &list, int line) override;
    bool checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why) override;

private:
    struct Result;
    bool connectNow(QString *why);
    bool makeTables(QString *why);
    // Runs a statement with text parameters; a null result (with why) when it
    // failed, and the connection is dropped when it is bad.
    Result exec(const char *sql, const QStringList &params, QString *why);
    bool insert(const BenchRecord &r, QString *why);
    void drainSpool();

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
    pg_conn *m_conn = nullptr;
    QElapsedTimer m_lastTry;
    QString m_downWhy;
    QList<BenchRecord> m_unlogged, m_held;   // the CSV log's, and the spool's when it failed too
    QHash<QString, DbList> m_lists;           // by the list's path
};
