// dtu-cli serve: the line's pages in a real browser (chromium, headless),
// on a real PostgreSQL server, and their JSON.
#include "Browser.h"
#include "PgServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {
// dtu-cli serve running, its address read from what it prints at the start.
struct Serve {
    QProcess process;
    QString base, token;
    explicit Serve(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(DTU_CLI_PATH), QStringList{"serve"} + args);
        QDeadlineTimer deadline(60000);
        QByteArray out;
        while (!deadline.hasExpired() && (base.isEmpty() || token.isEmpty())
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
            const QRegularExpressionMatch b = QRegularExpression("serving (http://\\S+/)").match(QString::fromUtf8(out));
            const QRegularExpressionMatch t = QRegularExpression("access token for other hosts: (\\S+)\n").match(QString::fromUtf8(out));
            if (b.hasMatch())
                base = b.captured(1);
            if (t.hasMatch())
                token = t.captured(1);
        }
    }
    ~Serve()
    {
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(30000);
    }
    QString port() const { return QUrl(base).port() > 0 ? QString::number(QUrl(base).port()) : QString(); }
};

struct Got {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

Got get(const QString &url, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request{QUrl(url)};
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    done.wait(90000);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeaderPairs()};
}
} // namespace

class TstWeb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineLiveInTheBrowser();
    void databaseAwayShows();
    void tokenOnOtherAddresses_data();
    void tokenOnOtherAddresses();
    void unitSearchFindsEveryAttempt();
    void exportEqualsHistory();
    void badInputRefused_data();
    void badInputRefused();
    void noSecretInAnyAnswer();

private:
    QString sql(const QString &statement) { return m_pg->query(statement); }
    void fixtures();
    void attempts();
    std::unique_ptr<PgServer> m_pg;
};

void TstWeb::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY(m_pg->ok());
    QProcess init;
    init.start(QStringLiteral(DTU_CLI_PATH), {"db", "init", m_pg->url()});
    QVERIFY(init.waitForFinished(120000));
    QCOMPARE(init.exitCode(), 0);
    const PgServer::Psql live = m_pg->psql({"-f", DTU_TEST_DATA "/live-tables.sql"});
    QVERIFY2(live.code == 0, qPrintable(live.err));
}

// Two stations' fixtures, as the stations publish them.
void TstWeb::fixtures()
{
    sql("DELETE FROM dtu_live; DELETE FROM dtu_stations;"
        "INSERT INTO dtu_stations VALUES ('line-1', 'pc1', now(), now(), true, '1.7.8.0'),"
        " ('line-2', 'pc2', now(), now(), true, '1.7.8.0');"
        "INSERT INTO dtu_live (station, port, state, step, reason, number, unit_id, identity, changed) VALUES"
        " ('line-1', 'COM1', 'busy', 'write 7', NULL, 12, 'LOGIN:0012', NULL, now()),"
        " ('line-1', 'COM2', 'waiting', NULL, NULL, NULL, NULL, NULL, now()),"
        " ('line-2', 'COM1', 'blocked', NULL, 'no row left', NULL, NULL, NULL, now()),"
        " ('line-2', 'COM3', 'fail', NULL, 'not verified', 13, 'LOGIN:0013', NULL, now())");
}

// A heartbeat every second for the stations that are to stay online.
void TstWeb::lineLiveInTheBrowser()
{
    fixtures();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY2(!serve.base.isEmpty(), serve.process.readAllStandardError().constData());
    Browser b;
    QVERIFY(b.ok());
    QString why;
    QVERIFY2(b.open(serve.base + "line?lang=en", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.querySelectorAll('.tile').length === 4"));
    QCOMPARE(b.eval("[...document.querySelectorAll('.station')].map(s => s.dataset.station).join(',')").toString(),
             QString("line-1,line-2"));
    QCOMPARE(b.eval("document.querySelector('[data-station=\"line-2\"] [data-port=\"COM1\"]').innerText").toString(),
             QString("COM1\nblocked\nno row left"));
    QCOMPARE(b.eval("document.querySelector('[data-station=\"line-1\"] [data-port=\"COM1\"]').innerText").toString(),
             QString("COM1\nbusy\nwrite 7\nNumber 12\nLOGIN:0012"));
    // A station held up says so across itself, not only in its tile.
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-2\"] h2').innerText").toString().contains("blocked: no row left"));
    QVERIFY(!b.eval("document.querySelector('[data-station=\"line-1\"] h2').innerText").toString().contains("blocked"));
    // The colours an operator reads from across the room.
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.fail')).backgroundColor").toString(),
             QString("rgb(198, 40, 40)"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.blocked')).backgroundColor").toString(),
             QString("rgb(255, 191, 63)"));

    // A unit ends: the open page shows it, without a reload.
    b.eval("window.kept = 'this page'");
    sql("UPDATE dtu_live SET state = 'pass', step = NULL, changed = now() WHERE station = 'line-1' AND port = 'COM1';"
        "NOTIFY dtu_live, '{\"station\": \"line-1\", \"port\": \"COM1\"}'");
    QVERIFY(b.waitFor("document.querySelector('[data-station=\"line-1\"] [data-port=\"COM1\"]').dataset.state === 'pass'"));
    QCOMPARE(b.eval("window.kept").toString(), QString("this page"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.pass')).backgroundColor").toString(),
             QString("rgb(30, 142, 62)"));

    // A station whose heartbeat stopped is offline; the other is not.
    sql("UPDATE dtu_stations SET heartbeat = now() - interval '1 minute' WHERE station = 'line-2'");
    QVERIFY(b.waitFor("document.querySelector('[data-station=\"line-2\"]').dataset.state === 'offline'"));
    QCOMPARE(b.eval("document.querySelector('[data-station=\"line-1\"]').dataset.state").toString(), QString("online"));
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-2\"] h2').innerText").toString().contains("offline"));
    // What an offline station last said is faded: stale, not now.
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('[data-station=\"line-2\"] .tile')).opacity").toString(), QString("0.55"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('[data-station=\"line-1\"] .tile')).opacity").toString(), QString("1"));
    QCOMPARE(b.eval("window.kept").toString(), QString("this page"));

    // In Chinese, from the browser's language or the address.
    Browser zh;
    QVERIFY2(zh.open(serve.base + "line?lang=zh", &why), qPrintable(why));
    QVERIFY(zh.waitFor("document.querySelectorAll('.tile').length === 4"));
    QCOMPARE(zh.eval("document.querySelector('.tile.pass .word').innerText").toString(), QString::fromUtf8("通过"));
}

void TstWeb::databaseAwayShows()
{
    fixtures();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    Browser b;
    QString why;
    QVERIFY2(b.open(serve.base + "line", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.querySelectorAll('.tile').length === 4"));
    QVERIFY(b.eval("document.getElementById('banner').hidden").toBool());
    QVERIFY(m_pg->freeze());
    QVERIFY(b.waitFor("!document.getElementById('banner').hidden"));
    QVERIFY(b.eval("document.getElementById('banner').innerText").toString().startsWith("The database cannot be reached"));
    // The last state stays on the page, and the server answers meanwhile.
    QCOMPARE(b.eval("document.querySelectorAll('.tile').length").toInt(), 4);
    const Got line = get(serve.base + "api/line");
    QCOMPARE(line.status, 200);
    QCOMPARE(QJsonDocument::fromJson(line.body).object().value("db").toString(), QString("down"));
    QVERIFY(m_pg->thaw());
    QVERIFY(b.waitFor("document.getElementById('banner').hidden"));
}

void TstWeb::tokenOnOtherAddresses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::newRow("nothing") << "none" << 401;
    QTest::newRow("wrong token") << "wrong" << 401;
    QTest::newRow("bearer") << "bearer" << 200;
    QTest::newRow("cookie") << "cookie" << 200;
    QTest::newRow("loopback") << "loopback" << 200;
    QTest::newRow("loopback through a proxy") << "forwarded" << 401;
}

void TstWeb::tokenOnOtherAddresses()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QString other;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            other = a.toString();
    if (other.isEmpty())
        QSKIP("this machine has no address but the loopback");
    Serve serve({"--db", m_pg->url(), "--listen", "0.0.0.0:0"});
    QVERIFY(!serve.port().isEmpty());
    QCOMPARE(serve.token.size(), 64);
    const QString host = how == "loopback" || how == "forwarded" ? QString("127.0.0.1") : other;
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (how == "wrong")
        headers << std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + QByteArray(64, 'a'));
    if (how == "bearer")
        headers << std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + serve.token.toLatin1());
    if (how == "forwarded")
        headers << std::pair<QByteArray, QByteArray>("X-Forwarded-For", "192.0.2.7");
    if (how == "cookie") {
        // The first visit with ?token= sets the cookie and sends the browser on without it.
        const Got first = get("http://" + other + ":" + serve.port() + "/line?token=" + serve.token + "&lang=en");
        QCOMPARE(first.status, 303);
        QCOMPARE(first.header("Location"), QByteArray("/line?lang=en"));
        const QByteArray cookie = first.header("Set-Cookie");
        QVERIFY2(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"), cookie.constData());
        headers << std::pair<QByteArray, QByteArray>("Cookie", cookie.left(cookie.indexOf(';')));
    }
    for (const QString &path : QStringList{"/line", "/api/line", "/unit", "/api/units?q=1", "/events"}) {
        if (path == QLatin1String("/events") && status == 200)
            continue;   // a stream that does not end
        const Got g = get("http://" + host + ":" + serve.port() + path, headers);
        QVERIFY2(g.status == status, qPrintable(path + ": " + QString::number(g.status)));
        if (status == 401 && !path.startsWith("/api"))
            QVERIFY(g.body.contains("access token"));
        QVERIFY(!g.body.contains(serve.token.toLatin1()));
    }
}

// Attempts of three units on two stations.
void TstWeb::attempts()
{
    sql("DELETE FROM dtu_attempts;"
        "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, identity, series,"
        " number, number_fate, rework, seconds, failed_step, differences, list_name, list_row, profile_sha256,"
        " values_sha256, version) VALUES"
        " (gen_random_uuid(), now() - interval '3 hours', 'line-1', 'COM1', 'write', 'not verified', false, true,"
        "  'LOGIN:0001', '861234567890123', 'LOGIN:{n:4}', 1, 'used', false, 9.5, 'verify',"
        "  '[{\"field\": \"IP1\", \"written\": \"a.example\", \"read_back\": \"b.example\"}]', 'units.csv', 2,"
        "  'ab12', 'feedc0ffee', '1.7.8.0'),"
        " (gen_random_uuid(), now() - interval '2 hours', 'line-2', 'COM3', 'write', 'verified', true, true,"
        "  'LOGIN:0001', '861234567890123', 'LOGIN:{n:4}', 1, 'used', true, 8.25, NULL, '[]', 'units.csv', 2,"
        "  'ab12', 'feedc0ffee', '1.7.8.0'),"
        " (gen_random_uuid(), now() - interval '1 hour', 'line-1', 'COM2', 'write', 'verified', true, true,"
        "  'LOGIN:0002', '359876543210987', 'LOGIN:{n:4}', 2, 'used', false, 7, NULL, '[]', 'units.csv', 3,"
        "  'ab12', 'feedc0ffee', '1.7.8.0'),"
        " (gen_random_uuid(), now() - interval '30 minutes', 'line-2', 'COM1', 'write', 'no row left', false, false,"
        "  '', NULL, NULL, NULL, NULL, false, 0.1, NULL, '[]', NULL, NULL, NULL, NULL, '1.7.8.0')");
}

void TstWeb::unitSearchFindsEveryAttempt()
{
    attempts();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    Browser b;
    QString why;
    // By its identity, its number, its packet or its list row: both attempts, on both stations.
    for (const QString &q : QStringList{"861234567890123", "1", "LOGIN:0001", "units.csv:2"}) {
        QVERIFY2(b.open(serve.base + "unit?lang=en&q=" + QUrl::toPercentEncoding(q), &why), qPrintable(why));
        QVERIFY2(b.waitFor("document.querySelectorAll('#attempts tr').length > 1"), qPrintable(q));
        QCOMPARE(b.eval("[...document.querySelectorAll('#attempts tr')].slice(1).map(r => r.cells[1].innerText + ' '"
                        " + r.cells[4].innerText).join(';')").toString(),
                 QString("line-2 verified;line-1 not verified (verify)"));
        QCOMPARE(b.eval("document.querySelectorAll('#attempts tr.failed').length").toInt(), 1);
    }
    QVERIFY2(b.open(serve.base + "unit?lang=en&q=nothing-of-the-kind", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.getElementById('found').innerText === 'No attempt found.'"));
}

void TstWeb::exportEqualsHistory()
{
    attempts();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    const QList<std::pair<QString, QStringList>> filters{
        {"", {}}, {"station=line-2", {"--station", "line-2"}}, {"identity=861234567890123", {"--identity", "861234567890123"}},
        {"number=2", {"--number", "2"}}, {"packet=LOGIN%3A0001", {"--packet", "LOGIN:0001"}}};
    for (const auto &f : filters) {
        QProcess history;
        history.start(QStringLiteral(DTU_CLI_PATH), QStringList{"--db", m_pg->url(), "history"} + f.second);
        QVERIFY(history.waitForFinished(60000));
        const QByteArray expected = history.readAllStandardOutput();
        QVERIFY(expected.count('\n') > 1);
        const Got g = get(serve.base + "api/export.csv?" + f.first);
        QVERIFY2(g.status == 200, g.body.constData());
        QCOMPARE(g.body, expected);
    }
    // More rows than a page: the pages follow on, each row once.
    sql("INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, version)"
        " SELECT gen_random_uuid(), now() - i * interval '1 second', 'line-3', 'COM1', 'write', 'verified', true, true,"
        " 'P' || i, '1.7.8.0' FROM generate_series(1, 1234) AS i");
    QProcess history;
    history.start(QStringLiteral(DTU_CLI_PATH), {"--db", m_pg->url(), "history"});
    QVERIFY(history.waitForFinished(60000));
    const QByteArray all = history.readAllStandardOutput();
    QCOMPARE(all.count('\n'), 1 + 4 + 1234);
    QCOMPARE(get(serve.base + "api/export.csv").body, all);
}

void TstWeb::badInputRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("number") << "api/export.csv?number=1;DROP TABLE dtu_attempts" << "number: a unit number";
    QTest::newRow("time") << "api/export.csv?from=yesterday" << "from: a time in ISO 8601";
    QTest::newRow("empty search") << "api/units?q=" << "q: a number";
}

void TstWeb::badInputRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    attempts();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    const Got g = get(serve.base + path);
    QCOMPARE(g.status, 400);
    QVERIFY2(QJsonDocument::fromJson(g.body).object().value("error").toString().startsWith(reason), g.body.constData());
    // A quote in a search is text to look for, nothing more.
    QCOMPARE(get(serve.base + "api/units?q=" + QUrl::toPercentEncoding("x' OR 'a'='a")).body,
             QByteArray("{\"attempts\":[],\"db\":\"up\"}"));
    QCOMPARE(sql("SELECT count(*) FROM dtu_attempts"), QString("4"));
}

// No password (the server's, from the environment) and no hash of the
// values written in any page or answer.
void TstWeb::noSecretInAnyAnswer()
{
    attempts();
    fixtures();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", "pw-of-the-station-role");
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"}, env);
    QVERIFY(!serve.base.isEmpty());
    for (const QString &path : QStringList{"line", "unit?q=1", "export", "api/line", "api/units?q=1", "api/units?q=861234567890123",
                                "api/export.csv", "static/app.js"}) {
        const Got g = get(serve.base + path);
        QCOMPARE(g.status, 200);
        QVERIFY(!g.body.isEmpty());
        for (const QByteArray &secret : {QByteArray("pw-of-the-station-role"), QByteArray("feedc0ffee"),
                                         QByteArray("password"), QByteArray("ab12")})
            QVERIFY2(!g.body.contains(secret), qPrintable(path + ": " + secret));
    }
}

QTEST_MAIN(TstWeb)
#include "tst_web.moc"
