#include "Profile.h"
#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// dtu-cli run to its end: exit code, standard output, standard error.
struct Cli {
    int code = -1;
    QByteArray out, err;
};

static Cli runCli(const QStringList &args, const std::function<void(QProcess &, QByteArray &err)> &meanwhile = {},
                  int ms = 60000)
{
    QProcess p;
    p.start(QStringLiteral(DTU_CLI_PATH), args);
    if (!p.waitForStarted())
        return {};
    QByteArray err;
    if (meanwhile)
        meanwhile(p, err);
    p.waitForFinished(ms);
    return {p.exitCode(), p.readAllStandardOutput(), err + p.readAllStandardError()};
}

// Reads the program's standard error into err until it holds text (or the program ends).
static bool waitForErr(QProcess &p, QByteArray &err, const QByteArray &text)
{
    p.setReadChannel(QProcess::StandardError);
    while (!err.contains(text) && p.waitForReadyRead(60000))
        err += p.readAllStandardError();
    p.setReadChannel(QProcess::StandardOutput);
    return err.contains(text);
}

static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return f.fileName();
}

class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void readAsProfileAndJson();
    void writeThenVerify();
    void exitCodes_data();
    void exitCodes();
    void waitBannerActsOnRestart();
    void fourDevicesAtOnce();
    void helpAndVersion();
};

void TstCli::readAsProfileAndJson()
{
    QTemporaryDir dir;
    const QString state = writeFile(dir, "state", "link3=UDP,6003,1,three.example\nid=FF4100\n");
    SimProcess sim({"--state", state, "--window-ms", "600000"});
    const Cli ini = runCli({"--port", sim.link(), "read"});
    QCOMPARE(ini.code, 0);
    ProfileError e;
    const DeviceSettings s = readProfile(ini.out, "x", &e);
    QVERIFY2(!e, ini.out.constData());
    QCOMPARE(s.links[2].host, QStringLiteral("three.example"));
    QCOMPARE(s.links[2].protocolIndex, 1);
    QVERIFY(s.devIdHex);   // bytes that are no text come as hex
    QCOMPARE(s.devId, QStringLiteral("FF4100"));
    QVERIFY(ini.err.contains("[Send]:AT+CIPSCONT?"));   // progress on standard error

    const Cli json = runCli({"--port", sim.link(), "read", "--json", "--quiet"});
    QCOMPARE(json.code, 0);
    QCOMPARE(json.err, QByteArray());
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(o.value("IP3").toString(), QStringLiteral("three.example"));
    QCOMPARE(o.value("Protocol3").toInt(), 1);
    QCOMPARE(o.value("enable3").toBool(), true);
    QCOMPARE(o.value("BaudRate").toInt(), 10);
}

void TstCli::writeThenVerify()
{
    QTemporaryDir dir;
    SimProcess sim({"--state", dir.filePath("state"), "--window-ms", "600000"});
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nDevID=CLI-1\nIP2=two.example\nenable2=1\nBaudRate=5\n");
    const QString log = dir.filePath("bench.csv");
    const Cli c = runCli({"--port", sim.link(), "write", profile, "--verify", "--log", log});
    QCOMPARE(c.code, 0);
    QCOMPARE(c.out, sim.link().toUtf8() + ",write,verified,CLI-1,\n");
    QVERIFY(sim.received().contains("AT+CIPSCONT=2,\"TCP\",\"two.example\", 2317,1\r\n"));
    QVERIFY(sim.received().contains("AT+CIPR=9600\r\nATW\r\nAT+CIPR?\r\n"));   // the check reads at the new speed
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count('\n'), 2);
}

void TstCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("args");   // PORT stands for the simulator's port, PROFILE for a good profile
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");    // the whole of standard error, when given
    QTest::newRow("a command refused") << QStringList{"--error-at", "3"} << QStringList{"--port", "PORT", "defaults"} << 5 << "";
    QTest::newRow("a silent device") << QStringList{"--silent-from", "1"} << QStringList{"--port", "PORT", "read"} << 4 << "";
    QTest::newRow("a difference") << QStringList{"--misstore", "id"}
                                  << QStringList{"--port", "PORT", "write", "PROFILE", "--verify"} << 6 << "";
    QTest::newRow("a missing port") << QStringList() << QStringList{"--port", "/nonexistent/tty", "read"} << 3 << "";
    QTest::newRow("no action") << QStringList() << QStringList{"--port", "PORT"} << 2
                               << "dtu-cli: no action given (read, write PROFILE or defaults); see --help\n";
    QTest::newRow("unknown option") << QStringList() << QStringList{"--port", "PORT", "read", "--fast"} << 2
                                    << "dtu-cli: Unknown option 'fast'.\n";
    QTest::newRow("bad parity") << QStringList() << QStringList{"--port", "PORT", "read", "--parity", "mark"} << 2
                                << "dtu-cli: --parity takes none, odd or even, not 'mark'\n";
    QTest::newRow("bad profile") << QStringList() << QStringList{"--port", "PORT", "write", "BAD"} << 2
                                 << "dtu-cli: BAD: Stop=3 is out of range\n";
    QTest::newRow("missing profile") << QStringList() << QStringList{"--port", "PORT", "write", "/nonexistent.ini"} << 2
                                     << "dtu-cli: /nonexistent.ini: cannot be read\n";
}

void TstCli::exitCodes()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString good = writeFile(dir, "good.ini", "[DTU]\nDevID=U1\n");
    const QString bad = writeFile(dir, "bad.ini", "[DTU]\nDevID=U1\nStop=3\n");
    SimProcess sim(simOptions + QStringList{"--window-ms", "600000"});
    for (QString &a : args)
        a = a == "PORT" ? sim.link() : a == "PROFILE" ? good : a == "BAD" ? bad : a;
    message.replace("BAD", bad);
    const Cli c = runCli(args);
    QCOMPARE(c.code, code);
    if (!message.isEmpty())
        QCOMPARE(QString::fromUtf8(c.err), message);
}

void TstCli::waitBannerActsOnRestart()
{
    SimProcess sim;
    const Cli c = runCli({"--port", sim.link(), "--wait-banner", "--timeout", "60", "defaults", "--verify"},
                         [&](QProcess &p, QByteArray &err) {
                             QVERIFY(waitForErr(p, err, "waiting for the device's power-up banner"));
                             QVERIFY(!sim.received().contains("AT+"));   // nothing before the banner
                             sim.restart();
                         });
    QCOMPARE(c.code, 0);
    QVERIFY(c.out.endsWith(",defaults,verified,LOGIN:1001,\n"));
    // No banner in time: exit 4.
    const Cli late = runCli({"--port", sim.link(), "--wait-banner", "--timeout", "1", "read"});
    QCOMPARE(late.code, 4);
}

void TstCli::fourDevicesAtOnce()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=four.example\n");
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList args;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"}));
        args << "--port" << sims.back()->link();
    }
    args << "write" << profile << "--verify" << "--number" << "UNIT-{n:3}" << "--next" << "7";
    const Cli c = runCli(args);
    QCOMPARE(c.code, 0);
    const QList<QByteArray> lines = c.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QString::fromUtf8(lines.at(i)),
                 sims.at(i)->link() + QStringLiteral(",write,verified,UNIT-%1,").arg(7 + i, 3, 10, QLatin1Char('0')));
    QVERIFY(c.err.contains("next number: 11"));
    for (const auto &sim : sims)
        QVERIFY(sim->received().contains("AT+CIPSCONT=1,\"TCP\",\"four.example\", 2317,1\r\n"));
}

void TstCli::helpAndVersion()
{
    const Cli help = runCli({"--help"});
    QCOMPARE(help.code, 0);
    for (const char *s : {"write PROFILE", "defaults", "--wait-banner", "--number", "6  the check found a difference"})
        QVERIFY2(help.out.contains(s), s);
    const Cli version = runCli({"--version"});
    QCOMPARE(version.out, QByteArray("dtu-cli 1.7.8.0\n"));
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
