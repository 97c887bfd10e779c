/*
 * Starts the tool's main window on a prepared program.ini and checks what the fields show, what
 * closing the window leaves in the file and, in two tests, what reaches the device. The usual path
 * is: hand the file's text to AppFixture, look at or change widgets through ui(), close main(),
 * then read the file back as raw bytes or through IniFile. Saving happens at close, so the file is
 * compared only after close() has returned. The two tests about file permissions run the window in
 * a separate probe process instead, because such permissions do not bind root and the user has to
 * be changed first.
 */
#include "AppFixture.h"
#include "DeviceText.h"
#include "Commands.h"
#include "FileLock.h"
#include "IniFile.h"
#include "PtyPair.h"

#include <QDir>
#include <QProcess>
#include <unistd.h>
#include <QTest>

// There is no shared member and no init or cleanup slot: each test builds its own fixture or
// temporary folder, so any of them can be run alone or moved.
class TstSettings : public QObject
{
    Q_OBJECT
private slots:
    void firstRunDefaultsAndFullFile();
    void language_data();
    void language();
    void otherApnAndBadIndex();
    void windowsFileLoadedAndKept();
    void deviceBytesSurviveRestarts();
    void editedCipMuxIsSent();
    void byteOrderMarkAndForeignLines();
    void savesInPlaceWhereFolderIsReadOnly();
    void unreadableFileIsNotWrittenOver();
    void failedSaveKeepsWindowOpen();
    void leaveWithoutSaving();
    void changesBehindTheWindowAreKept();
};

// Key names in the order a first save writes them, without their sections. BaudRate, Parity, Byte
// and Stop stand here twice because [Com] and [DTU] each hold a set; [DTU] begins at "APN Index".
// The whole list is compared, so a key added, dropped or moved in the saved file must be changed
// here too.
static const QStringList kKeyOrder{
    "Lang", "ComName", "BaudRate", "Parity", "Byte", "Stop", "APN Index", "APN Str",
    "enable1", "IP1", "Port1", "Protocol1", "enable2", "IP2", "Port2", "Protocol2",
    "enable3", "IP3", "Port3", "Protocol3", "enable4", "IP4", "Port4", "Protocol4",
    "BaudRate", "Parity", "Byte", "Stop", "DevID", "HeartbeatFormat", "HeartbeatTime",
    "WaitTime", "WaitLength", "RestartTime", "CIPMUX", "CIPMODE"};

void TstSettings::firstRunDefaultsAndFullFile()
{
    // No program.ini is handed over, so the fields below show the built-in defaults.
    AppFixture app;
    Ui::Tfrm_Main *ui = app.ui();
    QCOMPARE(ui->cbb_Open_ComName->currentText(), QStringLiteral("COM1"));
    QCOMPARE(ui->cbb_Open_BaudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(ui->cbb_Open_Parity->currentText(), QStringLiteral("NONE"));
    QCOMPARE(ui->cbb_Open_Byte->currentText(), QStringLiteral("8"));
    QCOMPARE(ui->cbb_Open_Stop->currentText(), QStringLiteral("1"));
    QCOMPARE(ui->cbb_Com_BaudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(ui->cbb_Com_Byte->currentText(), QStringLiteral("8"));
    QVERIFY(ui->chk_NetPort1->isChecked() && !ui->chk_NetPort4->isChecked());
    QCOMPARE(ui->cbb_APN->currentIndex(), 0);
    // With no Lang key to go by, the language follows the system's locale.
    QCOMPARE(LangList->IsChinese, IsChineseLocale());
    QVERIFY(app.main()->close());
    const QByteArray file = app.read("program.ini");
    QStringList keys;
    // Cuts at the first '=' only: "CIPMUX=AT + CIPMUX = 0" gives CIPMUX, although the value has an
    // '=' of its own. Section lines have none and drop out.
    for (const QByteArray &line : file.split('\n'))
        if (line.contains('='))
            keys << QString::fromUtf8(line.left(line.indexOf('=')));
    QCOMPARE(keys, kKeyOrder);
    QVERIFY(file.contains("\r\nCIPMUX=AT + CIPMUX = 0\r\nCIPMODE=AT + CIPMODE = 1\r\n"));
    QVERIFY(file.contains("[DTU]\r\nAPN Index=0\r\nAPN Str=CMNET\r\nenable1=1\r\n"));
    // Every list at its factory item: 115200, no parity, 8 data bits, 1 stop bit.
    IniFile ini;
    ini.parse(file);
    for (const char *section : {"Com", "DTU"}) {
        // The file holds positions in the lists, not the texts shown: 10 stands for 115200 and 1
        // for 8 data bits, so reordering a list changes what existing files mean. The fallback "-"
        // equals no expected value, which makes a missing key fail.
        QCOMPARE(ini.readString(section, "BaudRate", "-"), QStringLiteral("10"));
        QCOMPARE(ini.readString(section, "Parity", "-"), QStringLiteral("0"));
        QCOMPARE(ini.readString(section, "Byte", "-"), QStringLiteral("1"));
        QCOMPARE(ini.readString(section, "Stop", "-"), QStringLiteral("0"));
    }
    QCOMPARE(ini.readString("Com", "ComName", "-"), QStringLiteral("0"));
    // Other users of the machine may not read the file: it can hold an APN with its user and
    // secret, as in otherApnAndBadIndex.
    QCOMPARE(QFile(app.path("program.ini")).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
}

void TstSettings::language_data()
{
    // The value goes into the file as text, so the last row shows that a number written as 0x1
    // counts as 1.
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("fileMenu");
    QTest::newRow("0 English") << QByteArray("0") << "File(&F)";
    QTest::newRow("1 Chinese") << QByteArray("1") << "文件(&F)";
    QTest::newRow("hex 0x1") << QByteArray("0x1") << "文件(&F)";
}

void TstSettings::language()
{
    QFETCH(QByteArray, lang);
    QFETCH(QString, fileMenu);
    AppFixture app({{"program.ini", "[Sys]\r\nLang=" + lang + "\r\n"}});
    QCOMPARE(app.ui()->N1->title(), fileMenu);
    app.ui()->N3->trigger();   // the switch is stored at close
    QVERIFY(app.main()->close());
    IniFile ini(app.path("program.ini"));
    ini.load();
    // N3 toggles, so the stored value is the opposite of the one loaded: the row that began with
    // "File" (Lang=0) must now read true, the two Chinese rows false.
    QCOMPARE(ini.readBool("Sys", "Lang", false), fileMenu.startsWith("File"));
}

void TstSettings::otherApnAndBadIndex()
{
    // Index 2 is the entry whose APN is typed by hand, so APN Str counts here; 99 lies past the
    // end of the bit-rate list. The lines end in a bare LF, which is read as well as CR LF.
    AppFixture app({{"program.ini", "[Com]\nBaudRate=99\n[DTU]\nAPN Index=2\nAPN Str=my.apn,user,secret\nProtocol2=1\n"}});
    Ui::Tfrm_Main *ui = app.ui();
    QCOMPARE(ui->cbb_APN->currentIndex(), 2);
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("my.apn,user,secret"));
    QVERIFY(ui->edt_APN_other->isEnabled());
    // An index out of range selects nothing; it does not fall back to 115200.
    QCOMPARE(ui->cbb_Open_BaudRate->currentIndex(), -1);
    QCOMPARE(ui->cbb_NetProtocol2->currentText(), QStringLiteral("UDP"));
    // An empty bit-rate list cannot open the port.
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(app.info(), QStringList{"  " + GetText("lang_Info_ComInuse")});
    QVERIFY(app.main()->close());
    IniFile ini(app.path("program.ini"));
    ini.load();
    // The empty choice is saved as -1. The fallback is 0, so a key left out would not pass for it.
    QCOMPARE(ini.readInteger("Com", "BaudRate", 0), -1);
    QCOMPARE(ini.readString("DTU", "APN Str", ""), QStringLiteral("my.apn,user,secret"));
}

void TstSettings::byteOrderMarkAndForeignLines()
{
    // Lines the window has no field for, mixed on purpose: bytes that are no UTF-8, a comment,
    // blanks around '=', CR LF beside bare LF. They must come back byte for byte.
    const QByteArray foreign = "[Custom]\r\nname=\xD6\xD0\xCE\xC4\r\n; note \xE9t\xE9\nloose = 1\n"
                               "[Ports]\r\nCOM9=/dev/null\r\n";
    AppFixture app({{"program.ini", "\xEF\xBB\xBF[Sys]\r\nLang=1\r\n" + foreign}});
    // The Chinese title proves Lang=1 was found, so the mark before [Sys] did not hide the first
    // section.
    QCOMPARE(app.ui()->N1->title(), QStringLiteral("文件(&F)"));
    app.ui()->N3->trigger();
    app.main()->show();
    QVERIFY(app.main()->close());
    const QByteArray saved = app.read("program.ini");
    // Lang changes where it stands, the foreign lines follow untouched, and sections the file
    // lacked are added after them.
    QVERIFY2(saved.startsWith("\xEF\xBB\xBF[Sys]\r\nLang=0\r\n" + foreign + "[Com]\r\nComName=0\r\n"), saved.constData());
    QCOMPARE(saved.count("[Sys]"), 1);
    // A later save reads the file anew and keeps it all.
    app.main()->show();
    QVERIFY(app.main()->close());
    QCOMPARE(app.read("program.ini"), saved);
}

// The folder lets no new file be made, the file itself may be written: the
// tool saves in place and closes. Run as a user without root rights, whom
// the folder's permissions bind.
void TstSettings::savesInPlaceWhereFolderIsReadOnly()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("bench");
    QVERIFY(QDir().mkpath(folder));
    const QString ini = folder + "/program.ini";
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n");
    f.close();
    // The probe runs from a place that user can reach.
    const QString probe = dir.filePath("app_probe");
    QVERIFY(QFile::copy(QStringLiteral(DTU_APP_PROBE), probe));
    QProcess p;
    const QFileDevice::Permissions rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // QTemporaryDir makes its folder for the owner alone; without these rights the other user
    // could not reach the probe or the file.
    QVERIFY(QFile::setPermissions(dir.path(), rx | QFileDevice::WriteOwner));
    QVERIFY(QFile::setPermissions(probe, rx));
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Root passes over permission bits, so the probe is run under user 65534. That user gets the
    // file, but the folder stays root's and gives it no right to write. Any other user simply
    // takes the write right on the folder from itself.
    if (geteuid() == 0) {
        QVERIFY(::chown(ini.toLocal8Bit().constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(folder, rx | QFileDevice::WriteOwner));   // root's, not the user's
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe, folder, "--devid", "IN-PLACE"});
    } else {
        QVERIFY(QFile::setPermissions(folder, rx));
        p.start(probe, {folder, "--devid", "IN-PLACE"});
    }
    QVERIFY(p.waitForFinished(30000));
    // Given back before the first comparison: a failing check returns at once, and the temporary
    // folder could not be emptied without it.
    QFile::setPermissions(folder, rx | QFileDevice::WriteOwner);
    // The whole output is compared, so an error box reported by the probe would fail here too.
    QCOMPARE(p.readAllStandardOutput(), QByteArray("info: [Note]: Com is in use or not existing, please close other software "
                                                   "which use this Com Port.\n"
                                                   "info: [Note]: There is no such port: /nonexistent\n"));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY(saved.contains("\r\nDevID=IN-PLACE\r\n"));
    QVERIFY(saved.contains("[Ports]\r\nCOM1=/nonexistent\r\n"));
    // No second file is left beside program.ini (hidden ones are not listed).
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"program.ini"});
}

void TstSettings::windowsFileLoadedAndKept()
{
    // CR LF, GBK text, blanks in key names, a section of its own.
    const QByteArray file = "[Sys]\r\nLang=1\r\n[DTU]\r\nAPN Index=1\r\nAPN Str=ignored\r\nIP2=\xB7\xFE\xCE\xF1\xC6\xF7.example\r\n"
                            "DevID=ID\xC9\xE8\xB1\xB8\r\n[Custom]\r\nkeep=this\r\n";
    AppFixture app({{"program.ini", file}});
    Ui::Tfrm_Main *ui = app.ui();
    // Index 1 is a fixed entry: its own text wins over the stored "ignored", the field is locked,
    // and the save below writes UNINET to APN Str.
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("UNINET"));
    QVERIFY(!ui->edt_APN_other->isEnabled());
    // Bytes that are no UTF-8 stay the bytes they are (shown as stand-ins).
    QCOMPARE(ui->edt_IP2->text(), deviceText("\xB7\xFE\xCE\xF1\xC6\xF7.example"));
    QCOMPARE(ui->edt_DevID->text(), deviceText("ID\xC9\xE8\xB1\xB8"));
    QVERIFY(app.main()->close());
    const QByteArray saved = app.read("program.ini");
    QVERIFY(saved.contains("\r\nIP2=\xB7\xFE\xCE\xF1\xC6\xF7.example\r\n"));
    QVERIFY(saved.contains("\r\nDevID=ID\xC9\xE8\xB1\xB8\r\n"));
    IniFile ini(app.path("program.ini"));
    ini.load();
    QCOMPARE(ini.readString("DTU", "APN Str", ""), QStringLiteral("UNINET"));
    QCOMPARE(ini.readString("Custom", "keep", ""), QStringLiteral("this"));
}

// A host that is no UTF-8, kept in program.ini over two runs of the window
// and a change elsewhere: the device receives the bytes the file holds.
void TstSettings::deviceBytesSurviveRestarts()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path(), false, "[DTU]\r\nIP1=caf\xE9s.example\r\n")}});
    // Each pass saves, destroys the window and loads the file again, so the host goes through two
    // full round trips before a third window sends it.
    for (int run = 0; run < 2; ++run) {
        app.ui()->edt_WaitLen->setText(QString::number(300 + run));   // something else changes
        QVERIFY(app.main()->close());
        destroyWindows(app.w);
        QVERIFY(app.read("program.ini").contains("\r\nIP1=caf\xE9s.example\r\n"));
        app.start();
    }
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QByteArray got;
    // Plays the device: when the bytes so far end in a line end, it answers OK so that the next
    // command comes. The limit of 100 rounds turns a silent window into a failed check instead of
    // a hang.
    for (int i = 0; i < 100 && !got.contains("CIPSCONT=1"); ++i) {
        got += pty.receive(100);
        if (got.endsWith("\r\n"))
            pty.send("\r\nOK\r\n");
    }
    // The host goes out with the single byte E9, not the pair C3 A9 that UTF-8 would make of the
    // letter.
    QVERIFY2(got.contains("AT+CIPSCONT=1,\"TCP\",\"caf\xE9s.example\", 2317,1\r\n"), got.constData());
}

void TstSettings::editedCipMuxIsSent()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path(), false, "[DTU]\r\nCIPMUX=AT+CIPMUX=1\r\n")}});
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QByteArray sent;
    // Five commands are answered; the sixth is left open. Each step overwrites what was sent
    // before, so the sixth command alone is compared below.
    for (int step = 1; step <= 6; ++step) {
        sent = pty.receive(500, 1);
        sent += pty.receive(60);
        if (step < 6)
            pty.send("\r\nOK\r\n");
    }
    QCOMPARE(sent, QByteArray("AT+CIPMUX=1\r\n"));
    // The write is still waiting for its reply: closing asks first.
    BoxCatcher boxes;
    // Yes lets the window close in the middle of the unit; the settings are saved all the same.
    boxes.answer = QMessageBox::Yes;
    QVERIFY(app.main()->close());
    QCOMPARE(boxes.boxes, QStringList{"QuestionBox: " + GetText("lang_Ask_CloseDuringUnit")});
    QVERIFY(app.read("program.ini").contains("\r\nCIPMUX=AT+CIPMUX=1\r\n"));
}

// A program.ini the user may write but not read: the window has nothing to
// lay its keys over, so it writes nothing and says so, and the file, counter
// and all, stays as it was. Run as a user without root rights.
void TstSettings::unreadableFileIsNotWrittenOver()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("program.ini");
    const QByteArray kept = "[Sys]\r\nLang=0\r\n[Bench]\r\nNextNumber=500\r\n[Ports]\r\nCOM1=/nonexistent\r\n";
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kept);
    f.close();
    const QString probe = dir.filePath("app_probe");
    QVERIFY(QFile::copy(QStringLiteral(DTU_APP_PROBE), probe));
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));   // a new file may be made
    QVERIFY(QFile::setPermissions(probe, QFileDevice::Permissions(0x5555)));
    // Writing is allowed and reading is not, so a tool that took the unreadable file for an empty
    // one could put its defaults over NextNumber=500 and the port mapping.
    QVERIFY(QFile::setPermissions(ini, QFileDevice::WriteOwner));
    QProcess p;
    if (geteuid() == 0) {
        QVERIFY(::chown(ini.toLocal8Bit().constData(), 65534, 65534) == 0);
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe, dir.path(), "--devid", "OVER"});
    } else {
        p.start(probe, {dir.path(), "--devid", "OVER"});
    }
    QVERIFY(p.waitForFinished(30000));
    // Only once the probe has ended may the file be made readable again, for the comparison.
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kept);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.contains("box: ErrorBox: Unable to write to " + ini.toLocal8Bit() + ".\n"), out.constData());
    QCOMPARE(p.exitCode(), 1);   // the window stayed open
}

void TstSettings::failedSaveKeepsWindowOpen()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n"}});
    // A directory standing where the file must go makes every write fail.
    QFile::remove(app.path("program.ini"));
    // Done after the window has loaded its settings, so only the save meets the obstacle. The
    // child keeps the directory from being removed as an empty one.
    QVERIFY(QDir().mkpath(app.path("program.ini/blocker")));
    app.main()->show();
    BoxCatcher boxes;
    const QStringList shown{"ErrorBox: Unable to write to " + app.path("program.ini") + ".",
                            "QuestionBox: The settings cannot be saved. Exit anyway?"};
    // No answer is set in the catcher, and the question then counts as declined: the close is
    // refused.
    QVERIFY(!app.main()->close());
    QCOMPARE(boxes.boxes, shown);
    QVERIFY(app.main()->isVisible());
    // LangList is gone once the window has really ended, as checked further down; here it must
    // still exist, as the open window goes on using it.
    QVERIFY(LangList);
    // From the menu: the same, silently.
    app.ui()->N_Exit->trigger();
    QVERIFY(app.main()->isVisible());
    QCOMPARE(boxes.boxes, shown);
    QVERIFY(QFileInfo(app.path("program.ini")).isDir());
    // Once the way is clear, the next close saves and ends.
    QVERIFY(QDir(app.path("program.ini")).removeRecursively());
    app.ui()->N_Exit->trigger();
    QVERIFY(!app.main()->isVisible());
    QVERIFY(!LangList);
    // The old file was deleted, so this text comes wholly from the window's own settings.
    QVERIFY(app.read("program.ini").startsWith("[Sys]\r\nLang=0\r\n[Com]\r\n"));
}

void TstSettings::leaveWithoutSaving()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n"}});
    QFile::remove(app.path("program.ini"));
    QVERIFY(QDir().mkpath(app.path("program.ini/blocker")));
    app.main()->show();
    BoxCatcher boxes;
    // The same obstacle as in failedSaveKeepsWindowOpen, but "Exit anyway?" gets a Yes: after the
    // error box and the question the window ends with nothing saved.
    boxes.answer = QMessageBox::Yes;
    QVERIFY(app.main()->close());
    QCOMPARE(boxes.boxes.size(), 2);
    QVERIFY(!app.main()->isVisible());
    QVERIFY(!LangList);
}

// Others write program.ini while the window is open (the station its port
// choice, a port mapping, the counter, another window a key): closing the
// window keeps all of it and writes what the window changed.
void TstSettings::changesBehindTheWindowAreKept()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n[DTU]\r\nDevID=A\r\nIP1=one.example\r\n[Ports]\r\nCOM1=/dev/null\r\n"}});
    app.ui()->edt_DevID->setText("B");
    QString why;
    QVERIFY(editIniFile(app.path("program.ini"), [](IniFile &ini) {
        ini.writeString("Station", "Ports", "COM3,COM4");
        ini.writeString("Ports", "COM2", "/dev/ttyUSB7");
        ini.writeString("Bench", "NextNumber", "7");
        // The window still shows one.example for this key, but nobody edited it there. At close
        // the file's other.example must stay while DevID, edited in the window, becomes B; writing
        // every field back would undo this change.
        ini.writeString("DTU", "IP1", "other.example");
    }, &why));
    QVERIFY(app.main()->close());
    IniFile ini(app.path("program.ini"));
    ini.load();
    QCOMPARE(ini.readString("DTU", "DevID", ""), QStringLiteral("B"));
    QCOMPARE(ini.readString("Station", "Ports", ""), QStringLiteral("COM3,COM4"));
    QCOMPARE(ini.readString("Ports", "COM1", ""), QStringLiteral("/dev/null"));
    QCOMPARE(ini.readString("Ports", "COM2", ""), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(ini.readString("Bench", "NextNumber", ""), QStringLiteral("7"));
    QCOMPARE(ini.readString("DTU", "IP1", ""), QStringLiteral("other.example"));
}

// The tests use real widgets, so they need the QApplication this macro sets up; the guiless
// variant would not do.
QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
