// The Line page end to end: two dtu-cli --loop stations on simulated units
// write to a real PostgreSQL server, dtu-cli serve reads it, and a headless
// chromium shows it as a shift leader's browser would. Nothing is put in the
// database by hand: what the page shows comes from the stations.
#include "Browser.h"
#include "LoopRun.h"
#include "PgServer.h"
#include "SimProcess.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
const QByteArray kProfile = "[DTU]\nAPN Index=2\nAPN Str=factory.apn,user,Pw0rdLine\nIP1=line.example\n";

// dtu-cli serve running, its address read from what it prints at the start.
struct Serve {
    QProcess process;
    QString base;
    explicit Serve(const QString &db)
    {
        process.start(QStringLiteral(DTU_CLI_PATH), {"serve", "--db", db, "--listen", "127.0.0.1:0"});
        QDeadlineTimer deadline(60000);
        QByteArray out;
        while (!deadline.hasExpired() && base.isEmpty() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
            const QRegularExpressionMatch b = QRegularExpression("serving (http://\\S+/)").match(QString::fromUtf8(out));
            if (b.hasMatch())
                base = b.captured(1);
        }
    }
    ~Serve()
    {
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(30000);
    }
};

// A station of two fixtures, each a simulator that waits for its power-up.
struct Station {
    QTemporaryDir dir;
    SimProcess a{{"--window-ms", "600000"}}, b{{"--window-ms", "600000"}};
    std::unique_ptr<LoopRun> run;
    Station(const QString &name, const QString &db, const QStringList &extra)
    {
        const QString profile = writeFile(dir.filePath("unit.ini"), kProfile);
        run = std::make_unique<LoopRun>(QStringList{"--config-dir", dir.path(), "--db", db, "--station", name, "--port",
                                                    a.link(), "--port", b.link(), "--loop", "--wait-banner", "--jsonl",
                                                    "write", profile} + extra);
    }
};

QString tile(const QString &station, const QString &port)
{
    return QStringLiteral("document.querySelector('[data-station=\"%1\"] [data-port=\"%2\"]')").arg(station, port);
}
} // namespace

class TstWebLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unitSeenEnding();
    void stationStoppedAndHeld();
    void databaseAwayShows();

private:
    // Both stations and the page open on them, every fixture waiting.
    bool lineUp();
    std::unique_ptr<PgServer> m_pg;
    std::unique_ptr<Station> m_one, m_two;
    std::unique_ptr<Serve> m_serve;
    std::unique_ptr<Browser> m_browser;
};

void TstWebLine::initTestCase()
{
    m_pg = std::make_unique<PgServer>();
    QVERIFY(m_pg->ok());
    QProcess init;
    init.start(QStringLiteral(DTU_CLI_PATH), {"db", "init", m_pg->url()});
    QVERIFY(init.waitForFinished(120000));
    QCOMPARE(init.exitCode(), 0);
    // line-1 numbers its units; line-2 takes none, so it goes on while the database is away.
    m_one = std::make_unique<Station>("line-1", m_pg->url(), QStringList{"--number", "L{n:3}"});
    m_two = std::make_unique<Station>("line-2", m_pg->url(), QStringList{});
    m_serve = std::make_unique<Serve>(m_pg->url());
    QVERIFY2(!m_serve->base.isEmpty(), m_serve->process.readAllStandardError().constData());
    m_browser = std::make_unique<Browser>();
    QVERIFY(m_browser->ok());
    QVERIFY(lineUp());
}

bool TstWebLine::lineUp()
{
    QString why;
    if (!m_browser->open(m_serve->base + "line?lang=en", &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    // Each fixture's tile, and the moment each first showed PASS, as the page saw it.
    QStringList all;
    for (Station *s : {m_one.get(), m_two.get()})
        for (const QString &port : {s->a.link(), s->b.link()})
            all << tile(s == m_one.get() ? "line-1" : "line-2", port) + "?.dataset.state === 'waiting'";
    if (!m_browser->waitFor(all.join(" && "))) {
        qWarning("not every fixture waiting on the page: %s\n%s%s", qPrintable(m_browser->eval("document.body.innerText").toString()),
                 m_one->run->err().constData(), m_two->run->err().constData());
        return false;
    }
    m_browser->eval("window.kept = 'this page'; window.passedAt = {};"
                    "new MutationObserver(() => {"
                    "  for (const t of document.querySelectorAll('.tile[data-state=\"pass\"]')) {"
                    "    const k = t.closest('.station').dataset.station + ' ' + t.dataset.port;"
                    "    if (!(k in window.passedAt)) window.passedAt[k] = Date.now();"
                    "  }"
                    "}).observe(document.getElementById('main'), {childList: true, subtree: true});");
    return true;
}

// A unit ends on line-1: its PASS and its packet on its tile, without a
// reload; the delay from the station's JSON line to the page's change is said.
void TstWebLine::unitSeenEnding()
{
    QCOMPARE(m_browser->eval("document.querySelectorAll('.station').length").toInt(), 2);
    m_one->a.restart();
    QVERIFY2(m_one->run->waitForUnits(1), m_one->run->err().constData());
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject unit = m_one->run->units().at(0);
    QCOMPARE(unit.value("result").toString(), QStringLiteral("verified"));
    const QString unitId = unit.value("unit_id").toString();
    QCOMPARE(unitId, QStringLiteral("L001"));
    const QString key = "line-1 " + m_one->a.link();
    const bool seen = m_browser->waitFor(QStringLiteral("'%1' in window.passedAt").arg(key));
    const qint64 delay = qint64(m_browser->eval(QStringLiteral("window.passedAt['%1']").arg(key)).toDouble()) - ended;
    QVERIFY2(seen, qPrintable("the PASS never reached the page: " + m_browser->eval("document.body.innerText").toString()));
    qInfo("from the station's JSON line to the page: %lld ms", delay);
    const QString text = m_browser->eval(tile("line-1", m_one->a.link()) + ".innerText").toString();
    QVERIFY2(text.contains("\nPASS\n") && text.contains("\nRegistration packet " + unitId + "\nsince "), qPrintable(text));
    // How soon is for bench/line_delay.py to measure; here, only that it came unasked.
    QCOMPARE(m_browser->eval("window.kept").toString(), QStringLiteral("this page"));
    // The other fixtures are as they were.
    QCOMPARE(m_browser->eval(tile("line-1", m_one->b.link()) + ".dataset.state").toString(), QStringLiteral("waiting"));
    QCOMPARE(m_browser->eval(tile("line-2", m_two->a.link()) + ".dataset.state").toString(), QStringLiteral("waiting"));
}

// line-1 stopped with Ctrl-C says so; line-2 held (Ctrl-Z, a hung PC) goes
// offline once its heartbeats stop, and online again when it goes on.
void TstWebLine::stationStoppedAndHeld()
{
    const QString one = "document.querySelector('[data-station=\"line-1\"]')";
    const QString two = "document.querySelector('[data-station=\"line-2\"]')";
    m_one->run->signal(SIGINT);
    QVERIFY2(m_browser->waitFor(one + ".dataset.state === 'stopped'"),
             qPrintable(m_browser->eval("document.body.innerText").toString()));
    QCOMPARE(m_one->run->finish(), 130);
    QCOMPARE(m_browser->eval(tile("line-1", m_one->a.link()) + ".dataset.state").toString(), QStringLiteral("stopped"));
    QVERIFY(m_browser->eval(one + ".querySelector('h2').innerText").toString().contains("stopped"));
    QCOMPARE(m_browser->eval(two + ".dataset.state").toString(), QStringLiteral("online"));

    m_two->run->signal(SIGSTOP);
    const bool offline = m_browser->waitFor(two + ".dataset.state === 'offline'");
    m_two->run->signal(SIGCONT);
    QVERIFY2(offline, qPrintable(m_browser->eval("document.body.innerText").toString()));
    QVERIFY(m_browser->eval(two + ".querySelector('h2').innerText").toString().contains("offline"));
    QVERIFY(m_browser->waitFor(two + ".dataset.state === 'online'"));
    QCOMPARE(m_browser->eval("window.kept").toString(), QStringLiteral("this page"));
}

// The database hung: the page says so and keeps the last state; a station
// writes its unit meanwhile, and the page shows it once the database is back.
void TstWebLine::databaseAwayShows()
{
    struct ThawFirst {
        PgServer &pg;
        ~ThawFirst() { pg.thaw(); }
    } thawFirst{*m_pg};
    const QString banner = "document.getElementById('banner')";
    QVERIFY(m_browser->eval(banner + ".hidden").toBool());
    QVERIFY(m_pg->freeze());
    QVERIFY2(m_browser->waitFor("!" + banner + ".hidden"), qPrintable(m_browser->eval("document.body.innerText").toString()));
    QVERIFY(m_browser->eval(banner + ".innerText").toString().startsWith("The database cannot be reached"));
    QCOMPARE(m_browser->eval("document.querySelectorAll('.tile').length").toInt(), 4);

    m_two->a.restart();
    QVERIFY2(m_two->run->waitForUnits(1), m_two->run->err().constData());
    QCOMPARE(m_two->run->units().at(0).value("result").toString(), QStringLiteral("ok"));
    QVERIFY(!m_browser->eval(banner + ".hidden").toBool());

    QVERIFY(m_pg->thaw());
    QVERIFY(m_browser->waitFor(banner + ".hidden"));
    QVERIFY2(m_browser->waitFor(tile("line-2", m_two->a.link()) + ".dataset.state === 'pass'"),
             qPrintable(m_browser->eval("document.body.innerText").toString() + m_two->run->err()));
    QCOMPARE(m_browser->eval("window.kept").toString(), QStringLiteral("this page"));
}

QTEST_MAIN(TstWebLine)
#include "tst_web_line.moc"
