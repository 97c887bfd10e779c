/*
 * Runs the built programs as child processes and judges them from outside, by their output, their
 * exit codes and, for the window program, what it sends through a pseudo-terminal. Qt Test calls
 * each slot ending in _data first to fill a table, then runs the slot of the same name once per
 * row. The program paths and the manual's folder are macros set by the build. Tests that need
 * settings write a program.ini into a temporary folder before they start the program.
 */
#include "PtyPair.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The programs' command lines, as a user types them.
class TstCmdline : public QObject
{
    Q_OBJECT
private slots:
    void helpAndVersionWithoutDisplay_data();
    void helpAndVersionWithoutDisplay();
    void manPageListsEveryOption_data();
    void manPageListsEveryOption();
    void configDir();
    void cliConfigDir();
    void optionalLibrariesNotLinked_data();
    void optionalLibrariesNotLinked();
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
    // With neither display variable set, a Qt window program on Linux can't open its platform
    // plugin and aborts. Exit code 0 therefore shows that the option is answered before that
    // point.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // An inherited value such as "offscreen" would let the program start without a display and
    // hide the difference.
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, {option});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardOutput().startsWith(starts.toUtf8()), qPrintable(program + " " + option));
}

void TstCmdline::manPageListsEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    QTest::newRow("dtu-config") << DTU_CONFIG_PATH << "dtu-config.1";
    QTest::newRow("dtu-cli") << DTU_CLI_PATH << "dtu-cli.1";
    QTest::newRow("dtu-sim") << DTU_SIM_PATH << "dtu-sim.1";
}

// Every option that --help names has its own entry in the manual page.
void TstCmdline::manPageListsEveryOption()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    QProcess p;
    p.start(program, {"--help"});
    QVERIFY(p.waitForFinished(30000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    QFile f(QStringLiteral(DTU_MAN_DIR "/") + page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // An entry is a line after .TP that starts with the option.
    QStringList entries;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Starts at 1 because each line is judged by the one before it. Manual pages write a hyphen as
    // "\-", so removing the backslashes turns "\-\-help" into "--help".
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i - 1] == QLatin1String(".TP"))
            entries << QString(lines[i]).remove(QLatin1Char('\\'));
    // Options are the names in the help's left column, not examples quoted
    // in a description ("lp -d NAME").
    static const QRegularExpression column(QStringLiteral("^\\s+(-[^ ].*?)(?:  |$)"));
    // An option must follow the start, a blank or a comma, so the "-dir" inside "--config-dir" is
    // not taken for one.
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s,])(--?[a-z][a-z-]*)"));
    QStringList options;
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        // The left column ends at the first two blanks in a row: "  -h, --help  Show this" yields
        // "-h, --help", and from that both names are collected.
        const QRegularExpressionMatch names = column.match(line);
        if (!names.hasMatch())
            continue;
        for (auto it = option.globalMatch(names.captured(1)); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!options.contains(name))
                options << name;
        }
    }
    // An empty list would pass the loop below without checking anything. These two names prove
    // that the help was printed and the patterns matched.
    QVERIFY2(options.contains("--help") && options.contains("--version"), qPrintable(help));
    for (const QString &name : options) {
        // Whole names are compared, so an entry for "--config-dir" does not count as one for
        // "--config".
        const bool listed = std::any_of(entries.cbegin(), entries.cend(), [&](const QString &e) {
            static const QRegularExpression word(QStringLiteral("--?[a-z][a-z-]*"));
            for (auto it = word.globalMatch(e); it.hasNext();)
                if (it.next().captured(0) == name)
                    return true;
            return false;
        });
        QVERIFY2(listed, qPrintable(page + ": no entry for " + name));
    }
}

// The files come from the given folder: its program.ini points COM1 at a
// port and reads the device when it powers up.
void TstCmdline::configDir()
{
    PtyPair pty;
    QTemporaryDir dir;
    // The blank in the name checks that the folder is passed on as one argument.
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
    // Closing flushes QFile's buffer; before that, the program could find an empty file.
    ini.close();
    p.start(QStringLiteral(DTU_CONFIG_PATH), {"--config-dir", folder});
    QVERIFY(p.waitForStarted());
    QByteArray got;
    // Until the window has started and answered a banner (slow under sanitizers).
    for (int i = 0; i < 300 && !got.contains("AT+CIPR?"); ++i) {
        pty.send("TAV-GPRS232-DTU");
        got += pty.receive(200);
    }
    // The window program does not end by itself. It is killed before the check, so a failure
    // leaves no child running.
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
    // The device name appears nowhere on the command line, so an error message that contains it
    // proves COM1 was looked up in this file.
    ini.write("[Ports]\r\nCOM1=/dev/nowhere-42\r\n");
    ini.close();
    QProcess p;
    p.start(QStringLiteral(DTU_CLI_PATH), {"--config-dir", dir.path(), "--port", "COM1", "read"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 3);
    QVERIFY(p.readAllStandardError().contains("There is no such port: /dev/nowhere-42\n"));
}

void TstCmdline::optionalLibrariesNotLinked_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("dtu-config") << DTU_CONFIG_PATH;
    QTest::newRow("dtu-cli") << DTU_CLI_PATH;
}

// libpq and libqrencode are loaded when a database or a PDF label is first
// used, never by the loader at the start: neither program names them.
void TstCmdline::optionalLibrariesNotLinked()
{
    QFETCH(QString, program);
    QProcess p;
    p.start("readelf", {"-d", program});
    QVERIFY2(p.waitForFinished(30000) && p.exitCode() == 0, qPrintable(p.errorString()));
    QStringList needed;
    // A matching line ends in "Shared library: [libQt6Core.so.6]"; the name between the brackets
    // is captured.
    static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^]]+)\\]"));
    for (auto it = entry.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
        needed << it.next().captured(1);
    // Guards the loop below, which would pass on an empty list if the pattern no longer fitted
    // readelf's output.
    QVERIFY2(needed.contains("libQt6Core.so.6"), qPrintable(needed.join(' ')));
    // The dot closes the name: "libpq." fits libpq.so of whatever version but not a different
    // library such as libpqxx.
    for (const QString &lib : needed)
        QVERIFY2(!lib.startsWith("libpq.") && !lib.startsWith("libqrencode."), qPrintable(program + " needs " + lib));
}

// The test itself runs on a QCoreApplication and needs no display; only its children deal with
// one.
QTEST_GUILESS_MAIN(TstCmdline)
#include "tst_cmdline.moc"
