#include "PtyPair.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The programs' command lines, as a user types them.
class TstCmdline : public QObject
{
    Q_OBJECT
private slots:
    void helpAndVersionWithoutDisplay_data();
    void helpAndVersionWithoutDisplay();
    void configDir();
    void cliConfigDir();
};

void TstCmdline::helpAndVersionWithoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("starts");
    QTest::newRow("dtu-config --help") << DTU_CONFIG_PATH << "--help" << "Usage: dtu-config [options]";
    QTest::newRow("dtu-config --version") << DTU_CONFIG_PATH << "--version" << "dtu-config 1.7.8.0\n";
    QTest::newRow("dtu-sim --help") << DTU_SIM_PATH << "--help" << "usage: dtu-sim";
    QTest::newRow("dtu-sim --version") << DTU_SIM_PATH << "--version" << "dtu-sim 1.7.8.0\n";
    QTest::newRow("dtu-cli --version") << DTU_CLI_PATH << "--version" << "dtu-cli 1.7.8.0\n";
}

void TstCmdline::helpAndVersionWithoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, starts);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, {option});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardOutput().startsWith(starts.toUtf8()), qPrintable(program + " " + option));
}

// The files come from the given folder: its program.ini points COM1 at a
// port and reads the device when it powers up.
void TstCmdline::configDir()
{
    PtyPair pty;
    QTemporaryDir dir;
    const QString folder = dir.filePath("bench 2");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    QDir().mkpath(folder);
    QFile ini(folder + "/program.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=" + pty.path().toLocal8Bit() + "\r\n[Bench]\r\nPowerUp=1\r\n");
    ini.close();
    p.start(QStringLiteral(DTU_CONFIG_PATH), {"--config-dir", folder});
    QVERIFY(p.waitForStarted());
    QByteArray got;
    for (int i = 0; i < 50 && !got.contains("AT+CIPR?"); ++i) {
        pty.send("TAV-GPRS232-DTU");
        got += pty.receive(200);
    }
    p.kill();
    p.waitForFinished();
    QVERIFY2(got.contains("AT+CIPR?\r\n"), got.constData());
}

// dtu-cli resolves COMn through the program.ini of the given folder.
void TstCmdline::cliConfigDir()
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("program.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Ports]\r\nCOM1=/dev/nowhere-42\r\n");
    ini.close();
    QProcess p;
    p.start(QStringLiteral(DTU_CLI_PATH), {"--config-dir", dir.path(), "--port", "COM1", "read"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 3);
    QVERIFY(p.readAllStandardError().contains("There is no such port: /dev/nowhere-42\n"));
}

QTEST_GUILESS_MAIN(TstCmdline)
#include "tst_cmdline.moc"
