#include "AppFixture.h"
#include "Dialogs.h"
#include "KeyFilter.h"
#include "PtyPair.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"

#include <QComboBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startWithNothingBeside();
    void startOpensMappedPort();
    void openCloseToggle();
    void langFileRenamingOpenKeepsDesignCaption();
    void keyFilter_data();
    void keyFilter();
    void typedIntoPortField();
    void dispatchByTag();
    void errorBoxFullStop_data();
    void errorBoxFullStop();
    void buttonFailureShowsErrorBox();
    void infoAreaAndClear();
    void helpMenu();
};

void TstMainWindow::startWithNothingBeside()
{
    AppFixture app;
    Tfrm_Main *m = app.main();
    QCOMPARE(m->objectName(), QStringLiteral("Tfrm_Main"));
    const char *names[] = {"grp_OpenCom_Caption", "cbb_Open_ComName", "cbb_Open_BaudRate", "cbb_Open_Parity",
                           "cbb_Open_Byte", "cbb_Open_Stop", "btn_Com", "img_Open", "img_Close", "lbl_Info",
                           "lbl_Clear", "mmo_Info", "btn_Default", "btn_Read", "btn_SetAll", "grp_Param_Caption",
                           "mm1", "N1", "N11", "N2", "N5", "N_AT", "N_Exit", "N3", "N4", "N13", "N8", "N12", "N10"};
    for (const char *n : names)
        QVERIFY2(m->findChild<QObject *>(QLatin1String(n)), n);
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    QCOMPARE(m->centralWidget()->size(), QSize(718, 666));
    QCOMPARE(m->minimumSize(), m->maximumSize());
    QCOMPARE(m->windowTitle(), GetText("lang_System_Title") + " V1.7.8.0");
    QCOMPARE(ApplicationTitle, m->windowTitle());
    QCOMPARE(app.ui()->cbb_Open_ComName->currentText(), QStringLiteral("COM1"));
    QCOMPARE(app.ui()->cbb_Open_BaudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(app.ui()->cbb_Open_Byte->currentText(), QStringLiteral("8"));
    // COM1 is whatever the system lists first: it opens, or exactly one line says why not.
    if (app.main()->comm().PortIsOpen())
        QCOMPARE(app.info(), QStringList());
    else
        QCOMPARE(app.info(), QStringList{"  " + GetText("lang_Info_ComInuse")});
    QCOMPARE(app.ui()->btn_Com->text(),
             GetText(app.main()->comm().PortIsOpen() ? "lang_Command_Close" : "lang_Command_Open"));
    // The other three windows exist, created after the main window.
    QVERIFY(app.w.frm_About && app.w.frm_APN && app.w.frm_AT);
}

void TstMainWindow::startOpensMappedPort()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path(), true)}});
    QVERIFY(app.main()->comm().PortIsOpen());
    QCOMPARE(app.ui()->btn_Com->text(), QStringLiteral("关 闭"));
    QCOMPARE(app.info(), QStringList());
}

void TstMainWindow::openCloseToggle()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path())}});
    QPushButton *b = app.ui()->btn_Com;
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(b->text(), QStringLiteral("Open"));
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
    QCOMPARE(b->text(), QStringLiteral("Close"));
    // A port another program holds: one line, button back on Open, pressing tries again.
    app.ui()->cbb_Open_ComName->setCurrentIndex(1);
    app.ui()->cbb_Open_ComName->activated(1);
    if (!app.main()->comm().PortIsOpen()) {
        QCOMPARE(app.info().size(), 1);
        QCOMPARE(b->text(), QStringLiteral("Open"));
    }
}

void TstMainWindow::langFileRenamingOpenKeepsDesignCaption()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path(), true)},
                    {"lang.txt", QByteArray("lang_Command_Open|开启|Open\r\n")}});
    // The design caption is no longer a known text: the start-up press closes.
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(app.ui()->btn_Com->text(), QStringLiteral("开启"));
    QCOMPARE(app.info(), QStringList());
    QTest::mouseClick(app.ui()->btn_Com, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
}

void TstMainWindow::keyFilter_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");
    for (char c : QByteArray("0123456789."))
        QTest::addRow("'%c'", c) << QChar(c) << true;
    QTest::newRow("backspace") << QChar(8) << true;
    for (char c : QByteArray("a- ,+\r\t"))
        QTest::addRow("code %d", int(c)) << QChar(c) << false;
    QTest::newRow("Chinese") << QChar(0x4E2D) << false;
}

void TstMainWindow::keyFilter()
{
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    QCOMPARE(edt_WaitTimeKeyPress(key), passes ? key : QChar(0));
}

void TstMainWindow::typedIntoPortField()
{
    AppFixture app;
    for (const char *name : {"edt_Port1", "edt_Port4", "edtl_HeartbeatTime", "edt_WaitLen", "edt_WaitTime", "edt_RestartTime"}) {
        QLineEdit *e = app.main()->findChild<QLineEdit *>(QLatin1String(name));
        e->clear();
        QTest::keyClicks(e, "a- ");
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(e->text(), QString());
        QTest::keyClicks(e, "80.");
        QCOMPARE(e->text(), QStringLiteral("80."));
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("80"));
    }
    // Other fields are not filtered.
    QTest::keyClicks(app.ui()->edt_DevID, "x");
    QVERIFY(app.ui()->edt_DevID->text().endsWith('x'));
}

void TstMainWindow::dispatchByTag()
{
    AppFixture app;   // port on COM1: whatever it is, sends are refused when closed
    app.main()->comm().CloseComm();
    app.ui()->lbl_Clear->setText("x");
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    QObject none;
    for (int tag : {0, 4, 11, -1}) {
        none.setProperty("tag", tag);
        app.main()->btn_ReadClick(&none);
    }
    for (int tag : {0, 11}) {
        none.setProperty("tag", tag);
        app.main()->N2Click(&none);
    }
    QCOMPARE(app.info(), QStringList());
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QCOMPARE(app.info(), QStringList{"  " + GetText("lang_Info_ComIsOpen")});
    QVERIFY(app.main()->protocol().ReadInProgress());
    app.ui()->N5->trigger();
    QCOMPARE(app.info().size(), 2);
    QVERIFY(app.main()->protocol().WriteInProgress());
    QCOMPARE(app.main()->protocol().WriteStep(), 1);
    QVERIFY(!app.main()->comm().replyTimeoutActive());
    app.ui()->N_AT->trigger();
    QVERIFY(app.w.frm_AT->isVisible());
}

void TstMainWindow::errorBoxFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "abc" << "abc.";
    QTest::newRow("digit") << "a1" << "a1.";
    QTest::newRow("Chinese") << "错误" << "错误.";
    QTest::newRow("full stop") << "done." << "done.";
    QTest::newRow("bang") << "oops!" << "oops!";
    QTest::newRow("paren") << "(x)" << "(x)";
    QTest::newRow("blank") << "x " << "x ";
    QTest::newRow("slash") << "a/" << "a/.";
    QTest::newRow("empty") << "" << "";
}

void TstMainWindow::errorBoxFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(message), shown);
}

void TstMainWindow::buttonFailureShowsErrorBox()
{
    AppFixture app;
    BoxCatcher boxes;
    // A HEX view that cannot be decoded fails inside a user's click.
    app.ui()->chk_DevID->setChecked(true);
    app.ui()->edt_DevID->setText("LOG");
    QTest::mouseClick(app.ui()->chk_DevID, Qt::LeftButton);
    QTRY_COMPARE(boxes.boxes, QStringList{"ErrorBox: '$LO' is not a valid integer value."});
    QCOMPARE(app.ui()->edt_DevID->text(), QStringLiteral("LOG"));
    QVERIFY(!app.ui()->chk_DevID->isChecked());
}

void TstMainWindow::infoAreaAndClear()
{
    AppFixture app;
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    QCOMPARE(app.info(), QStringList());
    app.main()->AddInfo("first");
    app.main()->AddInfo("[Send]:AT\r\n");
    app.main()->AddInfo("two\r\nlines");
    QCOMPARE(app.info(), (QStringList{"  first", "  [Send]:AT", "", "  two", "lines"}));
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    app.main()->AddInfo("again");
    QCOMPARE(app.info(), QStringList{"  again"});
}

void TstMainWindow::helpMenu()
{
    AppFixture app;
    BoxCatcher boxes(true);
    app.ui()->N13->trigger();
    QCOMPARE(boxes.boxes.size(), 1);
    const QStringList lines = boxes.boxes.first().mid(QStringLiteral("PlainMessageBox: ").size()).split("\r\n");
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines.at(16), QString());
    QCOMPARE(lines.at(0), LangList->IsChinese ? QStringLiteral("1、修改IP：") : QStringLiteral("1.Change IP:"));
    app.ui()->N8->trigger();
    QCOMPARE(boxes.boxes.last(), QStringLiteral("Dialog: Tfrm_About"));
}

QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
