#include "AppFixture.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "ResidentMemory.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

static const QString kComInuse =
    QStringLiteral("  [Note]: Com is in use or not existing, please close other software which use this Com Port.");

// Bytes no text file holds, from a fixed seed.
static QByteArray binaryBytes(int size)
{
    QRandomGenerator g(7);
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(g.bounded(256));
    return b;
}

class TstFaults : public QObject
{
    Q_OBJECT
private slots:
    void deviceGoneMidSequence_data();
    void deviceGoneMidSequence();
    void floodDuringRead();
    void killedWhileSaving();
    void hostileFiles_data();
    void hostileFiles();
    void portPermissionDenied();
};

void TstFaults::deviceGoneMidSequence_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("kill");
    QTest::addColumn<bool>("backAtOnce");   // before the sequence's time-out
    QTest::newRow("write-all, device killed") << true << true << false;
    QTest::newRow("write-all, cable pulled") << true << false << false;
    QTest::newRow("read, device killed") << false << true << false;
    QTest::newRow("read, cable pulled") << false << false << false;
    QTest::newRow("write-all, cable pulled and put back at once") << true << false << true;
}

void TstFaults::deviceGoneMidSequence()
{
    QFETCH(bool, write);
    QFETCH(bool, kill);
    QFETCH(bool, backAtOnce);
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Tfrm_Main *m = app.main();
    QPushButton *start = write ? app.ui()->btn_SetAll : app.ui()->btn_Read;
    const QString midway = write ? QStringLiteral("  [Send]:AT+CIMOD") : QStringLiteral("  [Send]:AT+ICF?");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app.info().filter(midway).isEmpty(), 5000);
    if (kill)
        sim.kill();
    else
        sim.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!m->comm().PortIsOpen(), 5000);
    QCOMPARE(app.ui()->btn_Com->text(), QStringLiteral("Open"));
    // Back before the sequence's time-out: the port waits for it (opening
    // would stop the time-out, and the sequence would wait for good).
    if (backAtOnce)
        sim.plug();
    // The sequence ends by its time-out; the loss is reported once.
    QTRY_VERIFY_WITH_TIMEOUT(!m->protocol().WriteInProgress() && !m->protocol().ReadInProgress(), 8000);
    QCOMPARE(app.info().count(kComInuse), 1);
    QVERIFY(app.infoContains("lang_receive_Timeout"));
    QVERIFY(app.infoContains("lang_Info_PortWaiting"));
    // The device is back: the port opens again by itself, said once.
    if (kill)
        sim.launch();
    else if (!backAtOnce)
        sim.plug();
    QTRY_VERIFY_WITH_TIMEOUT(m->comm().PortIsOpen(), 30000);
    QCOMPARE(app.ui()->btn_Com->text(), QStringLiteral("Close"));
    QCOMPARE(app.info().filter(GetText("lang_Info_PortBack")).size(), 1);
    app.main()->lbl_ClearClick();
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(app.waitForInfo(write ? "lang_Info_SetSuccess" : "lang_Info_ReadSuccess"));
    QCOMPARE(app.info().count(kComInuse), 0);
}

// A megabyte of noise from the device in the middle of a read: the window
// keeps its timers, memory stays bounded, the information area still works.
void TstFaults::floodDuringRead()
{
    SimProcess sim({"--window-ms", "600000"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Tfrm_Main *m = app.main();
    const long before = residentKb();
    qint64 received = 0;
    QObject::connect(&m->comm(), &Comm::received, [&](const QByteArray &b) { received += b.size(); });
    QElapsedTimer clock;
    qint64 last = 0, worstGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstGap = qMax(worstGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
    clock.start();
    tick.start(20);
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    sim.command("flood 1048576");
    QTRY_VERIFY_WITH_TIMEOUT(received >= 1048576, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m->protocol().ReadInProgress(), 10000);
    tick.stop();
    const long grown = residentKb() - before;
    QVERIFY2(worstGap < 1000, qPrintable(QStringLiteral("a 20 ms timer waited %1 ms").arg(worstGap)));
    QVERIFY2(grown < 200 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
    // Once the line is quiet, the information area works on, and a read
    // after the noise succeeds.
    for (qint64 seen = -1; seen != received;) {
        seen = received;
        QTest::qWait(300);
    }
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    QCOMPARE(app.info(), QStringList());
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
}

// program.ini replaced while the process is killed at random moments: the
// file is always a whole old or a whole new one.
void TstFaults::killedWhileSaving()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("program.ini");
    const QByteArray initial = "[Sys]\r\nLang=0\r\n[DTU]\r\nDevID=initial\r\n[Ports]\r\nCOM1=/dev/null\r\n";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(initial);
    f.close();
    const QString a(20000, QLatin1Char('a')), b(30000, QLatin1Char('b'));
    QSet<QByteArray> whole{initial};
    for (const QString &v : {a, b}) {
        IniFile ini;
        ini.parse(initial);
        ini.writeString("DTU", "DevID", v);
        whole << ini.serialize();
    }
    // Waits until the probe has printed at least n marks; returns them.
    auto marks = [](QProcess &p, int n) {
        QByteArray got;
        while (got.size() < n && p.waitForReadyRead(30000))
            got += p.readAllStandardOutput();
        return got;
    };
    // How long one load-and-save takes with this build on this machine now.
    QElapsedTimer clock;
    {
        QProcess p;
        p.start(QStringLiteral(DTU_SAVE_PROBE), {path, a, b});
        QVERIFY(p.waitForStarted());
        QVERIFY(marks(p, 1).startsWith('S'));
        clock.start();
        QVERIFY(marks(p, 40).count('E') >= 19);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    const qint64 cycleUs = qMax<qint64>(clock.nsecsElapsed() / 20000, 1);
    QRandomGenerator g(11);
    int sawNew = 0, inSave = 0;
    const int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        QProcess p;
        p.start(QStringLiteral(DTU_SAVE_PROBE), {path, a, b});
        QVERIFY(p.waitForStarted());
        // From the first save on, at a moment spread over the next three cycles.
        QByteArray out = marks(p, 1);
        QVERIFY(out.startsWith('S'));
        QThread::usleep(g.bounded(quint64(3 * cycleUs)));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        out += p.readAllStandardOutput();
        inSave += out.endsWith('S');   // killed after a save began and before it ended
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        f.close();
        QVERIFY2(whole.contains(now), qPrintable(QStringLiteral("round %1: %2 bytes, not a whole file").arg(round).arg(now.size())));
        sawNew += now != initial;
    }
    qInfo("%d of %d kills landed during a save; cycle %lld us", inSave, rounds, cycleUs);
    // The kills did land inside saves, and saves did complete.
    QVERIFY2(inSave >= rounds / 10, qPrintable(QStringLiteral("%1 of %2 kills landed during a save (cycle %3 us)")
                                                   .arg(inSave).arg(rounds).arg(cycleUs)));
    QVERIFY(sawNew > 0);
}

void TstFaults::hostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fileMenu");
    QTest::addColumn<QString>("baudRate");
    QTest::addColumn<bool>("noted");
    const QByteArray lang = "lang_Menu_File|\xE6\x96\x87\xE4\xBB\xB6X|FileX\r\n";
    QByteArray bigLang, bigIni = "[Sys]\r\nLang=0\r\n";
    for (int i = 0; bigLang.size() < 10 << 20; ++i)
        bigLang += "lang_Key_" + QByteArray::number(i) + "|\xE4\xB8\xAD" + QByteArray::number(i) + "|English " + QByteArray::number(i) + "\r\n";
    for (int i = 0; bigIni.size() < 10 << 20; ++i)
        bigIni += "[Section" + QByteArray::number(i) + "]\r\nkey=value " + QByteArray::number(i) + "\r\n";
    QTest::newRow("program.ini, binary") << "program.ini" << binaryBytes(65536) << "File(&F)" << "115200" << true;
    QTest::newRow("program.ini, truncated") << "program.ini" << QByteArray("[Sys]\r\nLang=0\r\n[Com]\r\nBaudRate=5\r\n[DTU]\r\nAPN Ind")
                                            << "File(&F)" << "9600" << false;
    QTest::newRow("program.ini, 10 MB") << "program.ini" << bigIni + "[Com]\r\nBaudRate=3\r\n" << "File(&F)" << "2400" << false;
    QTest::newRow("lang.txt, binary") << "lang.txt" << binaryBytes(65536) << "File(&F)" << "115200" << true;
    QTest::newRow("lang.txt, truncated") << "lang.txt" << lang + "lang_Menu_He" << "FileX" << "115200" << false;
    QTest::newRow("lang.txt, 10 MB") << "lang.txt" << bigLang + lang << "FileX" << "115200" << false;
}

void TstFaults::hostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, fileMenu);
    QFETCH(QString, baudRate);
    QFETCH(bool, noted);
    QMap<QString, QByteArray> files{{name, content}};
    if (name != QLatin1String("program.ini"))
        files.insert("program.ini", "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n");
    AppFixture app(files);
    QCOMPARE(app.ui()->N1->title(), fileMenu);
    QCOMPARE(app.ui()->cbb_Open_BaudRate->currentText(), baudRate);
    const QString note = "  [Note]: The file holds bytes that are not text; only its readable lines were used: " + app.path(name);
    QCOMPARE(app.info().contains(note), noted);
    // The window works on and closes, keeping what it could not read.
    app.main()->show();
    QVERIFY(app.main()->close());
    if (name == QLatin1String("program.ini") && content.size() < 1 << 20)
        QVERIFY(app.read(name).startsWith(content.left(content.indexOf("[DTU]") > 0 ? content.indexOf("[DTU]") : 16)));
}

// A port the user may not open: the information area says so once, and the
// rest of the tool works on. Run as a user without root rights.
void TstFaults::portPermissionDenied()
{
    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    QFile ini(dir.filePath("program.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=" + pty.path().toLocal8Bit() + "\r\n");
    ini.close();
    QVERIFY(QFile::setPermissions(ini.fileName(), QFileDevice::Permissions(0x6666)));
    const QString probe = dir.filePath("app_probe");
    QVERIFY(QFile::copy(QStringLiteral(DTU_APP_PROBE), probe));
    QVERIFY(QFile::setPermissions(probe, QFileDevice::Permissions(0x5555)));
    QProcess p;
    if (geteuid() == 0) {
        QVERIFY(::chmod(pty.path().toLocal8Bit().constData(), 0600) == 0);   // root's alone
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe, dir.path(), "--read"});
    } else {
        QVERIFY(::chmod(pty.path().toLocal8Bit().constData(), 0) == 0);
        p.start(probe, {dir.path(), "--read"});
    }
    QVERIFY(p.waitForFinished(30000));
    // The cause and its mend, instead of "in use or not existing".
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()),
             "info: [Note]: No permission to open the port " + pty.path()
                 + ". Add your user to the dialout group (sudo usermod -aG dialout $USER), then log out and in again.\n"
                   "info: [Note]: Com is not Opened, Open Com first, Please!\n");
    QCOMPARE(p.exitCode(), 0);
}

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
