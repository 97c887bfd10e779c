#pragma once
// A reader of the line's live state as a web page's server would be one: a
// connection of its own that LISTENs on a channel and is woken by each
// NOTIFY, without polling.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <libpq-fe.h>
#include <poll.h>

class PgListener
{
public:
    struct Note {
        QString station, port;
    };
    PgListener(const QString &url, const char *channel)
    {
        m_conn = PQconnectdb(url.toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            return;
        PGresult *r = PQexec(m_conn, (QByteArray("LISTEN ") + channel).constData());
        m_ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    ~PgListener() { PQfinish(m_conn); }
    PgListener(const PgListener &) = delete;
    PgListener &operator=(const PgListener &) = delete;
    bool ok() const { return m_ok; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    // Every notification heard so far, in order.
    const QList<Note> &heard() const { return m_heard; }
    // One row of a query on this connection, as "a|b".
    QString query(const QString &sql)
    {
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        QStringList rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList cols;
            for (int c = 0; c < PQnfields(r); ++c)
                cols << QString::fromUtf8(PQgetvalue(r, i, c));
            rows << cols.join('|');
        }
        PQclear(r);
        take();
        return rows.join('\n');
    }
    // Waits, woken by each notification, until `done` holds after one (or
    // already does); gives up after two minutes, a failure's bound.
    bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // A look at the tables reads from this connection too, and may
            // take in the notification it is waiting for: then it looks
            // again instead of waiting for one that already came.
            const qsizetype heard = m_heard.size();
            if (done())
                return true;
            const qint64 left = 120000 - t.elapsed();
            if (left <= 0)
                return false;
            if (m_heard.size() != heard)
                continue;
            pollfd p{PQsocket(m_conn), POLLIN, 0};
            if (::poll(&p, 1, int(left)) < 0 || PQconsumeInput(m_conn) != 1)
                return false;
            take();
        }
    }

private:
    void take()
    {
        PQconsumeInput(m_conn);
        while (PGnotify *n = PQnotifies(m_conn)) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray(n->extra)).object();
            m_heard << Note{o.value("station").toString(), o.value("port").toString()};
            PQfreemem(n);
        }
    }
    PGconn *m_conn = nullptr;
    bool m_ok = false;
    QList<Note> m_heard;
};
