// A full disk loses nothing: every file the tool writes keeps its old bytes
// when its new ones do not fit, nothing reaches a device that cannot be
// recorded, and the reason names the file.
#include "AppFixture.h"
#include "BenchLog.h"
#include "FitLabel.h"
#include "Catalogue.h"
#include "IniFile.h"
#include "LoopRun.h"
#include "Profile.h"
#include "SafeFile.h"
#include "SimProcess.h"
#include "SmallDisk.h"
#include "UnitCounter.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

namespace {
const QByteArray kIni = "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[DTU]\r\nAPN Index=2\r\nAPN Str=apn,user,secret\r\n"
                        "[Bench]\r\nNextNumber=500\r\n";
const QString kNoSpace = QStringLiteral("no space left on the device");
}

class TstFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWriterKeepsTheOldFile_data();
    void everyWriterKeepsTheOldFile();
    void simulatorKeepsItsState();
    void counterNeverGivesANumberTwice();
    void logFillsMidShift_data();
    void logFillsMidShift();
    void windowWaitsForTheLog();
};

void TstFullDisk::initTestCase()
{
    LanguageSetting = false;
    SmallDisk probe;
    QVERIFY2(probe.ok(), "a tmpfs must be mountable (root, or a user namespace)");
}

enum Writer { IniSave, InPlaceSave, CounterTake, ProfileSave, LogAppend, AnyFile };

void TstFullDisk::everyWriterKeepsTheOldFile_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("atSync");   // the disk takes the write and fails its sync
    QTest::newRow("program.ini") << int(IniSave) << "program.ini" << false;
    QTest::newRow("program.ini, written in place") << int(InPlaceSave) << "program.ini" << false;
    QTest::newRow("program.ini, full at its sync") << int(IniSave) << "program.ini" << true;
    QTest::newRow("the unit counter") << int(CounterTake) << "program.ini" << false;
    QTest::newRow("a profile") << int(ProfileSave) << "unit.ini" << false;
    QTest::newRow("the bench log") << int(LogAppend) << "bench.csv" << false;
    QTest::newRow("the bench log, full at its sync") << int(LogAppend) << "bench.csv" << true;
    QTest::newRow("saved information") << int(AnyFile) << "info.txt" << false;
}

void TstFullDisk::everyWriterKeepsTheOldFile()
{
    QFETCH(int, writer);
    QFETCH(QString, name);
    QFETCH(bool, atSync);
    SmallDisk disk(64, atSync ? SmallDisk::Full::AtSync : SmallDisk::Full::AtWrite);
    if (atSync && !disk.ok())
        QSKIP(qPrintable(disk.whyNot()));
    QVERIFY2(disk.ok(), qPrintable(disk.whyNot()));
    const QString path = disk.filePath(name);
    const QByteArray old = name == "bench.csv" ? QByteArray("time,port,action,result,number,registration packet,differences\r\n")
                                               : kIni;
    writeFile(path, old);
    QVERIFY(disk.fill());
    QString why;
    bool written = true;
    switch (writer) {
    case IniSave: {
        IniFile ini(path);
        ini.load();
        ini.writeString("DTU", "DevID", QString(3000, QLatin1Char('x')));
        written = ini.save(&why);
        break;
    }
    case InPlaceSave: {
        // A folder that takes no new file: the file is written where it
        // stands, over more than the room its old bytes hold. The save runs
        // without the right to pass over a folder's permissions.
        QVERIFY(QFile::setPermissions(disk.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcess p;
        p.start("setpriv", {"--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", DTU_SAVE_PROBE, path,
                            QString(6000, QLatin1Char('x')), "y"});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(QFile::setPermissions(disk.path(), QFileDevice::Permissions(0x7777)));
        written = p.exitCode() == 0;
        why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        break;
    }
    case CounterTake: {
        qint64 n = -1;
        written = UnitCounter(path).take(&n, &why) == UnitCounter::Take::Ok;
        QCOMPARE(n, qint64(-1));
        break;
    }
    case ProfileSave:
        written = saveProfileFile(path, DeviceSettings::factory("h.example"), &why);
        break;
    case LogAppend: {
        BenchRecord r;
        r.when = QDateTime::currentDateTime();
        r.action = "write";
        r.result = "verified";
        r.unitId = QString(5000, QLatin1Char('L'));   // more than the room of the file's last block
        written = appendBenchLog(path, r, &why);
        break;
    }
    case AnyFile:
        written = replaceFile(path, QByteArray(6000, 'i'), &why);
        break;
    }
    QVERIFY(!written);
    QCOMPARE(why, kNoSpace);
    QCOMPARE(readFile(path), old);
    // No temporary file is left to take the room that is left.
    for (const QString &n : disk.names())
        QVERIFY2(n == name || n.endsWith(".lock"), qPrintable(n));
    // With room again, the same write goes through.
    disk.makeRoom();
    if (writer == CounterTake) {
        qint64 n = -1;
        QCOMPARE(UnitCounter(path).take(&n, &why), UnitCounter::Take::Ok);
        QCOMPARE(n, qint64(500));
    }
}

// The simulated device's state file is one of the files the project writes.
void TstFullDisk::simulatorKeepsItsState()
{
    SmallDisk disk;
    QVERIFY(disk.ok());
    const QString state = disk.filePath("state");
    writeFile(state, "id=4F4C44\n");
    SimProcess sim({"--state", state, "--window-ms", "600000"});
    const QByteArray old = readFile(state);
    QVERIFY(disk.fill());
    QProcess cli;
    cli.start(QStringLiteral(DTU_CLI_PATH), {"--port", sim.link(), "defaults", "--quiet"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);   // the device took it; it could not keep it on its disk
    QCOMPARE(readFile(state), old);
    QCOMPARE(disk.names(), QStringList{"state"});
}

// dtu-cli on a settings folder whose disk is full: nothing reaches the
// device, one line names the file, and the counter goes on from where it
// was once there is room, in the window as on the command line.
void TstFullDisk::counterNeverGivesANumberTwice()
{
    SmallDisk disk;
    QVERIFY(disk.ok());
    const QString ini = disk.filePath("program.ini");
    writeFile(ini, kIni);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=full.example\n");
    SimProcess sim({"--window-ms", "600000"});
    QVERIFY(disk.fill());
    const QStringList args{"--config-dir", disk.path(), "--port", sim.link(), "write", profile, "--number", "S{n:4}",
                           "--quiet"};
    QProcess cli;
    cli.start(QStringLiteral(DTU_CLI_PATH), args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(cli.readAllStandardError()),
             "dtu-cli: the unit counter cannot be kept in " + ini + ": " + kNoSpace + "\n");
    QCOMPARE(sim.received(), QByteArray());
    QCOMPARE(readFile(ini), kIni);

    disk.makeRoom();
    cli.start(QStringLiteral(DTU_CLI_PATH), args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(sim.idsSent(), QStringList{"S0500"});
    IniFile after(ini);
    after.load();
    QCOMPARE(after.readString("Bench", "NextNumber", ""), QStringLiteral("501"));
    QCOMPARE(after.readString("DTU", "APN Str", ""), QStringLiteral("apn,user,secret"));
    QCOMPARE(after.readString("Ports", "COM1", ""), QStringLiteral("/dev/ttyUSB0"));
}

// The bench log's disk fills during a shift. A unit whose line does not fit
// stays on record (standard error, as a log line) and the loop stops with
// the log's name and the reason; when the log can take no line, the next
// unit is not written at all.
void TstFullDisk::logFillsMidShift_data()
{
    QTest::addColumn<QString>("devId");
    QTest::addColumn<int>("logSize");    // the log's size before the shift
    QTest::addColumn<int>("written");    // units written
    QTest::addColumn<int>("logged");     // of them, lines in the log
    QTest::addColumn<int>("attempts");   // JSON lines
    // The first unit's line fits the room kept at the start, the next one
    // finds none: it is never written.
    QTest::newRow("no room for the next unit") << "LOGIN:{n:4}" << 7600 << 1 << 1 << 2;
    // A line longer than the room kept: the unit is done, its line is not.
    QTest::newRow("a line that does not fit") << QString(2500, QLatin1Char('P')) + "{n}" << 7600 << 1 << 0 << 1;
}

void TstFullDisk::logFillsMidShift()
{
    QFETCH(QString, devId);
    QFETCH(int, logSize);
    QFETCH(int, written);
    QFETCH(int, logged);
    QFETCH(int, attempts);
    SmallDisk disk;
    QVERIFY(disk.ok());
    const QString log = disk.filePath("bench.csv");
    QByteArray before = "time,port,action,result,number,registration packet,differences\r\n";
    before += "2026-01-01T00:00:00Z,COM9,write,verified,1,";
    before += QByteArray(logSize - before.size() - 3, 'x') + ",\r\n";
    writeFile(log, before);
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=fill.example\n");
    SimProcess sim({"--window-ms", "600000"});
    LoopRun run({"--config-dir", dir.path(), "--port", sim.link(), "--loop", "--wait-banner", "write", profile,
                 "--number", devId, "--log", log, "--jsonl"});
    QVERIFY(run.waitForErr("waiting for power-ups"));
    QVERIFY(disk.fill());
    sim.restart();
    QVERIFY(run.waitForUnits(1));
    if (attempts > 1)
        sim.restart();   // the next unit
    QCOMPARE(run.finish(), 2);
    QCOMPARE(sim.idsSent().size(), written);
    const QByteArray err = run.err();
    QVERIFY2(err.contains("dtu-cli: The bench log " + log.toUtf8() + " cannot be written: " + kNoSpace.toUtf8() + "\n"),
             err.constData());
    const QByteArray now = readFile(log);
    QVERIFY(now.startsWith(before));
    QVERIFY(now.endsWith("\r\n"));   // whole lines only
    QCOMPARE(now.mid(before.size()).count("\r\n"), logged);
    // Every unit written is in the log, or printed as its line.
    const QStringList ids = sim.idsSent();
    for (const QString &id : ids) {
        const QByteArray line = "," + id.toUtf8() + ",";
        QVERIFY2(now.contains(line) || err.contains(line), qPrintable(id.left(40)));
    }
    if (logged < written)
        QVERIFY2(err.contains("dtu-cli: not in the bench log " + log.toUtf8() + ":\n"), err.constData());
    // The JSON lines hold every attempt, the unit not logged too.
    QCOMPARE(run.units().size(), attempts);
}

// The window: a log that can take no line stops the bench before the next
// unit and says why in the status line; once the log takes lines again, the
// next unit goes through and the stop is lifted.
void TstFullDisk::windowWaitsForTheLog()
{
    SmallDisk disk;
    QVERIFY(disk.ok());
    const QString log = disk.filePath("bench.csv");
    QByteArray before = "time,port,action,result,number,registration packet,differences\r\n";
    before += QByteArray(7600 - before.size() - 2, 'x') + "\r\n";
    writeFile(log, before);
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link(), false, "[Bench]\r\nPowerUp=2\r\nLog=1\r\nLogFile="
                                                                     + log.toUtf8() + "\r\n")}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QVERIFY(disk.fill());
    sim.restart();
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess"));
    app.main()->lbl_ClearClick();
    sim.restart();
    const QString stopped = "stopped: The bench log " + log + " cannot be written: " + kNoSpace;
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().startsWith(stopped), qPrintable(status->fullText()), 30000);
    QCOMPARE(sim.received().count("ATW\r\n"), 1);   // the second unit was not touched
    QVERIFY(app.info().contains("  [Note]: " + stopped.mid(9)));
    disk.makeRoom();
    sim.restart();
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess", 30000));
    QTRY_VERIFY_WITH_TIMEOUT(!status->fullText().startsWith("stopped: "), 30000);
    // The held line and the third unit's: that one is written once its
    // result is in, after the device's own success is shown.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(log).mid(before.size()).count("\r\n"), 2, 30000);
}

int main(int argc, char **argv)
{
    runAsRootInNamespace(argc, argv);
    QApplication app(argc, argv);
    TstFullDisk t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_full_disk.moc"
