/*
 * Drives the main window with mouse clicks and key presses and checks what the settings panel then
 * shows, stores or sends. Each test builds its own AppFixture, in some cases from a program.ini or
 * lang.txt given as text, and reaches the widgets through app.ui(). Where a test works with an
 * open serial port, a PtyPair plays the device and is created before the fixture, because its path
 * goes into the ini file. A BoxCatcher or ModalWatcher likewise has to exist before the click that
 * opens a box.
 */
#include "AppFixture.h"
#include "PtyPair.h"
#include "Tfrm_APN.h"
#include "ui_Tfrm_APN.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

class TstPanel : public QObject
{
    Q_OBJECT
private slots:
    void designValues();
    void apnChoice();
    void apnFieldClick();
    void restoreDefaultsWhileOtherApn();
    void restoreDefaultsWhileHexTicked();
    void deviceLineListsReopenPcPort();
    void hintFollowsLanguageAtClick();
    void hexViews();
};

// The user picks an item of a list with the keyboard (a real choice, not code).
static void choose(QComboBox *box, int index)
{
    box->setFocus();
    // One key press moves one row and counts as a choice each time, so going from 0 to 2 also
    // chooses 1 on the way. The index has to be one the list holds: at either end the keys move
    // nothing and the loop would not finish.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

static QColor base(QLineEdit *e)
{
    return e->palette().color(QPalette::Base);
}

void TstPanel::designValues()
{
    AppFixture app;
    Ui::Tfrm_Main *ui = app.ui();
    QCOMPARE(ui->PageControl1->currentWidget()->objectName(), QStringLiteral("ts_Net_4"));
    QCOMPARE(ui->edt_IP3->text(), DefaultServerHost());
    QVERIFY(DefaultServerHost().endsWith(".example.net"));
    QVERIFY(ui->chk_NetPort1->isChecked());
    QVERIFY(!ui->chk_NetPort2->isChecked());
    QCOMPARE(ui->edt_Port2->text(), QStringLiteral("2317"));
    QCOMPARE(ui->cbb_Com_Byte->currentText(), QStringLiteral("8"));   // the settings default replaces the design "7"
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("CMNET"));
    QVERIFY(!ui->edt_APN_other->isEnabled());
    QCOMPARE(ui->cbb_WorkMode->count(), 4);
    QCOMPARE(ui->cbb_WorkMode->itemText(3), QStringLiteral("Httpd Client"));
    const char *hints[] = {"lbl_Hint_APN", "lbl_Hint_ComBaudRate", "lbl_Hint_ComParam", "lbl_Hint_DevID", "lbl_Hint_HbF",
                           "lbl_Hint_HbT", "lbl_Hint_WaitLen", "lbl_Hint_WaitTime", "lbl1", "Label1", "Label4", "Label3"};
    // Paired with hints by position: lbl1 is entry 8 and carries 12. A label without the property
    // would read as 0, which matches none of these.
    const int tags[] = {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(app.main()->findChild<QLabel *>(QLatin1String(hints[i]))->property("tag").toInt(), tags[i]);
}

void TstPanel::apnChoice()
{
    AppFixture app;
    Ui::Tfrm_Main *ui = app.ui();
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const QColor window = QApplication::palette().color(QPalette::Base);
    QCOMPARE(base(ui->edt_APN_other), buttonFace);
    BoxCatcher dialogs(true);   // closes the APN dialog without accepting
    choose(ui->cbb_APN, 2);
    QTRY_COMPARE(dialogs.boxes, QStringList{"Dialog: Tfrm_APN"});
    QCOMPARE(ui->edt_APN_other->text(), QString());
    QVERIFY(ui->edt_APN_other->isEnabled());
    QCOMPARE(base(ui->edt_APN_other), window);
    choose(ui->cbb_APN, 0);
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("CMNET"));
    QVERIFY(!ui->edt_APN_other->isEnabled());
    QCOMPARE(base(ui->edt_APN_other), buttonFace);
    choose(ui->cbb_APN, 1);
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("UNINET"));
    // Setting the index from code runs nothing.
    ui->cbb_APN->setCurrentIndex(0);
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("UNINET"));
}

void TstPanel::apnFieldClick()
{
    AppFixture app;
    Ui::Tfrm_Main *ui = app.ui();
    app.main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.main()));
    {
        // The block ends this catcher before the next part: it closes the APN dialog unaccepted,
        // which would compete with the watcher that fills it in.
        BoxCatcher dialogs(true);
        QTest::mouseClick(ui->edt_APN_other, Qt::LeftButton);   // greyed: nothing
        QTest::qWait(50);
        QCOMPARE(dialogs.boxes, QStringList());
    }
    // Accept the dialog with an APN, account and password.
    ModalWatcher accept([&](QWidget *w) {
        if (auto *d = qobject_cast<Tfrm_APN *>(w)) {
            // The three entries end up in one field, joined by commas, and the blank inside the
            // APN is dropped: "my apn" becomes myapn.
            d->ui->lbledt_APN->setText("my apn");
            d->ui->lbledt_account->setText("user");
            d->ui->lbledt_password->setText("pw");
            QTest::mouseClick(d->ui->btn_APN, Qt::LeftButton);
        }
    });
    // A disabled field takes no click, as the first part shows. Setting another APN frees it, so
    // the next click can open the dialog, whose result then replaces "old".
    app.main()->panel().SetApnOther("old");
    QTest::mouseClick(ui->edt_APN_other, Qt::LeftButton);
    QTRY_COMPARE(ui->edt_APN_other->text(), QStringLiteral("myapn,user,pw"));
}

void TstPanel::restoreDefaultsWhileOtherApn()
{
    // The stored values differ from the defaults, so the checks below see a real change, such as
    // Port3 going from 9 to 2317 and the baud index from 3 to 10.
    AppFixture app({{"program.ini", "[Sys]\nLang=0\n[DTU]\nAPN Index=2\nAPN Str=x,y,z\nDevID=ABC\nPort3=9\nenable2=1\nBaudRate=3\n"}});
    Ui::Tfrm_Main *ui = app.ui();
    app.main()->comm().CloseComm();
    app.main()->lbl_ClearClick();   // whatever COM1 did at start
    QCOMPARE(ui->cbb_APN->currentIndex(), 2);
    QTest::mouseClick(ui->btn_Default, Qt::LeftButton);
    QCOMPARE(ui->cbb_APN->currentIndex(), 0);
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("CMNET"));
    // Choosing index 0 by hand greys the field, as apnChoice shows; restoring the defaults reaches
    // the same index without doing so.
    QVERIFY(ui->edt_APN_other->isEnabled());   // keeps its free state
    QCOMPARE(base(ui->edt_APN_other), QApplication::palette().color(QPalette::Base));
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("LOGIN:1001"));
    QCOMPARE(ui->edt_Port3->text(), QStringLiteral("2317"));
    QVERIFY(!ui->chk_NetPort2->isChecked());
    QCOMPARE(ui->cbb_Com_BaudRate->currentIndex(), 10);
    // Then write-all starts: the closed port is reported, the values stay.
    QCOMPARE(app.info(), QStringList{"  " + GetText("lang_Info_ComIsOpen")});
    QVERIFY(app.main()->protocol().WriteInProgress());
}

void TstPanel::restoreDefaultsWhileHexTicked()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path())}});
    Ui::Tfrm_Main *ui = app.ui();
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    QTest::mouseClick(ui->chk_HeartbeatFormat, Qt::LeftButton);
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("4C4F47494E3A31303031"));
    // The action restores plain texts but leaves both boxes ticked, so from here on the tick and
    // the text disagree.
    app.ui()->N11->trigger();
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("LOGIN:1001"));
    QCOMPARE(ui->edt_HeartbeatFormat->text(), QStringLiteral("LOG"));
    QVERIFY(ui->chk_DevID->isChecked() && ui->chk_HeartbeatFormat->isChecked());
    // The write-all sequence sends both texts as they stand.
    QCOMPARE(pty.receive(300), QByteArray("AT+CSTT=\"CMNET\"\r\n"));
    pty.send("\r\nOK\r\n");
    QCOMPARE(pty.receive(300), QByteArray("AT+CIPCFG=1,50,0,10,200,1800\r\n"));
    pty.send("\r\nOK\r\n");
    QCOMPARE(pty.receive(300), QByteArray("AT+CIPPACK=0,\"LOG\"\r\n"));
    pty.send("\r\nOK\r\n");
    QCOMPARE(pty.receive(300), QByteArray("AT+CIPPACK=1,\"LOGIN:1001\",\"0\"\r\n"));
}

void TstPanel::deviceLineListsReopenPcPort()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path())}});
    Ui::Tfrm_Main *ui = app.ui();
    // The port is open at the top of each round: from the start in the first one, from the
    // previous choice in the others. The click therefore closes it, and the choice in the list has
    // to open it again.
    for (QComboBox *box : {ui->cbb_Com_Parity, ui->cbb_Com_Byte, ui->cbb_Com_Stop}) {
        QTest::mouseClick(ui->btn_Com, Qt::LeftButton);
        QVERIFY(!app.main()->comm().PortIsOpen());
        // The target has to differ from the current index, since choose() presses no key
        // otherwise: 0 goes to 1, anything else goes to 0.
        choose(box, box->currentIndex() == 0 ? 1 : 0);
        QVERIFY2(app.main()->comm().PortIsOpen(), qPrintable(box->objectName()));
        // The PC port keeps its own settings.
        QCOMPARE(app.main()->comm().link().stopBits(), QSerialPort::OneStop);
    }
    // The speed list behaves differently from the three above: choosing from it leaves the closed
    // port closed and logs nothing.
    QTest::mouseClick(ui->btn_Com, Qt::LeftButton);
    choose(ui->cbb_Com_BaudRate, 5);
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(app.info(), QStringList());
}

void TstPanel::hintFollowsLanguageAtClick()
{
    // A lang.txt line holds a key, the Chinese text and the English text, parted by bars. This one
    // replaces a single hint; the other hints checked below are not in the file.
    AppFixture app({{"program.ini", "[Sys]\nLang=1\n"}, {"lang.txt", "lang_Hint_ResetTime|重启提示|Restart hint\n"}});
    app.main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.main()));
    BoxCatcher boxes;
    QTest::mouseClick(app.main()->findChild<QLabel *>("lbl_Hint_APN"), Qt::LeftButton);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    app.ui()->N3->trigger();   // to English
    QTest::mouseClick(app.main()->findChild<QLabel *>("lbl_Hint_APN"), Qt::LeftButton);
    QTest::mouseClick(app.main()->findChild<QLabel *>("lbl1"), Qt::LeftButton);
    QTest::mouseClick(app.main()->findChild<QLabel *>("Label3"), Qt::LeftButton);
    QTRY_COMPARE(boxes.boxes.size(), 4);
    QCOMPARE(boxes.boxes.mid(0, 3), (QStringList{"PlainMessageBox: 设置设备的APN账号。", "PlainMessageBox: Config APN Name.",
                                                 "PlainMessageBox: Restart hint"}));
    QVERIFY(boxes.boxes.at(3).startsWith("PlainMessageBox: Device workmode:\r\n   Transmission mode"));
}

void TstPanel::hexViews()
{
    AppFixture app;
    Ui::Tfrm_Main *ui = app.ui();
    BoxCatcher boxes;
    // Each of the two Chinese characters is three UTF-8 bytes, E8AEBE and E5A487; then 2C, 22, 78
    // and 22 follow for the comma, the quotes and the x.
    ui->edt_HeartbeatFormat->setText("设备,\"x\"");
    QTest::mouseClick(ui->chk_HeartbeatFormat, Qt::LeftButton);
    QCOMPARE(ui->edt_HeartbeatFormat->text(), QStringLiteral("E8AEBEE5A4872C227822"));
    QTest::mouseClick(ui->chk_HeartbeatFormat, Qt::LeftButton);
    QCOMPARE(ui->edt_HeartbeatFormat->text(), QStringLiteral("设备,\"x\""));
    // Bytes that a plain view cannot hold (a zero byte, binary data, GBK
    // text) keep the HEX view, and the information area says why.
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    // A refused untick leaves the box ticked, so each round starts from the HEX view. 410042 has a
    // zero byte in the middle, FF cannot occur in UTF-8, and the lower-case entry also shows that
    // the text comes back letter for letter.
    for (const QString hex : {"410042", "FF41AA55", "c9e8b1b8"}) {
        ui->edt_DevID->setText(hex);
        app.main()->lbl_ClearClick();
        QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
        QVERIFY2(ui->chk_DevID->isChecked(), qPrintable(hex));
        QCOMPARE(ui->edt_DevID->text(), hex);
        QCOMPARE(app.info(), QStringList{"  [Note]: Kept in HEX, the bytes are not plain text: Device ID"});
    }
    // A HEX text of any length is held whole.
    const QString longHex = QStringLiteral("41").repeated(20000);
    // 40000 characters exceed the 32767 a QLineEdit takes by default and would be cut without a
    // higher limit.
    ui->edt_DevID->setText(longHex);
    QCOMPARE(ui->edt_DevID->text(), longHex);
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    QCOMPARE(ui->edt_DevID->text(), QString(20000, QLatin1Char('A')));
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    QCOMPARE(ui->edt_DevID->text(), longHex);
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    // A failed decoding: the error box, the text stays, the box stays cleared;
    // the next tick encodes that text once more.
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    // G is no hex digit, so this text cannot be turned into bytes at all, unlike the entries
    // above, which decode but cannot be shown. Here the tick goes, there it stays.
    ui->edt_DevID->setText("4G");
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    // The catcher has listened since the start of the test, so a single entry also shows that the
    // refused unticks raised no box.
    QTRY_COMPARE(boxes.boxes, QStringList{"ErrorBox: '$4G' is not a valid integer value."});
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("4G"));
    QVERIFY(!ui->chk_DevID->isChecked());
    QTest::mouseClick(ui->chk_DevID, Qt::LeftButton);
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("3447"));
}

QTEST_MAIN(TstPanel)
#include "tst_panel.moc"
