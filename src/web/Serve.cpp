/*
 * Checks the options of the serve command, starts the web server on the given address and runs the
 * event loop until a stop signal comes. An option that fails its check prints the reason and ends
 * the run with exit code 2. A signal reaches the loop through a pipe: the handler writes a byte, a
 * socket notifier wakes on it and calls quit, and runServe returns 0.
 */
#include "Serve.h"
#include "DbRecords.h"
#include "WebServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTime>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int g_stopPipe[2] = {-1, -1};

void onStop(int)
{
    // A signal handler may call only a few functions. write is one of them and quitting Qt is not,
    // so the handler just sends a byte.
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

int fail(const QString &why)
{
    std::fprintf(stderr, "dtu-cli: %s\n", qPrintable(why));
    return 2;
}
} // namespace

int runServe(const ServeOptions &o)
{
    QString why;
    if (o.url.trimmed().isEmpty())
        return fail(QStringLiteral("serve reads the records of a database: give --db URL"));
    if (!DbRecords::checkUrl(o.url, &why))
        return fail(why);
    // ADDRESS:PORT, with [..] around an IPv6 address.
    const int colon = o.listen.lastIndexOf(QLatin1Char(':'));
    // The last colon splits off the port: [::1]:8080 gives [::1] and 8080. Without a colon,
    // left(-1) returns the whole text, and the colon < 0 test below refuses it.
    QString host = o.listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portOk = false;
    const uint port = o.listen.mid(colon + 1).toUInt(&portOk);
    const QHostAddress address(host);
    // QHostAddress parses numeric addresses and looks up no names, so localhost is refused. Port 0
    // passes and lets the system choose, which is why serverPort() is printed further down.
    if (colon < 0 || address.isNull() || !portOk || port > 65535)
        return fail(QStringLiteral("--listen takes ADDRESS:PORT (127.0.0.1:8080, 0.0.0.0:8080), not '%1'").arg(o.listen));

    QByteArray token;
    if (!o.tokenFile.isEmpty()) {
        QFile f(o.tokenFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("the token file %1 cannot be read: %2").arg(o.tokenFile, f.errorString()));
        // Trimming drops the final line end, so a line feed still there means a second line.
        token = f.readAll().trimmed();
        if (token.size() < 16 || token.contains(' ') || token.contains(';') || token.contains('\n'))
            return fail(QStringLiteral("the token file %1 holds no token: one line of 16 or more characters, no blanks "
                                       "or semicolons").arg(o.tokenFile));
    } else {
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        // 8 words of 4 bytes are 32 random bytes, or 64 hex digits.
        token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    }

    QList<QTime> shifts;
    for (const QString &part : (o.shifts.isEmpty() ? QStringLiteral("00:00") : o.shifts).split(QLatin1Char(','))) {
        const QTime t = QTime::fromString(part.trimmed(), QStringLiteral("HH:mm"));
        if (!t.isValid() || shifts.contains(t))
            return fail(QStringLiteral("--shifts takes the times of day shifts start, as 06:00,14:00,22:00, not '%1'")
                            .arg(o.shifts));
        shifts << t;
    }
    // The times may be given in any order: 22:00,06:00 reaches the server as 06:00, 22:00.
    std::sort(shifts.begin(), shifts.end());

    WebServer server(o.url, token, shifts);
    auto *tcp = new QTcpServer(&server);
    if (!tcp->listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1: %2").arg(o.listen, tcp->errorString()));
    server.bind(tcp);
    const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]").arg(address.toString())
                              : address.toString();
    std::printf("serving http://%s:%u/ (the records of %s)\n", qPrintable(shown), unsigned(tcp->serverPort()),
                qPrintable(DbRecords::describe(o.url)));
    if (o.tokenFile.isEmpty())
        std::printf("access token for other hosts: %s\n", token.constData());
    else
        std::printf("access token for other hosts: the one in %s\n", qPrintable(o.tokenFile));
    // Output to a pipe or file is buffered, and exec() below does not return until the stop, so
    // the address and token would stay unseen without this.
    std::fflush(stdout);

    // The pipe has to exist before the handlers are set, since onStop writes to it.
    if (::pipe(g_stopPipe) != 0)
        return fail(QStringLiteral("no pipe for the stop signal"));
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    // A client that hangs up then makes a write fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier stop(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    return 0;
}
