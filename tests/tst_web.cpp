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
    // Declared before the two strings that are read from its output. It belongs to this object, so
    // the server lives exactly as long as the Serve that started it.
    QProcess process;
    // Both stay empty if the program ends or a minute passes before it prints them; tests check
    // base, or port(), before they ask anything of the server.
    QString base, token;
    // Returns once both the address and the token are read, once the process has ended, or after
    // 60 seconds, whichever comes first. It reports no failure itself. A program that refuses its
    // arguments ends the loop early, which lets a test read the exit code straight from process.
    explicit Serve(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(DTU_CLI_PATH), QStringList{"serve"} + args);
        QDeadlineTimer deadline(60000);
        // Output is gathered over all the reads, and the patterns are tried on the whole of it
        // each time, because one read may end in the middle of a line.
        QByteArray out;
        while (!deadline.hasExpired() && (base.isEmpty() || token.isEmpty())
               && process.state() != QProcess::NotRunning) {
            // Wakes as soon as there is output, and after a second at the latest, so that the loop
            // looks again at the deadline and at whether the process still runs.
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
            // The pattern must end in a slash, so a half-printed address is not taken, and base
            // keeps that slash: callers append "line" or "api/line", without a leading one.
            const QRegularExpressionMatch b = QRegularExpression("serving (http://\\S+/)").match(QString::fromUtf8(out));
            // The newline is part of the pattern, so a token of which only the first characters
            // have arrived does not match yet.
            const QRegularExpressionMatch t = QRegularExpression("access token for other hosts: (\\S+)\n").match(QString::fromUtf8(out));
            if (b.hasMatch())
                base = b.captured(1);
            if (t.hasMatch())
                token = t.captured(1);
        }
    }
    ~Serve()
    {
        // Asks the program to end and gives it 30 seconds before it is killed. Without this a
        // failed check, which returns from the test early, would leave a server running with its
        // connections to the shared database.
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        // After a kill this waits for the process to be gone; after an ordinary end there is
        // nothing left to wait for and it returns at once.
        process.waitForFinished(30000);
    }
    // QUrl gives -1 where an address has no port, as with an empty base, and that becomes an empty
    // string. Tests that build addresses on another host take the port from here, since they
    // listen on port 0 and the system picks the number.
    QString port() const { return QUrl(base).port() > 0 ? QString::number(QUrl(base).port()) : QString(); }
};

// One HTTP answer copied out of its reply, so that it outlives the reply and the manager that
// fetched it.
struct Got {
    // Stays 0 when no HTTP answer came at all, for example when the connection was refused, so a
    // comparison with 200 or 401 fails then too.
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // Header names are compared without regard to case, as HTTP has them. The first match is
    // returned, and an absent header gives an empty array, the same as a header with an empty
    // value.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

// Fetches an address and blocks until the reply is finished, running the event loop meanwhile. It
// is meant for answers that end: an event stream would hold it until the wait below runs out.
Got get(const QString &url, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    // A manager for each call, so no cookie or connection is carried from one request to the next:
    // what a request is allowed to see depends only on the headers passed in.
    QNetworkAccessManager nam;
    // Redirects are handed back, not followed. The token test needs to see the 303 itself, with
    // its Location and Set-Cookie.
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request{QUrl(url)};
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // A reply on which nothing moves for 60 seconds is aborted, and an abort also finishes it. The
    // wait below is longer, 90 seconds, so a stalled request ends here first and comes back as a
    // status, not as an unfinished reply.
    request.setTransferTimeout(60000);
    // Declared after the manager and so destroyed before it, while the manager still exists.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    // The spy is connected before the event loop runs again, so the finished signal cannot be
    // missed.
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    done.wait(90000);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeaderPairs()};
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first; a slot
// ending in _data supplies the rows for the slot of the same name. All tests work on one database,
// so each that depends on its contents begins by filling the tables it looks at, and each starts a
// server process of its own.
class TstWeb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineLiveInTheBrowser();
    void databaseAwayShows();
    void listensAgainWhenItsConnectionIsLost();
    void quietStreamsKeptAlive();
    void tokenOnOtherAddresses_data();
    void tokenOnOtherAddresses();
    void unitSearchFindsEveryAttempt();
    void exportEqualsHistory();
    void shiftCountsEqualTheRecords();
    void namedShifts();
    void unitShowsWhatDiffered();
    void badInputRefused_data();
    void badInputRefused();
    void noSecretInAnyAnswer();

private:
    // Runs statements on the test's server and gives the result as text: a boolean comes back as
    // "t", a count as "4", and no row as an empty string, which the tests below compare directly.
    QString sql(const QString &statement) { return m_pg->query(statement); }
    // This and the next two delete the old rows of their tables before inserting, so a test gets
    // the same rows whichever tests ran before it.
    void fixtures();
    void attempts();
    void shiftAttempts();
    // Made in initTestCase, not in a constructor, so that a server that does not start is a failed
    // check. It is held until the test object goes.
    std::unique_ptr<PgServer> m_pg;
};

void TstWeb::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY(m_pg->ok());
    QProcess init;
    // The tables are made by the program's own command, so the tests run on the schema that it
    // creates. The checks on the end and the exit code stop the whole run here if that fails,
    // since no other test could work.
    init.start(QStringLiteral(DTU_CLI_PATH), {"db", "init", m_pg->url()});
    QVERIFY(init.waitForFinished(120000));
    QCOMPARE(init.exitCode(), 0);   // the live state's tables too
}

// Two stations' fixtures, as the stations publish them.
void TstWeb::fixtures()
{
    // Three stations with six fixtures: two on line-1, three on line-2, one on line-0. The tests
    // wait for exactly six tiles, so a row added here changes those waits and the counts in the
    // summary sentence. The fifth column tells a station at work from a stopped one, which is why
    // line-0, also given a fresh heartbeat, is shown as stopped and not as online.
    sql("DELETE FROM dtu_live; DELETE FROM dtu_stations;"
        "INSERT INTO dtu_stations VALUES ('line-1', 'pc1', now(), now(), true, '1.7.8.0'),"
        " ('line-2', 'pc2', now(), now(), true, '1.7.8.0'), ('line-0', 'pc0', now(), now(), false, '1.7.8.0');"
        "INSERT INTO dtu_live (station, port, state, step, result, reason, number, unit_id, identity, changed) VALUES"
        " ('line-1', 'COM1', 'busy', 'write 7', NULL, NULL, 12, 'LOGIN:0012', NULL, now()),"
        " ('line-1', 'COM2', 'waiting', NULL, NULL, NULL, NULL, NULL, NULL, now()),"
        // As an English station and a Chinese one word them.
        " ('line-2', 'COM1', 'blocked', NULL, NULL, 'port closed, waiting for it', NULL, NULL, NULL, now()),"
        " ('line-2', 'COM3', 'fail', 'verify', 'not verified', '校验不符：IP1: a -> b', 13, 'LOGIN:0013', NULL,"
        "  now()),"
        " ('line-2', 'COM4', 'fail', 'write step 7', 'timeout', 'no reply (write step 7)', 14, 'LOGIN:0014', NULL,"
        "  now()),"
        " ('line-0', 'COM1', 'stopped', NULL, 'verified', NULL, 11, 'LOGIN:0011', NULL, now() - interval '1 day')");
}

// A heartbeat every second for the stations that are to stay online.
void TstWeb::lineLiveInTheBrowser()
{
    fixtures();
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
    // number is read from the printed address.
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY2(!serve.base.isEmpty(), serve.process.readAllStandardError().constData());
    Browser b;
    QVERIFY(b.ok());
    QString why;
    // The language is set in the address, because the sentences compared below are English
    // whatever language the browser prefers.
    QVERIFY2(b.open(serve.base + "line?lang=en", &why), qPrintable(why));
    // Waited for, not checked once, because the page may have loaded before its tiles are drawn.
    // Later checks count on all six being there.
    QVERIFY(b.waitFor("document.querySelectorAll('.tile').length === 6"));
    // Stations at work first, whatever their names.
    QCOMPARE(b.eval("[...document.querySelectorAll('.station')].map(s => s.dataset.station).join(',')").toString(),
             QString("line-1,line-2,line-0"));
    // A tile as one string: the text of its child elements joined by bars, for example
    // "COM1|blocked|port closed, waiting for it". The "since" element is left out, as its time
    // differs from run to run.
    auto tile = [&b](const char *station, const char *port) {
        return b.eval(QStringLiteral("[...document.querySelector('[data-station=\"%1\"] [data-port=\"%2\"]').children]"
                                     ".filter(e => e.className !== 'since').map(e => e.innerText).join('|')")
                          .arg(QLatin1String(station), QLatin1String(port)))
            .toString();
    };
    // The whole line in a sentence at the top, a station below the fold counted too.
    QCOMPARE(b.eval("document.getElementById('summary').innerText").toString(),
             QString("Stations: 2 at work, 0 offline, 1 stopped · their fixtures at work: 0 PASS, 2 FAIL, 1 busy, 1 blocked"));
    // The class is compared whole: with two failures and one blocked fixture the summary carries
    // "alarm" beside its own name.
    QCOMPARE(b.eval("document.getElementById('summary').className").toString(), QString("summary alarm"));
    QCOMPARE(tile("line-2", "COM1"), QString("COM1|blocked|port closed, waiting for it"));
    // The table holds the step as "write 7"; the page says "write step 7".
    QCOMPARE(tile("line-1", "COM1"), QString("COM1|busy|write step 7|Number 12|Registration packet LOGIN:0012"));
    // The stored reason is in Chinese with "->", while this page is English with an arrow: the
    // page rewords what the station sent and keeps the field and its two values.
    QCOMPARE(tile("line-2", "COM3"), QString("COM3|FAIL|differs: IP1: a → b|Number 13|Registration packet LOGIN:0013"));
    // Step, result and reason all tell of the same failure here, and the tile says it once.
    QCOMPARE(tile("line-2", "COM4"), QString("COM4|FAIL|no reply (write step 7)|Number 14|Registration packet LOGIN:0014"));
    // Since when each says so: a verdict of yesterday is not the unit there now.
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-2\"] [data-port=\"COM4\"] .since').innerText")
                .toString().startsWith("since "));
    // The row of line-0 was changed a day ago, so its time has to show the date; a time of day
    // alone would read as today's.
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-0\"] .since').innerText").toString()
                .contains(QDate::currentDate().addDays(-1).toString(Qt::ISODate)));
    // A station held up says so across itself, not only in its tile.
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-2\"] h2').innerText").toString()
                .contains("blocked: port closed, waiting for it"));
    // The counterpart: line-1 has a busy and a waiting fixture but no blocked one, so its heading
    // must not carry the word.
    QVERIFY(!b.eval("document.querySelector('[data-station=\"line-1\"] h2').innerText").toString().contains("blocked"));
    // The colours an operator reads from across the room.
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.fail')).backgroundColor").toString(),
             QString("rgb(198, 40, 40)"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.blocked')).backgroundColor").toString(),
             QString("rgb(255, 191, 63)"));

    // A unit ends: the open page shows it, without a reload.
    b.eval("window.kept = 'this page'");
    // The change and its notification go together, as the page is told of changes through the
    // dtu_live channel. The payload names the station and port that changed.
    sql("UPDATE dtu_live SET state = 'pass', step = NULL, changed = now() WHERE station = 'line-1' AND port = 'COM1';"
        "NOTIFY dtu_live, '{\"station\": \"line-1\", \"port\": \"COM1\"}'");
    QVERIFY(b.waitFor("document.querySelector('[data-station=\"line-1\"] [data-port=\"COM1\"]').dataset.state === 'pass'"));
    // The variable set on the window before the update would be gone after a reload, so finding it
    // shows that the tile was changed in place.
    QCOMPARE(b.eval("window.kept").toString(), QString("this page"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('.tile.pass')).backgroundColor").toString(),
             QString("rgb(30, 142, 62)"));

    // A station whose heartbeat stopped is offline; the other is not.
    sql("UPDATE dtu_stations SET heartbeat = now() - interval '1 minute' WHERE station = 'line-2'");
    // The heartbeat was set one minute into the past with no notification sent, so the page has to
    // find out by the age of the heartbeat alone.
    QVERIFY(b.waitFor("document.querySelector('[data-station=\"line-2\"]').dataset.state === 'offline'"));
    // The heartbeat of line-1 was not touched, which shows that stations are judged one by one.
    QCOMPARE(b.eval("document.querySelector('[data-station=\"line-1\"]').dataset.state").toString(), QString("online"));
    QVERIFY(b.eval("document.querySelector('[data-station=\"line-2\"] h2').innerText").toString().contains("offline"));
    // What an offline station last said is faded: stale, not now.
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('[data-station=\"line-2\"] .tile')).opacity").toString(), QString("0.55"));
    QCOMPARE(b.eval("getComputedStyle(document.querySelector('[data-station=\"line-1\"] .tile')).opacity").toString(), QString("1"));
    QCOMPARE(b.eval("window.kept").toString(), QString("this page"));

    // In Chinese, from the browser's language or the address.
    Browser zh;
    // A second browser, opened only now: it sees the state the steps above left, with COM1 of
    // line-1 passed and line-2 offline. The checks below rely on that order.
    QVERIFY2(zh.open(serve.base + "line?lang=zh", &why), qPrintable(why));
    QVERIFY(zh.waitFor("document.querySelectorAll('.tile').length === 6"));
    QCOMPARE(zh.eval("document.querySelector('.tile.pass .word').innerText").toString(), QString::fromUtf8("合格"));
    // Steps and reasons in the page's words, whatever the station's language.
    auto zhTile = [&zh](const char *station, const char *port) {
        return zh.eval(QStringLiteral("[...document.querySelectorAll('[data-station=\"%1\"] [data-port=\"%2\"] .detail')]"
                                      ".map(e => e.innerText).join('|')")
                           .arg(QLatin1String(station), QLatin1String(port)))
            .toString();
    };
    // Stored in English and shown in Chinese, the reverse of the COM3 reason, which an English
    // page had to reword above.
    QCOMPARE(zhTile("line-2", "COM1"), QString::fromUtf8("串口未打开，等待接入"));
    // Only the first part is compared; the number and the registration packet follow it in the
    // same string.
    QCOMPARE(zhTile("line-2", "COM3").section('|', 0, 0), QString::fromUtf8("校验不符：IP1: a → b"));
    QCOMPARE(zhTile("line-2", "COM4").section('|', 0, 0), QString::fromUtf8("无应答 (写入第 7 步)"));
    // The heading of the offline station counts the seconds since it was last heard. The number
    // moves on, so only the words after it are looked for.
    QVERIFY(zh.eval("document.querySelector('[data-station=\"line-2\"] h2').innerText").toString()
                .contains(QString::fromUtf8("秒 前")));
}

// The page hears of changes on a connection of its own: lost, it is made
// again and listens again (the once-a-second look at the tables would hide
// its loss from the page, at the cost of a second's delay).
void TstWeb::listensAgainWhenItsConnectionIsLost()
{
    fixtures();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    // PostgreSQL keeps showing the last statement of an idle connection, so the listening one is
    // found by its text. The comparison is for equality, so this query, which only contains that
    // text, does not find itself.
    const QString listener = "SELECT pid FROM pg_stat_activity WHERE query = 'LISTEN dtu_live'";
    // The connection may be made after the address is printed, so the test waits until it is there
    // before it takes its process number.
    QTRY_VERIFY_WITH_TIMEOUT(!sql(listener).isEmpty(), 60000);
    const QString first = sql(listener);
    // "t" says that the signal was sent to the backend; that the connection is gone shows only in
    // the next check.
    QCOMPARE(sql("SELECT pg_terminate_backend(" + first + ")"), QString("t"));
    // Both conditions are needed: between the loss and the new connection the query gives an empty
    // string, which also differs from the first number.
    QTRY_VERIFY_WITH_TIMEOUT(!sql(listener).isEmpty() && sql(listener) != first, 60000);
}

// A stream with nothing to say gets a comment now and then, so that a proxy
// does not close it: in either language.
void TstWeb::quietStreamsKeptAlive()
{
    fixtures();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    // Each language gets its own request, so a stream that stayed silent in only one of them would
    // be noticed.
    for (const char *lang : {"zh", "en"}) {
        QNetworkAccessManager nam;
        QNetworkRequest request{QUrl(serve.base + "events?lang=" + lang)};
        // No transfer timeout is set here, unlike in get(): the stream is meant to be quiet for
        // long stretches, and a timeout could end it before the ping comes.
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        QByteArray heard;
        // Pieces are added up as they arrive, since an event may be split over two reads.
        QObject::connect(reply.get(), &QIODevice::readyRead, [&] { heard += reply->readAll(); });
        // In an event stream a line that begins with a colon is a comment, which the browser
        // drops, so the page is not disturbed by it. The empty line after it closes the block.
        QTRY_VERIFY_WITH_TIMEOUT(heard.contains(": ping\n\n"), 90000);
        // The state must have come on the same stream, so pings alone are not enough.
        QVERIFY(heard.contains("event: line\n"));
    }
}

void TstWeb::databaseAwayShows()
{
    fixtures();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    Browser b;
    QString why;
    QVERIFY2(b.open(serve.base + "line", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.querySelectorAll('.tile').length === 6"));
    // Checked before the database goes away, so that the banner seen later is known to come from
    // that and not to have been there from the start.
    QVERIFY(b.eval("document.getElementById('banner').hidden").toBool());
    Browser zh;
    // Both pages have to be loaded with their tiles before the freeze, because afterwards there is
    // no database to fill them from.
    QVERIFY2(zh.open(serve.base + "line?lang=zh", &why), qPrintable(why));
    QVERIFY(zh.waitFor("document.querySelectorAll('.tile').length === 6"));
    // The server stops answering but is not shut down, so what the program meets is silence and
    // not a refused connection. That is the case in which only a time limit can tell that the
    // database is away.
    QVERIFY(m_pg->freeze());
    QVERIFY(b.waitFor("!document.getElementById('banner').hidden"));
    QVERIFY(b.eval("document.getElementById('banner').innerText").toString().startsWith("The database cannot be reached"));
    // Why, in the page's words where they are this program's.
    QVERIFY(zh.waitFor("!document.getElementById('banner').hidden"));
    const QString zhBanner = zh.eval("document.getElementById('banner').innerText").toString();
    // The number of seconds is matched as digits and not fixed, so the limit can change without
    // touching this test. The words around it must be Chinese from the first character on.
    QVERIFY2(QRegularExpression(QString::fromUtf8("^数据库无法访问：数据库 \\d+ 秒内没有应答。")).match(zhBanner).hasMatch(),
             qPrintable(zhBanner));
    // The last state stays on the page, and the server answers meanwhile.
    QCOMPARE(b.eval("document.querySelectorAll('.tile').length").toInt(), 6);
    const Got line = get(serve.base + "api/line");
    // Losing the database is told in the body, not by the status: the request itself succeeds, and
    // "db" says that the state given is not current.
    QCOMPARE(line.status, 200);
    QCOMPARE(QJsonDocument::fromJson(line.body).object().value("db").toString(), QString("down"));
    // The tests that follow use the same database server, so it has to be running again before
    // this one ends.
    QVERIFY(m_pg->thaw());
    QVERIFY(b.waitFor("document.getElementById('banner').hidden"));
}

void TstWeb::tokenOnOtherAddresses_data()
{
    // The way the request shows who it is; the test below turns the word into a host and headers.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::newRow("nothing") << "none" << 401;
    QTest::newRow("wrong token") << "wrong" << 401;
    QTest::newRow("bearer") << "bearer" << 200;
    QTest::newRow("cookie") << "cookie" << 200;
    // A request from this machine needs no token.
    QTest::newRow("loopback") << "loopback" << 200;
    QTest::newRow("loopback through a proxy") << "forwarded" << 401;
}

void TstWeb::tokenOnOtherAddresses()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QString other;
    // Keeps the last IPv4 address that is not a loopback one; any of them would do, as the server
    // below listens on all.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            other = a.toString();
    if (other.isEmpty())
        QSKIP("this machine has no address but the loopback");
    Serve serve({"--db", m_pg->url(), "--listen", "0.0.0.0:0"});
    QVERIFY(!serve.port().isEmpty());
    // The wrong token used below has the same 64 characters, so it has to be refused for its
    // content and not for its length.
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
        // Seen only because get() does not follow redirects.
        QCOMPARE(first.status, 303);
        // The token is taken out of the address and the other argument kept, so the token does not
        // stay in the address bar or the history.
        QCOMPARE(first.header("Location"), QByteArray("/line?lang=en"));
        const QByteArray cookie = first.header("Set-Cookie");
        QVERIFY2(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"), cookie.constData());
        // A browser sends back only the name and value, not the attributes, so everything from the
        // first semicolon on is cut off.
        headers << std::pair<QByteArray, QByteArray>("Cookie", cookie.left(cookie.indexOf(';')));
    }
    // Pages, JSON and the event stream in turn, so that no kind of path is left out of the token
    // check.
    for (const QString &path : QStringList{"/line", "/api/line", "/unit", "/api/units?q=1", "/events"}) {
        // Skipped only where access is granted. A refused stream is an ordinary answer that ends,
        // so for 401 it is fetched like the rest.
        if (path == QLatin1String("/events") && status == 200)
            continue;   // a stream that does not end
        const Got g = get("http://" + host + ":" + serve.port() + path, headers);
        QVERIFY2(g.status == status, qPrintable(path + ": " + QString::number(g.status)));
        // A person who opens a page is told what is needed; for the JSON paths the status is all
        // that is asked.
        if (status == 401 && !path.startsWith("/api"))
            QVERIFY(g.body.contains("access token"));
        // Holds for granted answers and refusals alike: the token must not be repeated in a body.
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
        // The searches are percent-encoded, as a packet or a list row holds a colon.
        QVERIFY2(b.open(serve.base + "unit?lang=en&q=" + QUrl::toPercentEncoding(q), &why), qPrintable(why));
        // The first table row is the heading, so more than one means that at least one attempt has
        // been drawn.
        QVERIFY2(b.waitFor("document.querySelectorAll('#attempts tr').length > 1"), qPrintable(q));
        // The heading row is dropped and the station and verdict of each attempt joined. The
        // newest comes first: line-2's pass two hours ago, then line-1's failure three hours ago.
        // The search for "1" must not bring LOGIN:0002 along.
        QCOMPARE(b.eval("[...document.querySelectorAll('#attempts tr')].slice(1).map(r => r.cells[1].innerText + ' '"
                        " + r.cells[4].innerText).join(';')").toString(),
                 QString("line-2 PASS;line-1 FAIL: differs (verify)"));
        QCOMPARE(b.eval("document.querySelectorAll('#attempts tr.failed').length").toInt(), 1);
    }
    // In Chinese: the verdicts, reasons and actions in the page's words.
    QVERIFY2(b.open(serve.base + "unit?lang=zh&q=1", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.querySelectorAll('#attempts tr').length > 1"));
    QCOMPARE(b.eval("[...document.querySelectorAll('#attempts tr')].slice(1).map(r => r.cells[3].innerText + ' '"
                    " + r.cells[4].innerText).join(';')").toString(),
             QString::fromUtf8("写入 合格;写入 不合格: 校验不符 (校验)"));
    QVERIFY2(b.open(serve.base + "unit?lang=en&q=nothing-of-the-kind", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.getElementById('found').innerText === 'No attempt found.'"));
}

void TstWeb::exportEqualsHistory()
{
    attempts();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    // Each pair holds the same filter twice, as a query string for the server and as options for
    // the history command. The packet is encoded only in the first, since the command line takes
    // it as it is.
    const QList<std::pair<QString, QStringList>> filters{
        {"", {}}, {"station=line-2", {"--station", "line-2"}}, {"identity=861234567890123", {"--identity", "861234567890123"}},
        {"number=2", {"--number", "2"}}, {"packet=LOGIN%3A0001", {"--packet", "LOGIN:0001"}}};
    for (const auto &f : filters) {
        QProcess history;
        // The history command's output is the reference, so the expected text is not written out
        // here and both ways of reading the records are held to the same columns and order.
        history.start(QStringLiteral(DTU_CLI_PATH), QStringList{"--db", m_pg->url(), "history"} + f.second);
        QVERIFY(history.waitForFinished(60000));
        const QByteArray expected = history.readAllStandardOutput();
        // A heading and at least one row: two exports that are both empty would be equal and show
        // nothing.
        QVERIFY(expected.count('\n') > 1);
        const Got g = get(serve.base + "api/export.csv?" + f.first);
        QVERIFY2(g.status == 200, g.body.constData());
        QCOMPARE(g.body, expected);
    }
    // More rows than a page: the pages follow on, each row once.
    sql("INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, version)"
        " SELECT gen_random_uuid(), now() - i * interval '1 second', 'line-3', 'COM1', 'write', 'verified', true, true,"
        " 'P' || i, '1.7.8.0' FROM generate_series(1, 1234) AS i");
    // The inserted rows lie one second apart over the last 1234 seconds, about 21 minutes, so no
    // two share a time and all are newer than the four attempts already there.
    QProcess history;
    history.start(QStringLiteral(DTU_CLI_PATH), {"--db", m_pg->url(), "history"});
    QVERIFY(history.waitForFinished(60000));
    const QByteArray all = history.readAllStandardOutput();
    // One heading, the four attempts and the 1234 inserted rows. The total is checked first,
    // because the comparison that follows would also hold if both sides dropped the same rows.
    QCOMPARE(all.count('\n'), 1 + 4 + 1234);
    QCOMPARE(get(serve.base + "api/export.csv").body, all);

    // The page's times are the browser's local ones, sent as instants: from
    // 08:00 up to 09:00 in Shanghai is 00:00 to 01:00 UTC, whatever the server's zone.
    Browser b(QStringLiteral("1024,768"), QStringLiteral("Asia/Shanghai"));
    QString why;
    QVERIFY2(b.open(serve.base + "export?lang=en", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.getElementById('exportForm') !== null"));
    // Values as a date-and-time field holds them, without a zone; it is for the page to add one
    // from the browser.
    b.eval("document.querySelector('[name=from]').value = '2026-12-14T08:00';"
           "document.querySelector('[name=to]').value = '2026-12-14T09:00'");
    // Reads the form as it would be sent. Shanghai is eight hours ahead of UTC, so 08:00 becomes
    // 00:00 and 09:00 becomes 01:00. Fields left empty are still sent, as empty values.
    QCOMPARE(b.eval("new URLSearchParams(new FormData(document.getElementById('exportForm'))).toString()").toString(),
             QString("station=&identity=&packet=&number=&from=2026-12-14T00%3A00%3A00.000Z&to=2026-12-14T01%3A00%3A00.000Z"));
    // And the server takes them.
    const Got window = get(serve.base + "api/export.csv?from=2026-12-14T00%3A00%3A00.000Z&to=2026-12-14T01%3A00%3A00.000Z");
    // Only the status is checked: the attempts are dated from the moment of the run, so what falls
    // into this hour is not fixed.
    QCOMPARE(window.status, 200);
}

// A day of two stations, 06:00 to 14:00 UTC the range looked at: passes,
// failures of two reasons, re-work, a label failed and printed again with
// its unit's next pass, one not, a unit not written, and attempts outside.
void TstWeb::shiftAttempts()
{
    // Fixed dates, so the counts can be written down. Each row gives only what differs, and the
    // rest is derived: passed from the result, unit false for labels and for "no row left", and an
    // empty packet where there is no number. Three writes lie outside 06:00 to 14:00: number 8 the
    // day before, number 6 at 05:50, and number 7 at 14:00 sharp, which shows that the end does
    // not belong to the range.
    sql("DELETE FROM dtu_attempts; DELETE FROM dtu_series; DELETE FROM dtu_list_rows;"
        "INSERT INTO dtu_series (pattern, next_number) VALUES ('LOGIN:{n:4}', 9990), ('SN{n}', 42);"
        "INSERT INTO dtu_list_rows (list_key, list_name, line, row_hash, identity, station, free) VALUES"
        " ('k1', 'units.csv', 2, 'h', 'I-A', 'line-1', false), ('k1', 'units.csv', 3, 'h', 'I-B', 'line-1', false),"
        " ('k1', 'units.csv', 4, 'h', NULL, 'line-2', true);"
        "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id, identity, series,"
        " number, rework, failed_step, version) SELECT gen_random_uuid(), t::timestamptz, st, 'COM1', act, res,"
        " res IN ('verified', 'ok'), act <> 'label' AND res <> 'no row left', coalesce('LOGIN:' || n, ''), ident,"
        " CASE WHEN n IS NULL THEN NULL ELSE 'LOGIN:{n:4}' END, n, rw, step, '1.7.8.0' FROM (VALUES"
        "  ('2026-12-13T10:00:00Z', 'line-1', 'write', 'not verified', 8, 'I-H', false, 'verify'),"
        "  ('2026-12-14T05:50:00Z', 'line-2', 'write', 'verified', 6, 'I-F', false, NULL),"
        "  ('2026-12-14T06:10:00Z', 'line-1', 'write', 'verified', 1, 'I-A', false, NULL),"
        "  ('2026-12-14T06:11:00Z', 'line-1', 'label', 'label failed', 1, 'I-A', false, NULL),"
        "  ('2026-12-14T06:20:00Z', 'line-1', 'write', 'not verified', 2, 'I-B', false, 'verify'),"
        "  ('2026-12-14T06:30:00Z', 'line-2', 'write', 'verified', 4, 'I-D', false, NULL),"
        "  ('2026-12-14T06:31:00Z', 'line-2', 'label', 'label failed', 4, 'I-D', false, NULL),"
        "  ('2026-12-14T07:05:00Z', 'line-1', 'write', 'verified', 2, 'I-B', true, NULL),"
        "  ('2026-12-14T07:10:00Z', 'line-1', 'write', 'no reply', 3, 'I-C', false, 'write 7'),"
        "  ('2026-12-14T08:00:00Z', 'line-2', 'write', 'verified', 1, 'I-A', true, NULL),"
        "  ('2026-12-14T09:15:00Z', 'line-2', 'write', 'not verified', 5, 'I-E', false, 'verify'),"
        "  ('2026-12-14T09:20:00Z', 'line-2', 'write', 'no row left', NULL, NULL, false, NULL),"
        "  ('2026-12-14T10:00:00Z', 'line-1', 'write', 'verified', 8, 'I-H', true, NULL),"
        "  ('2026-12-14T14:00:00Z', 'line-1', 'write', 'verified', 7, 'I-G', false, NULL)"
        " ) AS v (t, st, act, res, n, ident, rw, step)");
}

void TstWeb::shiftCountsEqualTheRecords()
{
    shiftAttempts();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server process takes UTC as its local time, so hours and days fall the same on any
    // machine that runs the test.
    env.insert("TZ", "UTC");
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"}, env);
    QVERIFY(!serve.base.isEmpty());
    const QString range = "from=2026-12-14T06:00:00Z&to=2026-12-14T14:00:00Z";
    const Got g = get(serve.base + "api/shift?" + range);
    QVERIFY2(g.status == 200, g.body.constData());
    const QJsonObject o = QJsonDocument::fromJson(g.body).object();
    // What the records hold, counted by hand: units, passed, first attempts
    // and those passed, re-work, not written, labels owed; then units per hour.
    struct Want {
        QString station;
        // In the order of the keys array below; the two are read by the same index, so a count
        // added to one has to be added to the other at the same place.
        QList<int> counts;
        // One number for each hour of the range, hours without a unit included. Empty for "all",
        // which is not looked up in the chart.
        QString perHour;
    };
    // For line-1 the writes at 06:10, 06:20, 07:05, 07:10 and 10:00 make 5 units, so number 2
    // counts twice. Three passed; three were first attempts, of which only number 1 passed; two
    // were re-work, one of them number 8, first tried the day before. Its failed label is not
    // owed, because the same unit passed again at 08:00 on line-2. By the hour that gives 2, 2, 0,
    // 0, 1 and three zeros.
    const QList<Want> wants{{"line-1", {5, 3, 3, 1, 2, 0, 0}, "2,2,0,0,1,0,0,0"},
                            {"line-2", {3, 2, 2, 1, 1, 1, 1}, "1,0,1,1,0,0,0,0"},
                            {"all", {8, 5, 5, 2, 3, 1, 1}, ""}};
    const char *const keys[] = {"units", "passed", "first_units", "first_passed", "rework", "not_written", "labels_owed"};
    QCOMPARE(o.value("stations").toArray().size(), 2);
    for (const Want &w : wants) {
        // Starts from the totals and is replaced when a station of that name is found. A station
        // missing from the answer would leave the totals here, 8 units instead of 5 or 3, and so
        // fail the checks.
        QJsonObject s = o.value("all").toObject();
        for (const QJsonValue &v : o.value("stations").toArray())
            if (v.toObject().value("station").toString() == w.station)
                s = v.toObject();
        // The key must also be present: a missing one reads as 0, which is what several of these
        // counts are meant to be.
        for (int i = 0; i < w.counts.size(); ++i)
            QVERIFY2(s.value(keys[i]).toInt() == w.counts.at(i) && s.contains(keys[i]),
                     qPrintable(w.station + " " + keys[i] + ": " + QString::number(s.value(keys[i]).toInt())));
    }
    QCOMPARE(o.value("hour_count").toInt(), 8);
    // Qt writes the keys of an object in alphabetical order, so the text does not depend on how
    // the server ordered them, but the order of the failures does count. Failed labels are not
    // among them. Of the four, three are units, the 8 written less the 5 passed, and one, with
    // unit false, was not written at all.
    QCOMPARE(QJsonDocument(o.value("failures").toArray()).toJson(QJsonDocument::Compact),
             QByteArray("[{\"count\":1,\"failed_step\":\"write 7\",\"result\":\"no reply\",\"station\":\"line-1\",\"unit\":true,"
                        "\"words\":{\"failed_step\":\"write step 7\",\"reason\":\"no reply\",\"verdict\":\"FAIL\"}},"
                        "{\"count\":1,\"failed_step\":\"\",\"result\":\"no row left\",\"station\":\"line-2\",\"unit\":false,"
                        "\"words\":{\"failed_step\":\"\",\"reason\":\"no unit left in the list\",\"verdict\":\"NOT WRITTEN\"}},"
                        "{\"count\":1,\"failed_step\":\"verify\",\"result\":\"not verified\",\"station\":\"line-1\",\"unit\":true,"
                        "\"words\":{\"failed_step\":\"verify\",\"reason\":\"differs\",\"verdict\":\"FAIL\"}},"
                        "{\"count\":1,\"failed_step\":\"verify\",\"result\":\"not verified\",\"station\":\"line-2\",\"unit\":true,"
                        "\"words\":{\"failed_step\":\"verify\",\"reason\":\"differs\",\"verdict\":\"FAIL\"}}]"));
    const QJsonArray owed = o.value("labels_owed").toArray();
    // Two labels failed. Number 1 passed again at 08:00, which settles its label; number 4 had no
    // later pass, so only that one is left.
    QCOMPARE(owed.size(), 1);
    QCOMPARE(owed.at(0).toObject().value("unit_id").toString(), QString("LOGIN:4"));
    // What is left of a series follows from its width: four digits end at 9999, so from 9990 on
    // there are 10 numbers.
    QCOMPARE(QJsonDocument(o.value("series").toArray()).toJson(QJsonDocument::Compact),
             QByteArray("[{\"left\":10,\"next_number\":9990,\"pattern\":\"LOGIN:{n:4}\"},"
                        "{\"left\":999999999999957,\"next_number\":42,\"pattern\":\"SN{n}\"}]"));
    // Rows 2 and 3 are taken and row 4 is free again, so the last row is 3 and not 4.
    QCOMPARE(QJsonDocument(o.value("lists").toArray()).toJson(QJsonDocument::Compact),
             QByteArray("[{\"given_back\":1,\"last_row\":3,\"list\":\"units.csv\",\"taken\":2}]"));

    // The page shows the same counts, and draws one series per station.
    Browser b;
    QString why;
    QVERIFY2(b.open(serve.base + "shift?lang=en&" + range, &why), qPrintable(why));
    // The page sets this mark itself; reading the tables earlier could find them still empty.
    QVERIFY(b.waitFor("document.getElementById('shift').dataset.ready === '1'"));
    for (const Want &w : wants) {
        if (w.station == "all")
            continue;
        // Finds the station's row by its first cell and joins the others. The ninth argument
        // stands third in the text, as failures are not among the counts but are units less
        // passed. For line-1 this gives "5|3|2|33.3 % (1/3)|2|0|0".
        QCOMPARE(b.eval("[...document.querySelectorAll('#stations tr')].filter(r => r.cells[0].innerText === '" + w.station
                        + "').map(r => [...r.cells].slice(1).map(c => c.innerText).join('|')).join()").toString(),
                 QString("%1|%2|%9|%3 % (%4/%5)|%6|%7|%8")
                     .arg(w.counts[0]).arg(w.counts[1])
                     .arg(QString::number(100.0 * w.counts[3] / w.counts[2], 'f', 1))
                     .arg(w.counts[3]).arg(w.counts[2]).arg(w.counts[4]).arg(w.counts[5]).arg(w.counts[6])
                     .arg(w.counts[0] - w.counts[1]));
        // Each circle carries its number of units as data, so the chart is checked by its values
        // and not by where the points are drawn.
        QCOMPARE(b.eval("[...document.querySelectorAll('#perHour g.series[data-station=\"" + w.station
                        + "\"] circle')].map(c => c.dataset.units).join()").toString(), w.perHour);
    }
    QCOMPARE(b.eval("[...document.querySelectorAll('#perHour g.series')].map(g => g.dataset.station).join()").toString(),
             QString("line-1,line-2"));
    QCOMPARE(b.eval("document.querySelector('[data-figure=owed] b').innerText").toString(), QString("1"));
    // The heading and the four failures.
    QCOMPARE(b.eval("document.querySelectorAll('#failures tr').length").toInt(), 5);

    // In Chinese, the same counts under the catalogue's words.
    Browser zh;
    QVERIFY2(zh.open(serve.base + "shift?lang=zh&" + range, &why), qPrintable(why));
    QVERIFY(zh.waitFor("document.getElementById('shift').dataset.ready === '1'"));
    // The fifth column holds the share of first attempts that passed, after the station, the
    // units, the passed and the failed.
    QCOMPARE(zh.eval("document.querySelector('#stations th:nth-child(5)').innerText").toString(), QString::fromUtf8("一次通过率"));
    QCOMPARE(zh.eval("document.querySelector('[data-figure=units] b').innerText").toString(), QString("8"));
    // The 8 units less the 5 that passed; the attempt that was not written is not counted as a
    // failure.
    QCOMPARE(zh.eval("document.querySelector('[data-figure=failed] b').innerText").toString(), QString("3"));
    // The failures in the page's words, each a kind and its step.
    QCOMPARE(zh.eval("[...document.querySelectorAll('#failures tr')].slice(1).map(r => r.cells[0].innerText + '|'"
                     " + r.cells[1].innerText).join(';')")
                 .toString(),
             QString::fromUtf8("no reply|写入第 7 步;清单中无剩余设备|;校验不符|校验;校验不符|校验"));
}

// Shifts by name, from the starts given to serve (numbered by the time of
// day they start), on this PC's clock.
void TstWeb::namedShifts()
{
    shiftAttempts();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    // Given out of order on purpose of the numbering: sorted by time of day, 06:00 is shift 1,
    // 14:00 is shift 2 and 22:00 is shift 3.
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0", "--shifts", "22:00,06:00,14:00"}, env);
    QVERIFY(!serve.base.isEmpty());
    // Shift 3 runs over midnight and is named after the day it starts on, so 2026-12-13/3 ends at
    // 06:00 on the 14th and holds the 05:50 attempt. The attempt at 14:00 sharp falls into shift
    // 2, which starts then, and not into shift 1, so no attempt is counted in two shifts.
    const QList<std::tuple<QString, QString, QString, int>> cases{
        {"2026-12-14/1", "2026-12-14T06:00:00Z", "2026-12-14T14:00:00Z", 8},
        {"2026-12-14/2", "2026-12-14T14:00:00Z", "2026-12-14T22:00:00Z", 1},
        {"2026-12-13/3", "2026-12-13T22:00:00Z", "2026-12-14T06:00:00Z", 1}};
    for (const auto &[shift, from, to, units] : cases) {
        const Got g = get(serve.base + "api/shift?shift=" + shift);
        QVERIFY2(g.status == 200, g.body.constData());
        const QJsonObject o = QJsonDocument::fromJson(g.body).object();
        QCOMPARE(o.value("from").toString(), from);
        QCOMPARE(o.value("to").toString(), to);
        QCOMPARE(o.value("all").toObject().value("units").toInt(), units);
    }
    // The shift under way now holds none of these days' attempts.
    const QJsonObject now = QJsonDocument::fromJson(get(serve.base + "api/shift").body).object();
    QCOMPARE(now.value("shift").toString(), QString("now"));
    // The start may equal the present moment but the end must lie after it, the same half-open
    // range as above.
    QVERIFY(QDateTime::fromString(now.value("from").toString(), Qt::ISODate) <= QDateTime::currentDateTimeUtc());
    QVERIFY(QDateTime::fromString(now.value("to").toString(), Qt::ISODate) > QDateTime::currentDateTimeUtc());
    QCOMPARE(now.value("all").toObject().value("units").toInt(), 0);
    // There is no hour 25, so the program has to refuse the starts and end with code 2. The
    // constructor returns once the process is no longer running, so the exit code can be read at
    // once.
    QCOMPARE(Serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0", "--shifts", "6:00,25:00"}).process.exitCode(), 2);
}

// A unit tried twice: its later attempt says what differed from the one before.
void TstWeb::unitShowsWhatDiffered()
{
    attempts();
    // Only the later, passing attempt gets another hash, so the two attempts of this unit differ
    // in the values written as well.
    sql("UPDATE dtu_attempts SET values_sha256 = 'c0ffee00' WHERE station = 'line-2' AND unit_id = 'LOGIN:0001'");
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    Browser b;
    QString why;
    QVERIFY2(b.open(serve.base + "unit?lang=en&q=LOGIN:0001", &why), qPrintable(why));
    // The heading and the unit's two attempts.
    QVERIFY(b.waitFor("document.querySelectorAll('#attempts tr').length === 3"));
    // Row 1 is the newer attempt, compared with the older one below it. A dash stands for a value
    // that was empty on one side. That the hashes differ is put into words, and the hashes
    // themselves are not shown.
    QCOMPARE(b.eval("document.querySelectorAll('#attempts tr')[1].querySelector('td.changes').innerText").toString(),
             QString("Station: line-1 → line-2\nPort: COM1 → COM3\nResult: FAIL: differs → PASS\n"
                     "Failed step: verify → –\nRe-work: – → yes\nother values written"));
    // The oldest attempt has none before it to be compared with, so its cell is empty.
    QCOMPARE(b.eval("document.querySelectorAll('#attempts tr')[2].querySelector('td.changes').innerText").toString(), QString());
    // In Chinese, the records' words too.
    QVERIFY2(b.open(serve.base + "unit?lang=zh&q=LOGIN:0001", &why), qPrintable(why));
    QVERIFY(b.waitFor("document.querySelectorAll('#attempts tr').length === 3"));
    QCOMPARE(b.eval("document.querySelectorAll('#attempts tr')[1].querySelector('td.changes').innerText").toString(),
             QString::fromUtf8("工位: line-1 → line-2\n端口: COM1 → COM3\n结果: 不合格: 校验不符 → 合格\n"
                               "失败步骤: 校验 → –\n返工: – → 是\n写入的参数不同"));
    // A station's, port's and packet's name whole on a small screen ("line-1",
    // not "line-" over "1"), in the language of the longer headings.
    QCOMPARE(b.eval("[...document.querySelectorAll('#attempts td.name')].map(td => {"
                    " const r = document.createRange(); r.selectNodeContents(td); return r.getClientRects().length; })"
                    ".join(',')").toString(),
             QString("1,1,1,1,1,1"));
    // The JSON behind the page must not carry the hashes either, though the comparison of values
    // rests on them.
    const Got g = get(serve.base + "api/units?q=LOGIN:0001");
    QVERIFY(!g.body.contains("c0ffee00") && !g.body.contains("feedc0ffee"));
}

void TstWeb::badInputRefused_data()
{
    QTest::addColumn<QString>("path");
    // The beginning of the error text, up to where it is compared; each starts with the name of
    // the argument at fault.
    QTest::addColumn<QString>("reason");
    QTest::newRow("number") << "api/export.csv?number=1;DROP TABLE dtu_attempts" << "number: a unit number";
    QTest::newRow("time") << "api/export.csv?from=yesterday" << "from: a time in ISO 8601";
    QTest::newRow("empty search") << "api/units?q=" << "q: a number";
    QTest::newRow("shift from") << "api/shift?from=yesterday&to=2026-12-14" << "from: a time in ISO 8601";
    // A time of day without a date is refused, while a date alone is taken, as the other argument
    // of this row shows.
    QTest::newRow("shift to") << "api/shift?from=2026-12-14&to=14:00" << "to: a time in ISO 8601";
    QTest::newRow("shift backwards") << "api/shift?from=2026-12-14&to=2026-12-13T08:00:00Z" << "to: a time after from";
    QTest::newRow("shift too long") << "api/shift?from=2026-01-01&to=2026-12-31" << "to: at most 31 days";
    QTest::newRow("shift name") << "api/shift?shift=tomorrow" << "shift: now, previous, today";
    // The same form of name that namedShifts uses. It is refused here because this server is
    // started without --shifts, so there are no numbered shifts to pick from.
    QTest::newRow("shift number") << "api/shift?shift=2026-12-14/2" << "shift: now, previous, today";
}

void TstWeb::badInputRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Four rows, counted again at the end of the test.
    attempts();
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"});
    QVERIFY(!serve.base.isEmpty());
    const Got g = get(serve.base + path);
    QCOMPARE(g.status, 400);
    // The reason is given as JSON with the status 400, and only its beginning is compared, so the
    // rest of the sentence may be reworded.
    QVERIFY2(QJsonDocument::fromJson(g.body).object().value("error").toString().startsWith(reason), g.body.constData());
    // A quote in a search is text to look for, nothing more.
    QCOMPARE(get(serve.base + "api/units?q=" + QUrl::toPercentEncoding("x' OR 'a'='a")).body,
             QByteArray("{\"attempts\":[],\"db\":\"up\"}"));
    // All four attempts are still there after the arguments that carried SQL, so these were not
    // run as statements.
    QCOMPARE(sql("SELECT count(*) FROM dtu_attempts"), QString("4"));
}

// No password (the server's, from the environment) and no hash of the
// values written in any page or answer.
void TstWeb::noSecretInAnyAnswer()
{
    // Both sets of rows are needed, so that the pages have attempts and fixtures to show; an
    // answer without data could not give anything away.
    attempts();
    fixtures();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable from which PostgreSQL's client library takes a password. It is given to the
    // server process only, not to the test's own environment.
    env.insert("PGPASSWORD", "pw-of-the-station-role");
    Serve serve({"--db", m_pg->url(), "--listen", "127.0.0.1:0"}, env);
    QVERIFY(!serve.base.isEmpty());
    for (const QString &path : QStringList{"line", "unit?q=1", "export", "shift", "api/shift", "api/line", "api/units?q=1", "api/units?q=861234567890123",
                                "api/export.csv", "static/app.js"}) {
        const Got g = get(serve.base + path);
        QCOMPARE(g.status, 200);
        // An empty body would pass the search below without showing anything.
        QVERIFY(!g.body.isEmpty());
        // The password, the two hashes stored with the attempts, and the word "password" itself,
        // which would point to connection settings being printed.
        for (const QByteArray &secret : {QByteArray("pw-of-the-station-role"), QByteArray("feedc0ffee"),
                                         QByteArray("password"), QByteArray("ab12")})
            QVERIFY2(!g.body.contains(secret), qPrintable(path + ": " + secret));
    }
}

// Makes the application object that network replies and signal spies need for their event loop,
// then runs the tests. The generated file is included after it because the class with Q_OBJECT is
// declared in this source and not in a header.
QTEST_MAIN(TstWeb)
#include "tst_web.moc"
