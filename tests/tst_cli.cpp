/*
 * Runs the command line program as a separate process against simulated devices and judges it by
 * what it leaves behind: exit code, standard output, standard error, the bytes each simulator
 * received, the log and the counter file. Each test that needs a device starts its simulator
 * first, because the port path that goes into the arguments comes from it. A callback given to
 * runCli acts while the program is running, for instance to restart a device once a certain
 * progress line has appeared. Table-driven tests keep placeholder words in their rows and swap
 * them for real paths at run time, when those paths exist.
 */
#include "CliRun.h"
#include "IniFile.h"
#include "Profile.h"
#include "SimProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// Returns the file's full path, ready to be passed as an argument. The file is closed when f goes
// out of scope, so the content is complete before the program opens it. It is opened without text
// mode, so line ends such as \r\n are stored as given.
static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return f.fileName();
}


// Qt Test runs the private slots in the order of their declaration and calls a slot once per row
// when a slot of the same name with _data exists. The class has no fields: each test builds its
// own folder and simulators, so none depends on what another left.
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
    void interruptedRunPrintsItsResults();
    void twoRunsShareTheCounter();
    void relativePortPath();
    void incompleteReadIsNoSuccess();
    void restartMidWrite();
    void helpAndVersion();
    void verifyComparesEveryField_data();
    void verifyComparesEveryField();
    void unsyncedLogLineIsNoLine();
    void nextBelowTheCounter();
    void unitWithoutTheOptionalLibraries_data();
    void unitWithoutTheOptionalLibraries();
    void missingLibrarySaid_data();
    void missingLibrarySaid();
};

void TstCli::readAsProfileAndJson()
{
    // The third link is counted from one in the state file (link3) and in the JSON keys (IP3), but
    // from zero in DeviceSettings (links[2]). The same UDP link must come out of both formats.
    QTemporaryDir dir;
    const QString state = writeFile(dir, "state", "link3=UDP,6003,1,three.example\nid=FF4100\n");
    SimProcess sim({"--state", state, "--window-ms", "600000"});
    const Cli ini = runCli({"--port", sim.link(), "read"});
    QCOMPARE(ini.code, 0);
    ProfileError e;
    // What read prints must itself load as a profile, so the output goes through readProfile
    // instead of being compared as text.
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
    // BaudRate is an index, not a speed: in writeThenVerify the value 5 is sent as AT+CIPR=9600.
    QCOMPARE(o.value("BaudRate").toInt(), 10);
}

void TstCli::writeThenVerify()
{
    QTemporaryDir dir;
    SimProcess sim({"--state", dir.filePath("state"), "--window-ms", "600000"});
    // The profile names only the host and the enable flag of link 2. The protocol and port in the
    // expected command, TCP and 2317, are therefore values filled in for keys the profile leaves
    // out.
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nDevID=CLI-1\nIP2=two.example\nenable2=1\nBaudRate=5\n");
    const QString log = dir.filePath("bench.csv");
    const Cli c = runCli({"--port", sim.link(), "write", profile, "--verify", "--log", log});
    QCOMPARE(c.code, 0);
    // A result line holds port, action, result, device ID and details. The details are empty here,
    // hence the comma at the end; verifyComparesEveryField reads the differences from that fifth
    // field.
    QCOMPARE(c.out, sim.link().toUtf8() + ",write,verified,CLI-1,\n");
    QVERIFY(sim.received().contains("AT+CIPSCONT=2,\"TCP\",\"two.example\", 2317,1\r\n"));
    // Matched as one piece, so nothing may come between setting the speed, ATW and the first query
    // of the check.
    QVERIFY(sim.received().contains("AT+CIPR=9600\r\nATW\r\nAT+CIPR?\r\n"));   // the check reads at the new speed
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Two line ends: the heading and the one unit.
    QCOMPARE(f.readAll().count('\n'), 2);
}

void TstCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("args");   // PORT stands for the simulator's port, PROFILE for a good profile
    QTest::addColumn<int>("code");
    // A message that ends with '*' is compared only up to that point; the rest is left open. An
    // empty one leaves standard error unchecked.
    QTest::addColumn<QString>("message");    // the whole of standard error, when given
    // The codes as these rows show them: 2 for a request refused before any device is touched, 3
    // for a port that is not there, 4 for no answer, 5 for a refused command, 6 for a difference
    // found by the check, 7 for no number left.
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
                                 << "dtu-cli: BAD: line 3: Stop=3 is out of range\n";
    QTest::newRow("missing profile") << QStringList() << QStringList{"--port", "PORT", "write", "/nonexistent.ini"} << 2
                                     << "dtu-cli: /nonexistent.ini: cannot be read\n";
    // Nothing reaches a device when the log or the counter cannot be kept.
    QTest::newRow("log in a missing folder") << QStringList() << QStringList{"--port", "PORT", "read", "--log", "/nonexistent/x.csv"}
                                             << 2 << "dtu-cli: the bench log /nonexistent/x.csv cannot be written: *";
    QTest::newRow("log is a folder") << QStringList() << QStringList{"--port", "PORT", "read", "--log", "DIR"} << 2
                                     << "dtu-cli: the bench log DIR cannot be written: it is a folder\n";
    QTest::newRow("counter cannot be saved")
        << QStringList() << QStringList{"--port", "PORT", "write", "PROFILE", "--number", "U{n}", "--config-dir", "BADCFG"} << 2
        << "dtu-cli: the unit counter cannot be kept in BADCFG/program.ini: *";
    // Starting at 5 with 4 as the last number leaves an empty range. That has its own code, 7,
    // apart from the malformed numbers below, which end with 2.
    QTest::newRow("no number left") << QStringList()
                                    << QStringList{"--port", "PORT", "write", "PROFILE", "--number", "U{n}", "--next", "5", "--last", "4"}
                                    << 7 << "";
    // {n:4} has room for four digits and 99999 has five, so the number is refused instead of
    // making the ID longer.
    QTest::newRow("next wider than the pattern")
        << QStringList() << QStringList{"--port", "PORT", "write", "PROFILE", "--number", "LOGIN:{n:4}", "--next", "99999"} << 2
        << "dtu-cli: --next 99999 is wider than the pattern 'LOGIN:{n:4}' allows\n";
    // The value starts with a dash, yet it must be taken as the value of --next and not as an
    // unknown option.
    QTest::newRow("next not a number") << QStringList()
                                       << QStringList{"--port", "PORT", "write", "PROFILE", "--number", "U{n}", "--next", "-3"} << 2
                                       << "dtu-cli: --next takes a whole number from 0 to 999999999999998, not '-3'\n";
    // 2147484 seconds are 2147484000 milliseconds, just above 2147483647, the largest signed
    // 32-bit number. One second less would still fit.
    QTest::newRow("timeout too long") << QStringList() << QStringList{"--port", "PORT", "read", "--timeout", "2147484"} << 2
                                      << "dtu-cli: --timeout takes a number of seconds from 1 to 86400, not '2147484'\n";
    // PORT is a symbolic link and PTS its target. Comparing the names as typed would miss that
    // both lead to one device.
    QTest::newRow("one device under two names") << QStringList() << QStringList{"--port", "PORT", "--port", "PTS", "read"} << 2
                                                << "dtu-cli: PORT and PTS are the same device (PTS)\n";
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
    QVERIFY(QDir(dir.path()).mkpath("cfg"));
    QVERIFY(QDir(dir.path()).mkpath("badcfg/program.ini"));   // a folder where the file should be
    // Started for each row, even those that fail before a port is opened, so that the last check
    // can show that nothing arrived.
    SimProcess sim(simOptions + QStringList{"--window-ms", "600000"});
    const QString pts = QFileInfo(sim.link()).symLinkTarget();
    // The order matters for the messages, where the words are replaced inside the text: BADCFG
    // must come before BAD, or its first three letters would be replaced by the path of the bad
    // profile.
    const QList<QPair<QString, QString>> stand{{"PORT", sim.link()}, {"PTS", pts}, {"PROFILE", good},
                                               {"BADCFG", dir.filePath("badcfg")}, {"BAD", bad}, {"DIR", dir.path()}};
    // Arguments are swapped only when the whole argument equals the word, so a value like U{n} or
    // a longer path stays as it is.
    for (QString &a : args)
        for (const auto &st : stand)
            if (a == st.first)
                a = st.second;
    // Runs keep their numbers and counter in a folder of their own.
    if (!args.contains("--config-dir"))
        args << "--config-dir" << dir.filePath("cfg");
    // PROFILE is left alone because the program prints that very word in its "no action given"
    // message.
    for (const auto &st : stand)
        if (st.first != "PROFILE")
            message.replace(st.first, st.second);
    const Cli c = runCli(args);
    QCOMPARE(c.code, code);
    if (message.endsWith('*'))
        QVERIFY2(QString::fromUtf8(c.err).startsWith(message.chopped(1)), c.err.constData());
    else if (!message.isEmpty())
        QCOMPARE(QString::fromUtf8(c.err), message);
    // Codes 2 and 7 stand for refusals made up front in these rows, so the simulator must have
    // received not a single byte.
    if (code == 2 || code == 7)
        QCOMPARE(sim.received(), QByteArray());   // no device touched
}

void TstCli::waitBannerActsOnRestart()
{
    SimProcess sim;
    const Cli c = runCli({"--port", sim.link(), "--wait-banner", "--timeout", "60", "defaults", "--verify"},
                         [&](QProcess &p, QByteArray &err) {
                             // A QVERIFY that fails in here returns from the callback only. The
                             // test function itself goes on to the checks after runCli.
                             QVERIFY(waitForErr(p, err, "waiting for the device's power-up banner"));
                             // Has to be checked before the restart, since the banner that follows
                             // sets the commands going.
                             QVERIFY(!sim.received().contains("AT+"));   // nothing before the banner
                             sim.restart();
                         });
    QCOMPARE(c.code, 0);
    QVERIFY(c.out.endsWith(",defaults,verified,LOGIN:1001,\n"));
    // No banner in time: exit 4.
    const Cli late = runCli({"--port", sim.link(), "--wait-banner", "--timeout", "1", "read"});
    // The simulator is not restarted again, so no new banner comes within the one second and the
    // run gives up.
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
    // Four units counted from 7 with three digits take UNIT-007 to UNIT-010.
    args << "write" << profile << "--verify" << "--number" << "UNIT-{n:3}" << "--next" << "7" << "--config-dir" << dir.path();
    const Cli c = runCli(args);
    QCOMPARE(c.code, 0);
    const QList<QByteArray> lines = c.out.trimmed().split('\n');
    // One line for each of the four units, then the next number.
    QCOMPARE(lines.size(), 5);
    // Each unit its own number, whichever took its number first.
    QStringList ids;
    // The result lines follow the order of the --port options, although the units run together and
    // may take their numbers in any order. That is why line i can be matched with simulator i.
    for (int i = 0; i < 4; ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        QVERIFY2(line.startsWith(sims.at(i)->link() + ",write,verified,UNIT-"), qPrintable(line));
        ids << line.section(',', 3, 3);
        // The ID in the report must be the one the device was sent, and it must have been sent
        // exactly once.
        QCOMPARE(sims.at(i)->idsSent(), QStringList{ids.last()});
    }
    // Sorting takes out the order in which the numbers were taken. The padding with zeros makes
    // the text order equal the number order, so UNIT-010 comes after UNIT-009.
    ids.sort();
    QCOMPARE(ids, (QStringList{"UNIT-007", "UNIT-008", "UNIT-009", "UNIT-010"}));
    QCOMPARE(lines.at(4), QByteArray("next number: 11"));
    // The counter must also be on disk for the next run: 7 plus four units is 11, stored without
    // the padding of the pattern.
    IniFile ini(dir.filePath("program.ini"));
    ini.load();
    QCOMPARE(ini.readString("Bench", "NextNumber", ""), QStringLiteral("11"));
    for (const auto &sim : sims)
        QVERIFY(sim->received().contains("AT+CIPSCONT=1,\"TCP\",\"four.example\", 2317,1\r\n"));
}

// Ctrl-C while one fixture still waits: the unit that was done is reported,
// the other as interrupted, and the next number; the log holds both.
void TstCli::interruptedRunPrintsItsResults()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=i.example\n");
    const QString log = dir.filePath("bench.csv");
    SimProcess a, b;
    const Cli c = runCli({"--port", a.link(), "--port", b.link(), "--wait-banner", "--timeout", "600", "write", profile,
                          "--verify", "--number", "U{n}", "--next", "1", "--config-dir", dir.path(), "--log", log},
                         [&](QProcess &p, QByteArray &err) {
                             // Both units must be waiting before a is restarted. Otherwise a's
                             // banner could pass unseen, or the signal could come before b has
                             // begun to wait.
                             QVERIFY(waitForErr(p, err, b.link().toUtf8() + ": waiting for the device's power-up banner"));
                             QVERIFY(waitForErr(p, err, a.link().toUtf8() + ": waiting for the device's power-up banner"));
                             a.restart();
                             // The signal may go out only after a is verified; sent earlier, it
                             // would interrupt both units.
                             QVERIFY(waitForErr(p, err, a.link().toUtf8() + ": [Note]: Verified"));
                             ::kill(pid_t(p.processId()), SIGINT);
                         });
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    QCOMPARE(c.code, 130);
    // Unit b has no ID and the next number is 2, not 3: a unit that is still waiting for its
    // banner has not used up a number.
    QCOMPARE(QString::fromUtf8(c.out), a.link() + ",write,verified,U1,\n" + b.link() + ",write,interrupted,,\nnext number: 2\n");
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // The log has a column for the bare number before the ID, here 1 and U1. Both are empty for
    // the interrupted unit.
    QVERIFY(lines.at(1).contains(",write,verified,1,U1,"));
    QVERIFY(lines.at(2).contains(",write,interrupted,,,"));
}

// Two runs at once on one settings folder, their units power-cycled: every
// number goes to one unit only.
void TstCli::twoRunsShareTheCounter()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=s.example\n");
    // The simulators live through all three rounds, so idsSent collects every ID a unit got: four
    // units times three rounds make twelve.
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < 4; ++i)
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"}));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int r = 0; r < 2; ++r) {
            // Started as plain processes because both runs must be going at the same time. They
            // are waited for only after both have been started.
            runs.push_back(std::make_unique<QProcess>());
            // Run 0 takes simulators 0 and 1, run 1 takes 2 and 3, so the two share no port, only
            // the settings folder. Without --next the numbers come from the counter kept there,
            // which also carries on from round to round.
            runs.back()->start(QStringLiteral(DTU_CLI_PATH),
                               {"--port", sims.at(2 * r)->link(), "--port", sims.at(2 * r + 1)->link(), "--quiet",
                                "write", profile, "--number", "S{n:4}", "--config-dir", dir.path()});
        }
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
        }
        // Done after both runs have ended, so that no restart falls into a write.
        for (auto &s : sims)
            s->restart();
    }
    QStringList all;
    for (auto &s : sims)
        all += s->idsSent();
    QCOMPARE(all.size(), 12);
    all.sort();
    QStringList expected;
    for (int n = 1; n <= 12; ++n)
        expected << QStringLiteral("S%1").arg(n, 4, 10, QLatin1Char('0'));
    // Comparing with the full list S0001 to S0012 catches a number given out twice as well as one
    // skipped.
    QCOMPARE(all, expected);
}

// A port given as a path relative to the current folder.
void TstCli::relativePortPath()
{
    SimProcess sim({"--window-ms", "600000"});
    QProcess p;
    // The simulator's folder becomes the current folder, so the bare name ttyDTU can only be found
    // if the program resolves it from there.
    p.setWorkingDirectory(sim.dir());
    p.start(QStringLiteral(DTU_CLI_PATH), {"--port", "ttyDTU", "read", "--config-dir", sim.dir()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().startsWith("[DTU]"));
}

// A device that leaves settings out of its reply: no profile of factory values.
void TstCli::incompleteReadIsNoSuccess()
{
    // Without the CIPCFG reply four settings stay unknown. The run ends with 4, and standard
    // output gets a result line instead of a profile. The list of names is quoted there because it
    // contains commas, and the message on standard error appears in spite of --quiet.
    SimProcess sim({"--omit", "CIPCFG", "--window-ms", "600000"});
    const Cli c = runCli({"--port", sim.link(), "read", "--quiet"});
    QCOMPARE(c.code, 4);
    QCOMPARE(QString::fromUtf8(c.out), sim.link() + ",read,incomplete,LOGIN:1001,"
                                                    "\"HeartbeatTime, WaitTime, WaitLength, RestartTime\"\n");
    QCOMPARE(QString::fromUtf8(c.err), "dtu-cli: " + sim.link()
                                           + ": the device did not report HeartbeatTime, WaitTime, WaitLength, RestartTime\n");
}

// The unit restarts while it is written: never a success. Waiting for
// power-ups, it is written again after that restart.
void TstCli::restartMidWrite()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    // Replies come late, so that the restart's banner comes on its own.
    const QStringList slow{"--window-ms", "600000", "--reply-delay", "600"};
    {
        // First case, without --wait-banner: the restart ends the run with code 5. The block ends
        // this simulator before the second case starts its own.
        SimProcess sim(slow);
        const Cli c = runCli({"--port", sim.link(), "defaults", "--log", log}, [&](QProcess &p, QByteArray &err) {
            // Seeing this command sent shows that the write has begun, so the restart falls into
            // the middle of it.
            QVERIFY(waitForErr(p, err, "[Send]:AT+CIMOD"));
            sim.restart();
        });
        QCOMPARE(c.code, 5);
        QCOMPARE(QString::fromUtf8(c.out), sim.link() + ",defaults,restarted,LOGIN:1001,\n");
    }
    SimProcess sim(slow);
    // Second case: the first restart is the power-up being waited for, the second cuts off the
    // write. The banner of that second restart sets off another attempt, which is the one that
    // succeeds.
    const Cli c = runCli({"--port", sim.link(), "--wait-banner", "--timeout", "600", "defaults", "--verify", "--log", log},
                         [&](QProcess &p, QByteArray &err) {
                             QVERIFY(waitForErr(p, err, "waiting for the device's power-up banner"));
                             sim.restart();
                             QVERIFY(waitForErr(p, err, "[Send]:AT+CIMOD"));
                             sim.restart();
                         });
    QCOMPARE(c.code, 0);
    // Standard output gives only the final result of the unit; the attempt that was cut off is
    // found in the log alone.
    QCOMPARE(QString::fromUtf8(c.out), sim.link() + ",defaults,verified,LOGIN:1001,\n");
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    // Both runs append to one log with a single heading: heading, the restarted unit of the first
    // run, then the restarted and the verified attempt of the second.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(1).contains(",defaults,restarted,"));
    QVERIFY(lines.at(2).contains(",defaults,restarted,"));
    QVERIFY(lines.at(3).contains(",defaults,verified,"));
}

void TstCli::helpAndVersion()
{
    const Cli help = runCli({"--help"});
    QCOMPARE(help.code, 0);
    for (const char *s : {"write PROFILE", "defaults", "--wait-banner", "--number", "6  the check found a difference"})
        QVERIFY2(help.out.contains(s), s);
    // Compared in full, so the expected text has to change together with the program's version.
    const Cli version = runCli({"--version"});
    QCOMPARE(version.out, QByteArray("dtu-cli 1.7.8.0\n"));
}

// Whatever the device keeps otherwise than it was written, the check names it.
void TstCli::verifyComparesEveryField_data()
{
    QTest::addColumn<QString>("field");
    // These names serve twice, as the setting the simulator stores wrongly and as the name
    // expected in the report. Each of the four links appears once, with a different field:
    // enable2, IP3, Port4 and Protocol1.
    for (const char *f : {"APN Str", "HeartbeatTime", "WaitTime", "WaitLength", "RestartTime", "HeartbeatFormat", "DevID",
                          "RegMode", "WorkMode", "enable2", "IP3", "Port4", "Protocol1", "BaudRate", "Parity", "Byte", "Stop"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TstCli::verifyComparesEveryField()
{
    QFETCH(QString, field);
    QTemporaryDir dir;
    // Only DevID is set, yet a difference in any of the other fields must be found too: the check
    // covers the values the profile leaves out.
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nDevID=V1\n");
    SimProcess sim({"--misstore", field, "--window-ms", "600000"});
    const Cli c = runCli({"--port", sim.link(), "write", profile, "--verify", "--quiet"});
    QCOMPARE(c.code, 6);
    // Takes everything from the fifth field to the end of the line, so a difference that contains
    // commas is not cut short. Such a field may be quoted, which is why the next check accepts a
    // leading quote.
    const QString differences = QString::fromUtf8(c.out).section(QLatin1Char(','), 4).trimmed();
    QVERIFY2(differences.startsWith(field + ": ") || differences.startsWith("\"" + field + ": "), c.out.constData());
    QVERIFY2(!differences.contains(';'), c.out.constData());   // that one only
}

// A log line that cannot be synced to disk is not in the log: the run says
// so, prints the line, and ends with 2.
void TstCli::unsyncedLogLineIsNoLine()
{
    SimProcess sim({"--window-ms", "600000"});
    // /dev/null can be opened and written, so the log passes the check made before the run, but
    // syncing it fails. The failure thus comes after the unit was done, and code 2 does not mean
    // an untouched device here.
    const Cli c = runCli({"--port", sim.link(), "defaults", "--log", "/dev/null", "--quiet"});
    QCOMPARE(c.code, 2);
    QVERIFY2(c.err.startsWith("dtu-cli: The bench log /dev/null cannot be written: "), c.err.constData());
    QVERIFY2(c.err.contains("dtu-cli: not in the bench log /dev/null:\n"), c.err.constData());
    QVERIFY(c.err.contains(",defaults,ok,,LOGIN:1001,"));
}

// Yesterday's command run again: a --next below the counter would hand out
// its numbers again. Refused, unless --rewind says so.
void TstCli::nextBelowTheCounter()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nIP1=n.example\n");
    // The counter stands at 8 before the first run, so --next 3 is below it.
    writeFile(dir, "program.ini", "[Bench]\r\nNextNumber=8\r\n");
    SimProcess sim({"--window-ms", "600000"});
    const QStringList args{"--port", sim.link(), "write", profile, "--number", "S{n:4}", "--next", "3",
                           "--config-dir", dir.path(), "--quiet"};
    const Cli refused = runCli(args);
    QCOMPARE(refused.code, 2);
    QCOMPARE(QString::fromUtf8(refused.err), "dtu-cli: --next 3 is below the counter (8): the numbers from 3 on were "
                                             "handed out already; add --rewind to hand them out again\n");
    QCOMPARE(sim.received(), QByteArray());
    // The anchors make the pattern match only the argument that is exactly 3, not a path that
    // contains the digit. The list is copied first because replaceInStrings changes the list it is
    // called on.
    const Cli ahead = runCli(QStringList(args).replaceInStrings(QRegularExpression("^3$"), "12"));
    QCOMPARE(ahead.code, 0);
    const Cli rewound = runCli(args + QStringList{"--rewind"});
    QCOMPARE(rewound.code, 0);
    // The refused run has sent nothing, so the device has seen just two IDs: one from jumping
    // ahead to 12 and one from going back to 3.
    QCOMPARE(sim.idsSent(), (QStringList{"S0012", "S0003"}));
}

// A unit is read, or written, checked, logged and labelled from a template,
// without libpq or libqrencode ever being loaded (LD_DEBUG=files lists every
// library the loader maps, at the start and later).
void TstCli::unitWithoutTheOptionalLibraries_data()
{
    QTest::addColumn<QStringList>("args");   // PROFILE, LABEL and LOG stand for files of the test's
    QTest::newRow("read") << QStringList{"read"};
    QTest::newRow("write") << QStringList{"write", "PROFILE", "--verify", "--log", "LOG", "--label", "LABEL",
                                          "--label-command", "cat"};
}

void TstCli::unitWithoutTheOptionalLibraries()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QList<QPair<QString, QString>> stand{{"PROFILE", writeFile(dir, "unit.ini", "[DTU]\nDevID=LIB-1\n")},
                                               {"LABEL", writeFile(dir, "label.txt", "{packet}\n")},
                                               {"LOG", dir.filePath("bench.csv")}};
    for (QString &a : args)
        for (const auto &st : stand)
            if (a == st.first)
                a = st.second;
    SimProcess sim({"--window-ms", "600000"});
    // Set after the simulator has started and removed right after the run, so that only the
    // program under test inherits it. The loader writes its list to standard error, where it mixes
    // with the program's own messages.
    qputenv("LD_DEBUG", "files");
    const Cli c = runCli(QStringList{"--port", sim.link(), "--config-dir", dir.path()} + args);
    qunsetenv("LD_DEBUG");
    // The loader's list is long; only its last 2000 bytes go into a failure message.
    QVERIFY2(c.code == 0, c.err.right(2000).constData());
    // Guards the check below, which would pass on an empty list as well: a library the program
    // surely loads must appear.
    QVERIFY2(c.err.contains("libQt6Core.so.6"), "the loader listed nothing");
    for (const QByteArray lib : {"libpq.so", "libqrencode.so"})
        QVERIFY2(!c.err.contains(lib), lib.constData());
}

// A database, or a PDF label, whose library cannot be loaded is said as
// such before any unit is touched (exit 2); DTU_LIBPQ and DTU_LIBQRENCODE
// name the file to load instead of the system's.
void TstCli::missingLibrarySaid_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("file");       // MISSING: no such file; PROFILE: a file that is no library; COPY: libpq elsewhere
    QTest::addColumn<QStringList>("args");   // PORT: the simulator's port, PROFILE: a good profile
    QTest::addColumn<QString>("said");       // the start of the message (FILE: the file named)
    // The host is a folder that does not exist, where the client library would look for a socket.
    // Even with a working library no server can be reached.
    const QString url = "postgresql://dtu@/factory?host=/nonexistent";
    const QString noLibpq = "dtu-cli: the database " + url + " cannot be used: PostgreSQL's client library (FILE) is not "
                            "installed: install the package libpq5\n";
    QTest::newRow("write, no libpq") << QByteArray("DTU_LIBPQ") << "MISSING"
                                     << QStringList{"--db", url, "--port", "PORT", "write", "PROFILE", "--number", "N{n}"}
                                     << noLibpq;
    QTest::newRow("db init, no libpq") << QByteArray("DTU_LIBPQ") << "MISSING" << QStringList{"db", "init", url} << noLibpq;
    QTest::newRow("libpq not a library")
        << QByteArray("DTU_LIBPQ") << "PROFILE" << QStringList{"--db", url, "--port", "PORT", "read"}
        << "dtu-cli: the database " + url + " cannot be used: the library FILE cannot be used: Cannot load library FILE";
    // The expected failure is about the connection, not the library. It can only come about once
    // the copied library has been loaded and called.
    QTest::newRow("libpq in a folder of its own")
        << QByteArray("DTU_LIBPQ") << "COPY" << QStringList{"--db", url, "--port", "PORT", "read"}
        << "dtu-cli: the database postgresql://dtu@/nonexistent/factory cannot be used: connection to server on socket "
           "\"/nonexistent/.s.PGSQL.5432\" failed";
    QTest::newRow("PDF label, no libqrencode")
        << QByteArray("DTU_LIBQRENCODE") << "MISSING"
        << QStringList{"--port", "PORT", "write", "PROFILE", "--label-pdf", "50x30mm", "--label-command", "cat"}
        << "dtu-cli: --label-pdf 50x30mm: the QR code library (FILE) is not installed: install the package libqrencode4\n";
}

void TstCli::missingLibrarySaid()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "unit.ini", "[DTU]\nDevID=LIB-2\n");
    const QString copy = dir.filePath("lib/libpq-own.so.5");
    // The folder has to be made first, as QFile::copy does not create one.
    QVERIFY(QDir(dir.path()).mkpath("lib") && QFile::copy(DTU_SYSTEM_LIBPQ, copy));
    // The folder none is not created, so the path cannot exist: for DTU_LIBPQ it ends in
    // none/dtu_libpq.so.
    file = file == "MISSING" ? dir.filePath("none/" + QString::fromLatin1(variable).toLower() + ".so")
           : file == "PROFILE" ? profile
                               : copy;
    SimProcess sim({"--window-ms", "600000"});
    for (QString &a : args)
        a = a == "PORT" ? sim.link() : a == "PROFILE" ? profile : a;
    // Set after the simulator has started and cleared before the checks, because a failing check
    // returns at once and would leave the variable set for the following rows.
    qputenv(variable.constData(), file.toLocal8Bit());
    const Cli c = runCli(args + QStringList{"--config-dir", dir.path()});
    qunsetenv(variable.constData());
    QCOMPARE(c.code, 2);
    // Replaces each FILE in the text, and one row has two. A message that contained the word
    // PROFILE would be altered as well.
    said.replace("FILE", file);
    QVERIFY2(QString::fromUtf8(c.err).contains(said), c.err.constData());
    QCOMPARE(sim.received(), QByteArray());
}

// Runs the tests with a core application, without a GUI. The include after it is needed because a
// class with Q_OBJECT is defined in this source file and its generated code must be compiled along
// with it.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
