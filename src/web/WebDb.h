#pragma once
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

struct pg_conn;
class QSocketNotifier;
class QTimer;

// A statement's rows as the server sent them (DbText's form): a null cell is a null QString.
struct WebRows {
    bool ok = false;
    QString why;          // when not ok: the server's words, or that it did not answer
    QByteArray state;     // SQLSTATE of a statement the server refused
    bool away = false;    // the server could not be reached or did not answer in time
    QVector<QStringList> rows;
};

// One libpq connection with a deadline on every call (the connect, each
// statement), as the stations' records have: a server that stops answering
// costs this long, then the connection is dropped and tried again later.
class WebConn
{
public:
    explicit WebConn(QString url) : m_url(std::move(url)) {}
    ~WebConn() { close(); }
    WebConn(const WebConn &) = delete;
    WebConn &operator=(const WebConn &) = delete;
    static constexpr int kConnectMs = 3000;
    static constexpr int kStatementMs = 4000;
    static constexpr int kRetryMs = 2000;

    bool ensure(QString *why);
    WebRows exec(const char *sql, const QStringList &params);
    void close();
    int socket() const;
    pg_conn *raw() const { return m_conn; }

private:
    QString m_url, m_downWhy;
    pg_conn *m_conn = nullptr;
    QElapsedTimer m_lastTry;
};

// The server's database work, on a thread of its own (moveToThread): the
// line's state kept fresh from LISTEN dtu_live and a refresh every second
// (a heartbeat that grows old announces nothing), and the pages' queries,
// answered through their callbacks on the caller's thread.
class WebDb : public QObject
{
    Q_OBJECT
public:
    // home: the object (on the server's thread) the replies are delivered on; it outlives this.
    WebDb(const QString &url, QObject *home);
    ~WebDb() override;

    using Reply = std::function<void(const WebRows &)>;
    // Runs sql on the database thread; reply is called on home's thread.
    void query(const QByteArray &sql, const QStringList &params, Reply reply);

public slots:
    void start();

signals:
    // The line as JSON (see lineJson), each time it differs from the last.
    void lineChanged(const QJsonObject &line);

private:
    void listenNow();
    void refresh();
    void run(const QByteArray &sql, const QStringList &params, Reply reply);

    QObject *m_home;
    WebConn m_queries, m_listen;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    QJsonObject m_last;
    QJsonArray m_lastStations;   // what was last read, kept while the database is away
};
