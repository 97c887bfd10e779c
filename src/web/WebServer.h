#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTime>

#include <memory>

class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;
class WebDb;

// dtu-cli serve: the line's pages and their JSON, read-only, from the
// records' database. Requests from the local host are served as they come;
// from any other address only with the access token (a cookie set by a
// first visit with ?token=, or Authorization: Bearer). Every database call
// runs on the database's thread with a deadline: this thread only answers.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    // shifts: the times of day the shifts start, in order (at least one).
    WebServer(const QString &url, const QByteArray &token, const QList<QTime> &shifts = {QTime(0, 0)},
              QObject *parent = nullptr);
    ~WebServer() override;

    // Whether a and b are equal, in a time that does not depend on where they differ.
    static bool sameToken(const QByteArray &a, const QByteArray &b);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    enum class Access { Open, Token, Refused, SetCookie };
    Access access(const QHttpServerRequest &request) const;
    void page(const QHttpServerRequest &request, QTcpSocket *socket, const QString &view);
    void events(const QHttpServerRequest &request, QTcpSocket *socket);
    void units(const QHttpServerRequest &request, QTcpSocket *socket);
    void exportCsv(const QHttpServerRequest &request, QTcpSocket *socket);
    void shift(const QHttpServerRequest &request, QTcpSocket *socket);
    void lineChanged(const QJsonObject &line);

    QByteArray m_token;
    QList<QTime> m_shifts;
    QThread m_thread;
    WebDb *m_db = nullptr;
    QJsonObject m_line;
    QByteArray m_lineEvent[2];                   // the line's last event, in English and in Chinese
    QList<QPointer<QTcpSocket>> m_listeners[2];   // the pages' event streams, English and Chinese
};
