#include "AppFixture.h"
#include "Bench.h"
#include "BenchUi.h"
#include "FitLabel.h"
#include "HexCodec.h"
#include "IniFile.h"
#include "LocalRecords.h"
#include "LookCheck.h"
#include "Panel.h"
#include "SimProcess.h"
#include "StationWindow.h"
#include "UnitCounter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

// A program.ini with COM1 on the simulator and [Bench] options.
static QByteArray benchIni(const SimProcess &sim, const QByteArray &bench)
{
    return iniWithPort(sim.link(), false, "[Bench]\r\n" + bench);
}


// The main window's station on one simulated port, started, once its tile
// waits for a power-up (null if it never does).
// A bench log's lines, the header first; none when there is no log.
static QList<QByteArray> logLines(const QString &log)
{
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
}

static StationWindow *stationWaiting(AppFixture &app, const SimProcess &sim)
{
    app.main()->comm().CloseComm();
    StationWindow *w = app.main()->benchUi().openStation();
    w->choosePorts({sim.link()});
    w->start();
    const StationTile *t = w->tiles().at(0);
    return QTest::qWaitFor([&] { return t->state->fullText() == GetText("lang_Station_Waiting"); }, 30000) ? w : nullptr;
}

static const QString kVerified = QStringLiteral("  [Note]: Verified: the device holds what was written.");
static const QString kNotVerified = QStringLiteral("  [Note]: Not verified.");

class TstBench : public QObject
{
    Q_OBJECT
private slots:
    void powerUpWriteWithNoClick();
    void powerUpRead();
    void verifyReportsDifference_data();
    void verifyReportsDifference();
    void powerUpFoundOnce_data();
    void powerUpFoundOnce();
    void unitStartsFromTheStationLine();
    void numberingGivesConsecutiveIds();
    void numberFateAfterFailedWrite_data();
    void numberFateAfterFailedWrite();
    void profileRoundTripAndBadProfile();
    void benchLogLinePerAction();
    void blockedBenchWritesNothing_data();
    void blockedBenchWritesNothing();
    void saveInformation();
    void stationTilesShowPassAndFail();
    void numberingDialogSaysWhatIsWrong();
    void savedFilesGetTheirExtension();
    void benchLogFieldHoldsAPath();
    void closedDuringAUnitLogsIt();
    void programEndsDuringAStationUnit();
    void dialogsSayWhatTheyTake();
    void badPatternKeepsTheRow();
    void listChosenMidUnitIsTheNextUnits();
    void stationTakesRowsAndPrintsLabels();
    void stationSaysWhyItStopped();
    void stationTileShowsEveryFailure_data();
    void stationTileShowsEveryFailure();
    void nextNumberFollowsTheFile();
    void rewindNeedsAYes();
};

void TstBench::powerUpWriteWithNoClick()
{
    SimProcess sim;
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=2\r\n")}});
    QCOMPARE(app.main()->bench().options.powerUp, PowerUpAction::WriteAll);
    QVERIFY(app.main()->benchUi().powerUpAction(PowerUpAction::WriteAll)->isChecked());
    app.ui()->edt_Port1->setText("4001");
    sim.restart();
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess", 10000));
    // The unit is done: no reminder to configure it follows.
    QVERIFY(!app.main()->protocol().startupNoticePending());
    QVERIFY(!app.infoContains("lang_Info_SendInfo"));
    QVERIFY(sim.received().endsWith("AT+CIPR=115200\r\nATW\r\n"));
    QVERIFY(sim.received().contains("AT+CIPSCONT=1,\"TCP\",\"" + DefaultServerHost().toLatin1() + "\", 4001,1\r\n"));
    QCOMPARE(sim.trace("rx-late"), QList<QByteArray>());
    // The next unit: power it up, and it is configured again.
    app.main()->lbl_ClearClick();
    sim.restart();
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess", 10000));
    QCOMPARE(sim.received().count("ATW\r\n"), 2);
}

void TstBench::powerUpRead()
{
    QTemporaryDir dir;
    QFile state(dir.filePath("state"));
    QVERIFY(state.open(QIODevice::WriteOnly));
    state.write("link3=UDP,6003,1,three.example\n");
    state.close();
    SimProcess sim({"--state", state.fileName()});
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=1\r\n")}});
    sim.restart();
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess", 10000));
    QCOMPARE(app.ui()->edt_IP3->text(), QStringLiteral("three.example"));
    QCOMPARE(sim.received(), QByteArray("AT+CIPR?\r\nAT+ICF?\r\nAT+CIPSCONT?\r\n"));
}

void TstBench::verifyReportsDifference_data()
{
    QTest::addColumn<QString>("misstore");
    QTest::addColumn<bool>("hexView");
    QTest::addColumn<QString>("difference");
    QTest::newRow("device keeps what it is sent") << "" << false << "";
    // A packet is told as its field shows it.
    QTest::newRow("registration packet as text") << "id" << false
                                        << "  [Note]: Differs: DevID: written LOGIN:1001, read back LOGIN:1000";
    QTest::newRow("registration packet in hex") << "id" << true
                                        << "  [Note]: Differs: DevID: written 4C4F47494E3A31303031, read back 4C4F47494E3A31303030";
    QTest::newRow("heartbeat interval") << "cipcfg" << false << "  [Note]: Differs: HeartbeatTime: written 50, read back 51";
    QTest::newRow("link 2") << "link2" << false << "  [Note]: Differs: Port2: written 2317, read back 2310";
}

void TstBench::verifyReportsDifference()
{
    QFETCH(QString, misstore);
    QFETCH(bool, hexView);
    QFETCH(QString, difference);
    SimProcess sim(misstore.isEmpty() ? QStringList() : QStringList{"--misstore", misstore});
    AppFixture app({{"program.ini", benchIni(sim, "Verify=1\r\n")}});
    QVERIFY(app.main()->benchUi().verifyAction()->isChecked());
    if (hexView)
        QTest::mouseClick(app.ui()->chk_DevID, Qt::LeftButton);
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kVerified) || app.info().contains(kNotVerified), 15000);
    // The check reads the device back after the write.
    QVERIFY(sim.received().endsWith("ATW\r\nAT+CIPR?\r\nAT+ICF?\r\nAT+CIPSCONT?\r\n"));
    QStringList differences = app.info().filter("[Note]: Differs: ");
    if (difference.isEmpty()) {
        QCOMPARE(differences, QStringList());
        QVERIFY(app.info().contains(kVerified));
    } else {
        QCOMPARE(differences, QStringList{difference});
        QVERIFY(app.info().contains(kNotVerified));
        QVERIFY(!app.info().contains(kVerified));
    }
    // The result at a glance, in the status bar, once it is on record.
    QLabel *result = app.main()->findChild<QLabel *>("lbl_UnitResult");
    QVERIFY(result);
    QTRY_VERIFY2(!result->isHidden() && result->text().startsWith(difference.isEmpty() ? "PASS" : "FAIL"),
                 qPrintable(result->text()));
    // The window keeps what was written; the read-back went elsewhere.
    QCOMPARE(app.ui()->edt_DevID->text(), hexView ? QStringLiteral("4C4F47494E3A31303031") : QStringLiteral("LOGIN:1001"));
}

// The banner found inside noise, and the banners of a bouncing contact, give
// exactly one configured unit; no reminder follows a unit already done.
void TstBench::powerUpFoundOnce_data()
{
    QTest::addColumn<QByteArray>("powerUp");
    QTest::newRow("noise before the banner") << QByteArray("restart noise");
    QTest::newRow("a bounce, banners in two bursts") << QByteArray("bounce 100");
    QTest::newRow("a bounce, banners glued in one burst") << QByteArray("bounce 20");
}

void TstBench::powerUpFoundOnce()
{
    QFETCH(QByteArray, powerUp);
    SimProcess sim;
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=2\r\nVerify=1\r\n")}});
    sim.command(powerUp);
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kVerified), 15000);
    QCOMPARE(sim.received().count("AT+CSTT="), 1);
    QCOMPARE(app.info().filter("restarted").size(), 0);
    QVERIFY(!app.main()->protocol().startupNoticePending());
    QVERIFY(!app.infoContains("lang_Info_SendInfo"));
}

// A unit that moved the line to 9600: the PC port is back at 115200 for the next.
void TstBench::unitStartsFromTheStationLine()
{
    QTemporaryDir dir;
    SimProcess sim({"--state", dir.filePath("state")});
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=2\r\nVerify=1\r\n")}});
    app.ui()->cbb_Com_BaudRate->setCurrentIndex(5);   // 9600
    sim.restart();
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kVerified), 15000);
    QVERIFY(sim.received().contains("AT+CIPR=9600\r\n"));
    QCOMPARE(app.ui()->cbb_Open_BaudRate->currentText(), QStringLiteral("115200"));
    QVERIFY(app.main()->comm().PortIsOpen());
    QCOMPARE(app.main()->comm().link().baudRate(), 115200);
}

void TstBench::numberingGivesConsecutiveIds()
{
    SimProcess sim;
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=2\r\nNumbering=1\r\nPattern=UNIT-{n:4}\r\nNextNumber=41\r\n")}});
    for (int unit = 0; unit < 3; ++unit) {
        app.main()->lbl_ClearClick();
        sim.restart();
        QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kVerified), 15000);
    }
    QCOMPARE(sim.idsSent(), (QStringList{"UNIT-0041", "UNIT-0042", "UNIT-0043"}));
    QCOMPARE(UnitCounter(app.path("program.ini")).peek(), 44);
    QVERIFY(app.info().contains("  [Note]: Next unit's registration packet: UNIT-0044"));
    // Kept at once, for a restart to continue the series.
    IniFile ini(app.path("program.ini"));
    ini.load();
    QCOMPARE(ini.readString("Bench", "NextNumber", ""), QStringLiteral("44"));
}

// A number whose command reached the device is never handed out again,
// whatever became of the write; one that never left the PC goes back.
void TstBench::numberFateAfterFailedWrite_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("nextId");
    QTest::addColumn<QString>("logged");
    // The registration packet is the fourth command.
    QTest::newRow("refused at the packet") << QStringList{"--error-at", "4"} << "[Note]: Not all parameters were set"
                                           << "ID8" << "7";
    QTest::newRow("silent after the packet") << QStringList{"--silent-from", "6"} << "[Note]: Receive data timeout!"
                                             << "ID8" << "7";
    QTest::newRow("silent before the packet") << QStringList{"--silent-from", "2"} << "[Note]: Receive data timeout!"
                                              << "ID7" << "7 returned";
}

void TstBench::numberFateAfterFailedWrite()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, failure);
    QFETCH(QString, nextId);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    SimProcess sim(fault);
    AppFixture app({{"program.ini",
                     benchIni(sim, "Numbering=1\r\nPattern=ID{n}\r\nNextNumber=7\r\nLog=1\r\nLogFile=" + log.toUtf8() + "\r\n")}});
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app.info().filter(failure).isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!app.main()->bench().busy(), 15000);
    // The next good device.
    sim.command("quit");
    QTRY_VERIFY(!app.main()->comm().PortIsOpen());
    SimProcess good;
    app.main()->comm().setPortMap({{"COM1", good.link()}});
    QTest::mouseClick(app.ui()->btn_Com, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kVerified), 15000);
    QCOMPARE(good.idsSent(), QStringList{nextId});
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(QString::fromUtf8(lines.at(1)).split(',').at(4), logged);
}

void TstBench::profileRoundTripAndBadProfile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("unit.ini");
    DeviceSettings saved;
    {
        AppFixture app;
        Ui::Tfrm_Main *ui = app.ui();
        ui->cbb_APN->setCurrentIndex(2);
        app.main()->panel().SetApnOther("my.apn,user,pw");
        ui->edt_IP2->setText("two.example");
        ui->chk_NetPort3->setChecked(true);
        ui->cbb_NetProtocol4->setCurrentIndex(1);
        ui->cbb_Com_BaudRate->setCurrentIndex(5);
        ui->cbb_Com_Parity->setCurrentIndex(2);
        ui->cbb_WorkMode->setCurrentIndex(3);
        ui->rb_edt_DevID_1->setChecked(true);
        QTest::mouseClick(ui->chk_HeartbeatFormat, Qt::LeftButton);
        ui->edt_DevID->setText("UNIT-7");
        saved = app.main()->panel().settings();
        app.main()->benchUi().saveProfile(path);
    }
    AppFixture app;
    QVERIFY(app.main()->panel().settings() != saved);
    app.main()->benchUi().loadProfile(path);
    QCOMPARE(app.main()->panel().settings() == saved, true);
    QVERIFY(app.ui()->chk_HeartbeatFormat->isChecked());
    QCOMPARE(app.ui()->edt_HeartbeatFormat->text(), QStringLiteral("4C4F47"));
    QVERIFY(app.ui()->edt_APN_other->isEnabled());

    // Written by hand, with a value out of range: refused, the panel unchanged.
    QFile f(dir.filePath("hand.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("; unit 12\n[DTU]\nDevID=HAND-12\nParity=7\nIP1=hand.example\n");
    f.close();
    BoxCatcher boxes;
    app.main()->benchUi().loadProfile(f.fileName());
    QCOMPARE(boxes.boxes, QStringList{"PlainMessageBox: The profile was not loaded; the panel is unchanged. line 4: Parity=7: is out of range."});
    QCOMPARE(app.main()->panel().settings() == saved, true);
}

void TstBench::benchLogLinePerAction()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    SimProcess sim({"--misstore", "id"});
    AppFixture app({{"program.ini", benchIni(sim, "Verify=1\r\nLog=1\r\nLogFile=" + log.toUtf8() + "\r\n")}});
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
    app.main()->lbl_ClearClick();
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains(kNotVerified), 15000);
    app.main()->lbl_ClearClick();
    sim.restart();
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains("  [Receive]:TAV-GPRS232-DTU"), 5000);
    app.main()->comm().CloseComm();
    QTest::mouseClick(app.ui()->btn_Default, Qt::LeftButton);   // port closed: nothing goes out
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 4);   // header, read, write, and the end of the file
    QCOMPARE(lines.at(0), QByteArray("time,port,action,result,number,registration packet,differences,identity,row\r"));
    const QString port = "COM1 (" + sim.link() + ")";
    const QStringList read = QString::fromUtf8(lines.at(1)).trimmed().split(',');
    QVERIFY(QDateTime::fromString(read.at(0), Qt::ISODate).isValid());
    QVERIFY2(QRegularExpression("[+-][0-9]{2}:[0-9]{2}$|Z$").match(read.at(0)).hasMatch(), qPrintable(read.at(0)));
    QCOMPARE(read.mid(1), (QStringList{port, "read", "ok", "", "LOGIN:1001", "", "", ""}));
    const QStringList write = QString::fromUtf8(lines.at(2)).trimmed().split(',');
    QCOMPARE(write.mid(1), (QStringList{port, "write", "not verified", "", "LOGIN:1001",
                                        "DevID: LOGIN:1001 -> LOGIN:1000", "", ""}));
    // The write of the factory values never ended (the port is closed): no line yet.
    QCOMPARE(lines.at(3), QByteArray());
}

// A log that cannot take a line, or a counter that cannot be saved: no unit
// is written, the information area says why and the status line shows it.
void TstBench::blockedBenchWritesNothing_data()
{
    QTest::addColumn<bool>("counter");
    QTest::addColumn<QString>("said");
    QTest::newRow("log in a missing folder") << false << "The bench log /nonexistent/x.csv cannot be written: no such file or folder";
    QTest::newRow("counter cannot be saved") << true << "The unit number cannot be kept in PATH, no unit is written: it is a folder";
}

void TstBench::blockedBenchWritesNothing()
{
    QFETCH(bool, counter);
    QFETCH(QString, said);
    SimProcess sim;
    AppFixture app({{"program.ini", benchIni(sim, "Log=1\r\nLogFile=/nonexistent/x.csv\r\n")}});
    BenchOptions &o = app.main()->bench().options;
    if (counter) {
        o.log = false;
        o.numbering = true;
        o.pattern = "ID{n}";
        // The folder where program.ini should be: nothing can be saved there.
        QFile::remove(app.path("program.ini"));
        QVERIFY(QDir().mkpath(app.path("program.ini")));
    }
    said.replace("PATH", app.path("program.ini"));
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY2(app.info().contains("  [Note]: " + said), qPrintable(app.info().join('\n')));
    // The note comes as the attempt ends; its record is kept a moment later.
    QTRY_VERIFY(!app.main()->bench().busy());
    // The status line says it without the information area's "[Note]: ".
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QVERIFY2(status->fullText().startsWith("stopped: " + said), qPrintable(status->fullText()));
    // Give the device time to have been sent something, had anything gone out.
    QTest::qWait(300);
    QCOMPARE(sim.received(), QByteArray());
}

void TstBench::saveInformation()
{
    AppFixture app;
    app.main()->AddInfo("设备 line");
    QTemporaryDir dir;
    app.main()->benchUi().saveInformation(dir.filePath("info.txt"));
    QFile f(dir.filePath("info.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("  \xE8\xAE\xBE\xE5\xA4\x87 line"));
}

// Two fixtures in the station window: a good unit and one that keeps its
// registration packet wrong. Each tile holds its own verdict and number.
void TstBench::stationTilesShowPassAndFail()
{
    SimProcess good({"--window-ms", "600000"}), bad({"--window-ms", "600000", "--misstore", "id"});
    AppFixture app({{"program.ini", benchIni(good, "Verify=1\r\nNumbering=1\r\nPattern=S{n}\r\nNextNumber=5\r\n")}});
    app.ui()->edt_IP1->setText("station.example");
    app.main()->comm().CloseComm();   // the main window gives the port up to its fixture
    StationWindow *w = app.main()->benchUi().openStation();
    QVERIFY(w->isVisible());
    w->choosePorts({good.link(), bad.link()});
    w->start();
    QCOMPARE(w->tiles().size(), 2);
    StationTile *g = w->tiles().at(0), *b = w->tiles().at(1);
    const QString waiting = GetText("lang_Station_Waiting");
    QTRY_COMPARE_WITH_TIMEOUT(g->state->fullText(), waiting, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(b->state->fullText(), waiting, 30000);
    good.restart();
    QTRY_COMPARE_WITH_TIMEOUT(g->verdict->text(), QStringLiteral("PASS"), 30000);
    QCOMPARE(g->unit->fullText() + " " + g->unitId->fullText() + "|" + g->detail->fullText(), QStringLiteral("unit 5 S5|"));
    // The station's notes say the unit was verified, and name no next packet:
    // its fixtures share one series, so each would name the same one.
    const QString notes = w->findChild<QPlainTextEdit *>("memo_StationInfo")->toPlainText();
    QVERIFY2(notes.contains("[Note]: Verified"), qPrintable(notes));
    QVERIFY2(!notes.contains("Next unit's registration packet"), qPrintable(notes));
    bad.restart();
    QTRY_COMPARE_WITH_TIMEOUT(b->verdict->text(), QStringLiteral("FAIL"), 30000);
    QCOMPARE(b->unit->fullText() + " " + b->unitId->fullText() + "|" + b->detail->fullText(),
             QStringLiteral("unit 6 S6|differs: DevID: S6 -> S0"));
    QCOMPARE(g->verdict->text(), QStringLiteral("PASS"));   // held until its next unit
    QCOMPARE(b->counts->fullText(), QStringLiteral("passed 0, failed 1, yield 0.0%"));
    QCOMPARE(w->findChild<QLabel *>("lbl_StationTotal")->text(), QStringLiteral("Total: passed 1, failed 1, yield 50.0%"));
    // The main window's verdict is the station's last unit, on its fixture, and counts it.
    const auto *reason = app.main()->findChild<FitLabel *>("lbl_UnitReason");
    QCOMPARE(app.main()->findChild<QLabel *>("lbl_UnitResult")->text(), QStringLiteral("FAIL unit 6"));
    QCOMPARE(reason->fullText(), StationTile::shortName(bad.link()) + ": differs: DevID: S6 -> S0");
    QCOMPARE(app.main()->findChild<QLabel *>("lbl_UnitCounts")->text(), QStringLiteral("passed 1, failed 1, yield 50.0%"));
    QVERIFY(good.received().contains("AT+CIPSCONT=1,\"TCP\",\"station.example\""));
    // The port choice is kept; the tile says when the fixture is stopped.
    w->stop();
    QTRY_COMPARE_WITH_TIMEOUT(g->state->fullText(), GetText("lang_Station_Stopped"), 30000);
    IniFile ini(app.path("program.ini"));
    ini.load();
    QCOMPARE(ini.readString("Station", "Ports", ""), good.link() + "," + bad.link());
}

// The numbering dialog tells a width out of range from a missing {n}, keeps
// its size while it does, and lets numbering be switched off whatever the
// pattern; the status line never ends in an empty "next: ".
void TstBench::numberingDialogSaysWhatIsWrong()
{
    {
        AppFixture app({{"program.ini", "[Bench]\r\nNumbering=1\r\nPattern=\r\n"}});
        const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
        QVERIFY2(status->fullText().endsWith("next: (the pattern is not valid)"), qPrintable(status->fullText()));
    }
    AppFixture app({{"program.ini", "[Bench]\r\nNumbering=1\r\nPattern=A{n:3}\r\n"}});
    QStringList said;
    int widthBefore = 0, widthAfter = 0;
    bool okWhenOff = false;
    ModalWatcher fill([&](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d || d->objectName() != QLatin1String("dlg_Numbering"))
            return;
        auto *pattern = d->findChild<QLineEdit *>("edt_Pattern");
        auto *box = d->findChild<QDialogButtonBox *>();
        const auto labels = d->findChildren<QLabel *>();
        auto example = [&] {
            for (QLabel *l : labels)
                if (l->text().startsWith("The ") || l->text().startsWith("A0"))
                    return l->text();
            return QString();
        };
        widthBefore = d->width();
        for (const char *text : {"A{n:20}", "A", "A{n:3}"}) {
            pattern->setText(text);
            said << example();
            QCoreApplication::processEvents();
            widthAfter = qMax(widthAfter, d->width());
        }
        pattern->setText("");
        d->findChild<QCheckBox *>("chk_Numbering")->setChecked(false);
        okWhenOff = box->button(QDialogButtonBox::Ok)->isEnabled();
        d->reject();
    });
    app.main()->benchUi().menu()->findChild<QAction *>("N_Numbering")->trigger();
    QCOMPARE(said, (QStringList{"The width W of {n:W} goes from 1 to 18", "The pattern needs {n}, or {n:4} for 4 digits with zeros",
                                "A001"}));
    QCOMPARE(widthAfter, widthBefore);
    QVERIFY(okWhenOff);
}

// "prof1" is saved as prof1.ini (the load dialog's filter shows it), the
// information as .txt; the dialogs are titled without "...".
void TstBench::savedFilesGetTheirExtension()
{
    AppFixture app;
    QTemporaryDir dir;
    FileAnswers save(dir.path());
    save.name = "prof1";
    app.main()->findChild<QAction *>("N_SaveProfile")->trigger();
    save.name = "notes";
    app.main()->findChild<QAction *>("N_SaveInfo")->trigger();
    save.name = "prof2.cfg";
    app.main()->findChild<QAction *>("N_SaveProfile")->trigger();
    QCOMPARE(save.titles + save.boxes, (QStringList{"Save profile", "Save information", "Save profile"}));
    QVERIFY(QFile::exists(dir.filePath("prof1.ini")));
    QVERIFY(QFile::exists(dir.filePath("notes.txt")));
    QVERIFY(QFile::exists(dir.filePath("prof2.cfg")));   // an extension given is kept
    QVERIFY(!QFile::exists(dir.filePath("prof1")));
}

// The bench log's file field shows a usual path whole.
void TstBench::benchLogFieldHoldsAPath()
{
    AppFixture app;
    const QString path = QStringLiteral("/home/operator/line-3/bench-2026-12-14.csv");
    int room = 0, needed = 0;
    ModalWatcher look([&](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d || d->objectName() != QLatin1String("dlg_BenchLog"))
            return;
        auto *field = d->findChild<QLineEdit *>("edt_LogFile");
        field->setText(path);
        QCoreApplication::processEvents();
        room = field->width();
        needed = field->fontMetrics().horizontalAdvance(path);
        d->reject();
    });
    app.main()->benchUi().menu()->findChild<QAction *>("N_BenchLog")->trigger();
    QVERIFY2(room > needed, qPrintable(QStringLiteral("%1 <= %2").arg(room).arg(needed)));
}

// Whatever a unit's failure, its tile shows FAIL and why, until its next unit.
void TstBench::stationTileShowsEveryFailure_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QString>("why");
    QTest::newRow("a command refused") << QStringList{"--error-at", "5"} << "a command refused (write step 5)";
    QTest::newRow("no reply") << QStringList{"--silent-from", "7"} << "no reply (write step 7)";
    QTest::newRow("not verified") << QStringList{"--misstore", "WaitTime"} << "differs: WaitTime: 10 -> 11";
    QTest::newRow("no answer at any speed") << QStringList{"--silent-from", "1"} << "no answer at any speed (write step 1)";
}

void TstBench::stationTileShowsEveryFailure()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QString, why);
    SimProcess sim(simOptions + QStringList{"--window-ms", "600000"});
    AppFixture app({{"program.ini", benchIni(sim, "Verify=1\r\nNumbering=1\r\nPattern=F{n}\r\nNextNumber=3\r\n")}});
    StationWindow *w = stationWaiting(app, sim);
    QVERIFY(w);
    StationTile *t = w->tiles().at(0);
    sim.restart();
    QTRY_COMPARE_WITH_TIMEOUT(t->counts->fullText(), QStringLiteral("passed 0, failed 1, yield 0.0%"), 30000);
    QCOMPARE(t->verdict->text(), QStringLiteral("FAIL"));
    QCOMPARE(t->unit->fullText(), QStringLiteral("unit 3"));
    QCOMPARE(t->unitId->fullText(), QStringLiteral("F3"));
    QCOMPARE(t->detail->fullText(), why);
    QCOMPARE(t->state->fullText(), GetText("lang_Station_Waiting"));
    w->stop();
}

// The counter cannot be saved: no unit is written, and every tile says why.
void TstBench::stationSaysWhyItStopped()
{
    SimProcess a({"--window-ms", "600000"}), b({"--window-ms", "600000"});
    AppFixture app({{"program.ini", benchIni(a, "Numbering=1\r\nPattern=Z{n}\r\n")}});
    app.main()->comm().CloseComm();
    QFile::remove(app.path("program.ini"));
    QVERIFY(QDir().mkpath(app.path("program.ini")));   // a folder where the file should be
    StationWindow *w = app.main()->benchUi().openStation();
    w->choosePorts({a.link(), b.link()});
    w->start();
    QTRY_COMPARE_WITH_TIMEOUT(w->tiles().at(1)->state->fullText(), GetText("lang_Station_Waiting"), 30000);
    a.restart();
    const QString why = "stopped: The unit number cannot be kept in " + app.path("program.ini")
                        + ", no unit is written: it is a folder";
    for (StationTile *t : w->tiles()) {
        QTRY_COMPARE_WITH_TIMEOUT(t->detail->fullText(), why, 30000);
        QCOMPARE(t->state->fullText(), GetText("lang_Station_Stopped"));
    }
    QVERIFY(!w->running());
    QCOMPARE(a.received(), QByteArray());
}

// Bench -> Unit list refuses a list with a fault, naming its line and
// column; a good one is used by the station, whose tile names the row and
// says when a label did not print (the unit stays passed).
// A numbering pattern that cannot number (a hand-edited program.ini) writes
// nothing, and the row taken for the unit goes back to the list.
void TstBench::badPatternKeepsTheRow()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("units.csv");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("IP1\na.example\nb.example\n");
    f.close();
    SimProcess sim({"--window-ms", "600000"});
    AppFixture app({{"program.ini", benchIni(sim, "Numbering=1\r\nPattern=NOPE\r\nUnitList=" + list.toUtf8() + "\r\n")}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    // The rows left as the records said, once they said it.
    QTRY_VERIFY2(status->fullText().contains("list: units.csv (2 rows left)"), qPrintable(status->fullText()));
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.info().contains("  " + GetText("lang_Info_BadPattern") + "NOPE"), 10000);
    QCOMPARE(sim.received(), QByteArray());
    // The rows taken, beside the list, as another bench reads them: none.
    QList<UnitListFault> faults;
    const UnitList read = readUnitListFile(list, DeviceSettings::factory("h.example"), &faults);
    QVERIFY(faults.isEmpty());
    LocalRecords other(dir.filePath("other/program.ini"));
    int left = 0;
    QVERIFY(other.checkList(list, listRows(read), &left, nullptr));
    QCOMPARE(left, 2);
}

// A list chosen while a unit is in hand is the next unit's: the unit in
// hand keeps its row of the list it began with, and is logged with it.
void TstBench::listChosenMidUnitIsTheNextUnits()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.csv"), second = dir.filePath("second.csv"), log = dir.filePath("bench.csv");
    for (const auto &f : {qMakePair(first, QByteArray("IP1\nfirst.example\n")),
                          qMakePair(second, QByteArray("IP1\nsecond-a.example\nsecond-b.example\n"))}) {
        QFile file(f.first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(f.second);
    }
    SimProcess sim({"--window-ms", "600000", "--reply-delay", "100"});
    AppFixture app({{"program.ini", benchIni(sim, "PowerUp=2\r\nLog=1\r\nLogFile=" + log.toUtf8() + "\r\nUnitList="
                                                      + first.toUtf8() + "\r\n")}});
    sim.restart();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("AT+CIMOD"), 30000);
    QList<UnitListFault> faults;
    app.main()->bench().options.list =
        std::make_shared<UnitList>(readUnitListFile(second, app.main()->panel().settings(), &faults));
    QVERIFY(faults.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile(log).size() > 0, 30000);
    sim.restart();
    auto lines = [&log] { return logLines(log); };
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 3, 30000);
    QVERIFY2(lines().at(1).trimmed().endsWith(",first.csv:2"), lines().at(1).constData());
    QVERIFY2(lines().at(2).trimmed().endsWith(",second.csv:2"), lines().at(2).constData());
    QVERIFY(sim.received().contains("first.example"));
    QVERIFY(sim.received().contains("second-a.example"));
}

void TstBench::stationTakesRowsAndPrintsLabels()
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.csv"), good = dir.filePath("good.csv"), templ = dir.filePath("label.txt");
    for (const auto &f : {qMakePair(bad, QByteArray("DevID,Port1\nA,70000\n")),
                          qMakePair(good, QByteArray("DevID,IP1\nROW-A,a.example\nROW-B,b.example\n")),
                          qMakePair(templ, QByteArray("{packet}\n"))}) {
        QFile file(f.first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(f.second);
    }
    SimProcess sim({"--window-ms", "600000"});
    // The printer is off until the file "on" is there.
    const QString on = dir.filePath("on"), printed = dir.filePath("printed");
    AppFixture app({{"program.ini", benchIni(sim, "LabelTemplate=" + templ.toUtf8() + "\r\nLabelCommand=test -e '"
                                                      + on.toUtf8() + "' && cat >> '" + printed.toUtf8()
                                                      + "' || exit 5\r\n")}});
    QStringList said;
    QString choose = bad;
    bool pressed = false;
    ModalWatcher fill([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            said << box->text();
            box->accept();
            choose = good;
            pressed = false;
        } else if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == QLatin1String("dlg_UnitList") && !pressed) {
            // Pressed once per path, after this handler: the box it may open is the watcher's next.
            pressed = true;
            d->findChild<QLineEdit *>("edt_UnitList")->setText(choose);
            QMetaObject::invokeMethod(d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), "click",
                                      Qt::QueuedConnection);
        }
    });
    app.main()->benchUi().menu()->findChild<QAction *>("N_UnitList")->trigger();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains("line 2, column Port1: 70000 is out of range"), qPrintable(said.at(0)));
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QTRY_VERIFY2(status->fullText().contains("list: good.csv (2 rows left)"), qPrintable(status->fullText()));
    StationWindow *w = stationWaiting(app, sim);
    QVERIFY(w);
    StationTile *t = w->tiles().at(0);
    sim.restart();
    QTRY_VERIFY_WITH_TIMEOUT(t->detail->fullText().contains("label not printed: exit status 5"), 30000);
    QVERIFY2(t->detail->fullText().startsWith("row 2\n"), qPrintable(t->detail->fullText()));
    // The PASS is not the whole story: the note stands out from a reason.
    QVERIFY(t->detail->font().bold());
    QCOMPARE(t->detail->palette().color(QPalette::WindowText), QColor(0xc6, 0x28, 0x28));   // a FAIL's red
    QCOMPARE(t->verdict->text(), QStringLiteral("PASS"));
    QCOMPARE(t->unitId->fullText(), QStringLiteral("ROW-A"));
    QCOMPARE(sim.idsSent(), QStringList{"ROW-A"});
    // The label is owed, on the tile and in the shift's line, with a reprint.
    QTRY_VERIFY(t->owed->isVisible());
    QCOMPARE(t->owed->text(), QStringLiteral("labels owed: 1"));
    QVERIFY(t->reprint->isVisible());
    const auto *shift = w->findChild<FitLabel *>("lbl_StationShift");
    QTRY_VERIFY2(shift->fullText().contains("labels owed: 1"), qPrintable(shift->fullText()));
    QTRY_VERIFY2(shift->fullText().contains("rows left in good.csv: 1"), qPrintable(shift->fullText()));
    // The printer mended: the next unit's label prints, the owed one stays owed.
    QFile(on).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(t->state->fullText(), GetText("lang_Station_Waiting"), 30000);
    sim.restart();
    QTRY_COMPARE_WITH_TIMEOUT(t->unitId->fullText(), QStringLiteral("ROW-B"), 30000);
    auto printedText = [&printed] {
        QFile f(printed);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(printedText(), QByteArray("ROW-B\n"), 30000);
    QVERIFY(t->owed->isVisible());
    QCOMPARE(t->owed->text(), QStringLiteral("labels owed: 1"));
    // Reprinted: the unit's own label, and nothing is owed.
    QTest::mouseClick(t->reprint, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(printedText(), QByteArray("ROW-B\nROW-A\n"), 30000);
    QTRY_VERIFY(!t->owed->isVisible());
    QVERIFY(!t->reprint->isVisible());
    QTRY_VERIFY2(!shift->fullText().contains("labels owed"), qPrintable(shift->fullText()));
    w->stop();
}

// The window closed while a unit is written: asked first, and the attempt is
// in the log as interrupted, with the number that reached the unit.
void TstBench::closedDuringAUnitLogsIt()
{
    SimProcess sim({"--silent-from", "6"});
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    AppFixture app({{"program.ini", benchIni(sim, "Numbering=1\r\nPattern=C{n}\r\nNextNumber=2\r\nLog=1\r\nLogFile="
                                                      + log.toUtf8() + "\r\n")}});
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("AT+CIMOD"), 15000);
    BoxCatcher boxes;
    boxes.answer = QMessageBox::No;
    QVERIFY(!app.main()->close());   // No: the unit goes on
    QVERIFY(app.main()->bench().busy());
    boxes.answer = QMessageBox::Yes;
    QVERIFY(app.main()->close());
    QCOMPARE(boxes.boxes, QStringList(2, "QuestionBox: " + GetText("lang_Ask_CloseDuringUnit")));
    const QList<QByteArray> lines = logLines(log);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(",write,interrupted,2,C2,"), lines.at(1).constData());
}

// The program ends while a station's unit is in its write: the unit ends as
// interrupted, on record, with the records still there to take it.
void TstBench::programEndsDuringAStationUnit()
{
    SimProcess sim({"--window-ms", "600000", "--silent-from", "6"});
    QTemporaryDir dir;
    const QString log = dir.filePath("bench.csv");
    auto app = std::make_unique<AppFixture>(QMap<QString, QByteArray>{
        {"program.ini", benchIni(sim, "PowerUp=2\r\nNumbering=1\r\nPattern=C{n}\r\nNextNumber=2\r\nLog=1\r\nLogFile="
                                          + log.toUtf8() + "\r\n")}});
    app->main()->comm().CloseComm();
    StationWindow *w = app->main()->benchUi().openStation();
    w->choosePorts({sim.link()});
    w->start();
    QTRY_COMPARE_WITH_TIMEOUT(w->tiles().at(0)->state->fullText(), GetText("lang_Station_Waiting"), 30000);
    sim.restart();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("AT+CIMOD"), 15000);
    app.reset();
    const QList<QByteArray> lines = logLines(log);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(",write,interrupted,2,C2,"), lines.at(1).constData());
}

// The unit list dialog shows what a list holds before it is taken; the
// numbering dialog says where the numbers come from; examples are lines
// under their fields, never text in them.
void TstBench::dialogsSayWhatTheyTake()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("sites.csv");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("DevID,IP1\nROW-A,a.example\n,b.example\nROW-C,c.example\nROW-D,d.example\n");
    f.close();
    AppFixture app({{"program.ini", "[Bench]\r\nNumbering=1\r\nPattern=S{n}\r\n"}});
    QString preview, source;
    QStringList placeholders;
    ModalWatcher look([&](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d)
            return;
        const std::unique_ptr<QDialog, void (*)(QDialog *)> closer(d, [](QDialog *x) { x->reject(); });
        for (QLineEdit *e : d->findChildren<QLineEdit *>())
            if (!e->placeholderText().isEmpty())
                placeholders << e->placeholderText();
        if (d->objectName() == QLatin1String("dlg_UnitList")) {
            d->findChild<QLineEdit *>("edt_UnitList")->setText(list);
            const auto *said = d->findChild<QLabel *>("lbl_ListPreview");
            QTRY_VERIFY_WITH_TIMEOUT(!said->text().isEmpty(), 30000);
            preview = said->text();
            // The dialog makes room for what it says.
            QTest::qWait(0);
            const QStringList bad = lookProblems(d);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join("\n")));
        } else if (auto *said = d->findChild<QLabel *>("lbl_NumbersSource")) {
            source = said->text();
        }
    });
    for (const char *entry : {"N_UnitList", "N_Numbering", "N_Identity", "N_Database", "N_Labels"})
        app.main()->benchUi().menu()->findChild<QAction *>(entry)->trigger();
    QCOMPARE(preview, GetText("lang_List_Rows").arg(4) + "\n" + GetText("lang_List_RowLine").arg(2).arg("DevID=ROW-A, IP1=a.example")
                          + "\n" + GetText("lang_List_RowLine").arg(3).arg("IP1=b.example") + "\n"
                          + GetText("lang_List_RowLine").arg(4).arg("DevID=ROW-C, IP1=c.example"));
    QCOMPARE(source, GetText("lang_Bench_NumbersFromHere").arg(app.path("program.ini")));
    QCOMPARE(placeholders, QStringList());
}

// The status line shows the counter as the file holds it, whoever moved it.
void TstBench::nextNumberFollowsTheFile()
{
    AppFixture app({{"program.ini", "[Bench]\r\nNumbering=1\r\nPattern=LOGIN:{n:4}\r\nNextNumber=4\r\n"}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().contains("next: LOGIN:0004 (this PC)"), qPrintable(status->fullText()), 30000);
    UnitCounter other(app.path("program.ini"));
    qint64 n = -1;
    QString why;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(other.take(&n, &why), UnitCounter::Take::Ok);
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().contains("next: LOGIN:0007"), qPrintable(status->fullText()), 30000);
}

// The numbering dialog moves the counter backwards only on an explicit yes.
void TstBench::rewindNeedsAYes()
{
    AppFixture app({{"program.ini", "[Bench]\r\nNumbering=1\r\nPattern=R{n}\r\nNextNumber=9\r\n"}});
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    ModalWatcher fill([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            asked << box->text();
            box->done(answer);
        } else if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == QLatin1String("dlg_Numbering")) {
            d->findChild<QLineEdit *>("edt_NextNumber")->setText("3");
            d->accept();
        }
    });
    QAction *numbering = app.main()->benchUi().menu()->findChild<QAction *>("N_Numbering");
    numbering->trigger();
    QCOMPARE(asked, QStringList{GetText("lang_Ask_Rewind").arg(9).arg(3)});
    QCOMPARE(UnitCounter(app.path("program.ini")).peek(), qint64(9));
    answer = QMessageBox::Yes;
    numbering->trigger();
    QCOMPARE(UnitCounter(app.path("program.ini")).peek(), qint64(3));
}

QTEST_MAIN(TstBench)
#include "tst_bench.moc"
