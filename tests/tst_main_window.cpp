/*
 * Starts the main window in a test fixture, drives it with real widget events and compares the
 * captions, focus, field text, information lines and modal boxes that result. A window test builds
 * its own AppFixture, passing file contents by name when the start state matters, then acts
 * through app.main() and app.ui() and reads the log through app.info(). PtyPair supplies a port
 * path that can be opened. BoxCatcher or ModalWatcher must exist before the click that opens a
 * box. Two table-driven tests call edt_WaitTimeKeyPress and errorBoxText directly, without a
 * window.
 */
#include "AppFixture.h"
#include <QAbstractButton>
#include <QFileDialog>
#include "Dialogs.h"
#include "KeyFilter.h"
#include "PtyPair.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

// The bare text: the information area puts two blanks before an entry, so comparisons prepend
// them.
static const QString kComInuse =
    QStringLiteral("[Note]: Com is in use or not existing, please close other software which use this Com Port.");

// Has no data members, so tests share nothing through this object. Q_OBJECT in a .cpp file is why
// the .moc include must end the file.
class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared. A slot whose name ends in _data is not a
    // test itself: it supplies the rows for the slot of the same name.
    void startWithNothingBeside();
    void startOpensMappedPort();
    void openCloseToggle();
    void langFileRenamingOpenKeepsDesignCaption();
    void keyFilter_data();
    void keyFilter();
    void typedIntoPortField();
    void keysThatTypeNothing();
    void inputMethodAndPaste();
    void tabFollowsFocusOrder();
    void wheelNeedsFocus();
    void dispatchByTag();
    void errorBoxFullStop_data();
    void errorBoxFullStop();
    void buttonFailureShowsErrorBox();
    void infoAreaAndClear();
    void helpMenu();
    void helpBoxKeepsLinesWhole();
    void boxesCentredAndWhole();
    void qtTextsFollowTheLanguage();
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
    // Searched as QObject rather than QWidget because names such as N13 and N_AT are triggered
    // like menu actions. The name doubles as the failure message, so a missing one is identified
    // at once.
    for (const char *n : names)
        QVERIFY2(m->findChild<QObject *>(QLatin1String(n)), n);
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m));
    QCOMPARE(m->centralWidget()->size(), QSize(718, 666));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(m->minimumSize(), m->maximumSize());
    QCOMPARE(m->windowTitle(), QStringLiteral("TAV-GPRS-DTU V1.7.8.0"));
    // boxesCentredAndWhole changes this same global and has to put it back.
    QCOMPARE(ApplicationTitle, m->windowTitle());
    QCOMPARE(app.ui()->cbb_Open_ComName->currentText(), QStringLiteral("COM1"));
    QCOMPARE(app.ui()->cbb_Open_BaudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(app.ui()->cbb_Open_Byte->currentText(), QStringLiteral("8"));
    // COM1 is whatever the system lists first: it opens and the information
    // area says which device that is, or the port-in-use line says it did not.
    const bool open = app.main()->comm().PortIsOpen();
    // Must come before the next check: a failed QVERIFY leaves the test, so first() is not called
    // on an empty list.
    QVERIFY(!app.info().isEmpty());
    QVERIFY2(open ? app.info().first().startsWith("  [Note]: COM1 = ") && app.info().size() == 1
                  : app.info().first() == "  " + kComInuse,
             qPrintable(app.info().join('|')));
    QCOMPARE(app.ui()->btn_Com->text(), open ? QStringLiteral("Close") : QStringLiteral("Open"));
    // The other three windows exist, created after the main window.
    QVERIFY(app.w.frm_About && app.w.frm_APN && app.w.frm_AT);
}

void TstMainWindow::startOpensMappedPort()
{
    PtyPair pty;
    // With true as the second argument the captions come out Chinese; openCloseToggle leaves it
    // out and sees Open and Close.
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
    // Start-up has already opened the port, so the first press closes it and the second opens it
    // again.
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(b->text(), QStringLiteral("Open"));
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
    QCOMPARE(b->text(), QStringLiteral("Close"));
    // A port another program holds: one line, button back on Open, pressing tries again.
    QTest::mouseClick(b, Qt::LeftButton);
    // The window must have let go of the port by now, or this open would fail instead of the
    // window's.
    QSerialPort holder(pty.path());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!app.main()->comm().PortIsOpen());
    // The refused press adds two entries, the fixed note and one naming the path.
    QCOMPARE(app.info(), (QStringList{"  " + kComInuse, "  [Note]: Another program holds the port: " + pty.path()}));
    QCOMPARE(b->text(), QStringLiteral("Open"));
    holder.close();
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
    // Still the two entries from the refused press: a successful open adds none.
    QCOMPARE(app.info().size(), 2);
}

void TstMainWindow::langFileRenamingOpenKeepsDesignCaption()
{
    PtyPair pty;
    // The second field of the row, 开启, is what the button shows in this run.
    AppFixture app({{"program.ini", iniWithPort(pty.path(), true)},
                    {"lang.txt", QByteArray("lang_Command_Open|开启|Open\r\n")}});
    // The design caption is no longer a known text: the start-up press closes.
    QVERIFY(!app.main()->comm().PortIsOpen());
    QCOMPARE(app.ui()->btn_Com->text(), QStringLiteral("开启"));
    QCOMPARE(app.info(), QStringList());
    // The caption now is the loaded text, so this press is recognised as a request to open.
    QTest::mouseClick(app.ui()->btn_Com, Qt::LeftButton);
    QVERIFY(app.main()->comm().PortIsOpen());
}

void TstMainWindow::keyFilter_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");
    // Wrapping the literal in QByteArray matters: looping over the bare literal would also visit
    // its terminating zero and add a row for it.
    for (char c : QByteArray("0123456789."))
        QTest::addRow("'%c'", c) << QChar(c) << true;
    QTest::newRow("backspace") << QChar(8) << true;
    // These rows are named by code, 13 for the carriage return and 9 for the tab, because the
    // characters themselves would be unreadable in a test name.
    for (char c : QByteArray("a- ,+\r\t"))
        QTest::addRow("code %d", int(c)) << QChar(c) << false;
    QTest::newRow("Chinese") << QChar(0x4E2D) << false;
}

void TstMainWindow::keyFilter()
{
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    // A refused key comes back as QChar(0), an accepted one unchanged.
    QCOMPARE(edt_WaitTimeKeyPress(key), passes ? key : QChar(0));
}

void TstMainWindow::typedIntoPortField()
{
    AppFixture app;
    for (const char *name : {"edt_Port1", "edt_Port4", "edtl_HeartbeatTime", "edt_WaitLen", "edt_WaitTime", "edt_RestartTime"}) {
        QLineEdit *e = app.main()->findChild<QLineEdit *>(QLatin1String(name));
        // Emptied first so that the comparisons see just what was typed.
        e->clear();
        QTest::keyClicks(e, "a- ");
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(e->text(), QString());
        QTest::keyClicks(e, "80.");
        QCOMPARE(e->text(), QStringLiteral("80."));
        // Backspace arrives as character 8, so it has to pass the filter; otherwise the field
        // would stay at "80.".
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("80"));
    }
    // Other fields are not filtered.
    QTest::keyClicks(app.ui()->edt_DevID, "x");
    QVERIFY(app.ui()->edt_DevID->text().endsWith('x'));
}

// A key press and release as the X11 platform delivers them.
static void key(QWidget *w, int k, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The text is given by hand because the control characters in it are what the filter has to
    // cope with. sendEvent delivers before it returns, so both events can live on the stack.
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &release);
}

// QApplication::focusWidget() reports a widget only while the window is active, so tests that
// depend on focus call this first.
static void showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void TstMainWindow::keysThatTypeNothing()
{
    AppFixture app;
    showActive(app.main());
    QLineEdit *e = app.ui()->edt_WaitTime;
    e->setFocus();
    e->setText("1234");
    e->setCursorPosition(1);
    // The cursor stands after the 1, so Delete removes the 2 and leaves 134. Its text, U+007F, is
    // no digit, yet the key must still work.
    key(e, Qt::Key_Delete, QString(QChar(0x7F)));
    QCOMPARE(e->text(), QStringLiteral("134"));
    key(e, Qt::Key_End, QString());
    QCOMPARE(e->cursorPosition(), 3);
    key(e, Qt::Key_Home, QString());
    key(e, Qt::Key_Right, QString());
    QCOMPARE(e->cursorPosition(), 1);
    // Control with a letter carries the letter's code minus 64: A is 65 and gives 1, X gives 0x18,
    // V gives 0x16. A filter that swallowed these would break select all, cut and paste.
    key(e, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
    QCOMPARE(e->selectedText(), QStringLiteral("134"));
    key(e, Qt::Key_X, QString(QChar(0x18)), Qt::ControlModifier);
    QCOMPARE(e->text(), QString());
    key(e, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    // The field was emptied by the cut, so 134 can only have come back through the clipboard.
    QCOMPARE(e->text(), QStringLiteral("134"));
    // Enter and Escape type nothing either.
    key(e, Qt::Key_Return, QStringLiteral("\r"));
    key(e, Qt::Key_Escape, QString(QChar(0x1B)));
    QCOMPARE(e->text(), QStringLiteral("134"));
    // Tab moves on, with text U+0009 as X11 sends it.
    key(e, Qt::Key_Tab, QStringLiteral("\t"));
    QCOMPARE(QApplication::focusWidget(), app.ui()->edt_RestartTime);
    QCOMPARE(e->text(), QStringLiteral("134"));
}

void TstMainWindow::inputMethodAndPaste()
{
    AppFixture app;
    QLineEdit *e = app.ui()->edt_Port1;
    e->clear();
    // An input method delivers a whole string in one event with no key presses, so filtering key
    // presses alone would miss it.
    auto commit = [e](const QString &text) {
        QInputMethodEvent im;
        im.setCommitString(text);
        QApplication::sendEvent(e, &im);
    };
    // QChar::isDigit accepts full-width digits, so the empty field expected below requires a
    // filter limited to the ASCII ones.
    commit(QStringLiteral("８０"));   // full-width digits
    commit(QStringLiteral("端口"));
    QCOMPARE(e->text(), QString());
    commit(QStringLiteral("80"));
    // Filtered character by character, not refused as a whole: 9, the point and 1 survive and
    // follow the 80, giving 809.1.
    commit(QStringLiteral("9中.1"));
    QCOMPARE(e->text(), QStringLiteral("809.1"));
    // Pasted text is not filtered.
    QApplication::clipboard()->setText(QStringLiteral("a-b"));
    e->paste();
    QCOMPARE(e->text(), QStringLiteral("809.1a-b"));
}

void TstMainWindow::tabFollowsFocusOrder()
{
    AppFixture app;
    showActive(app.main());
    // A plain text edit normally takes Tab as input. The final comparison with "log" shows that
    // Tab left this one without changing it.
    app.ui()->mmo_Info->setPlainText("log");
    app.ui()->cbb_Open_ComName->setFocus();
    QStringList visited;
    // There are 30 stops; the 31st round records the first widget again, which proves that the
    // order closes into a ring. The name is noted before Tab is sent, so the list begins with the
    // starting widget.
    for (int i = 0; i < 31; ++i) {
        QWidget *f = QApplication::focusWidget();
        visited << (f ? f->objectName() : QString());
        key(f, Qt::Key_Tab, QStringLiteral("\t"));
    }
    // The greyed APN field and the unchecked radio button take no focus; the
    // link page shown is page 4.
    QCOMPARE(visited, (QStringList{"cbb_Open_ComName", "btn_Com", "cbb_Open_BaudRate", "cbb_Open_Parity", "cbb_Open_Byte",
                                   "cbb_Open_Stop", "mmo_Info", "cbb_APN", "cbb_Com_BaudRate", "cbb_Com_Parity",
                                   "cbb_Com_Byte", "cbb_Com_Stop", "edt_DevID", "edt_HeartbeatFormat", "edtl_HeartbeatTime",
                                   "edt_WaitLen", "edt_WaitTime", "edt_RestartTime", "chk_DevID", "chk_HeartbeatFormat",
                                   "rb_edt_DevID_0", "cbb_WorkMode", "qt_tabwidget_tabbar", "chk_NetPort4", "edt_IP4",
                                   "cbb_NetProtocol4", "edt_Port4", "btn_Default", "btn_Read", "btn_SetAll",
                                   "cbb_Open_ComName"}));
    QCOMPARE(app.ui()->mmo_Info->toPlainText(), QStringLiteral("log"));
}

void TstMainWindow::wheelNeedsFocus()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path())}});
    showActive(app.main());
    // An APN text and index 2 are set beforehand so that the checks below can show the wheel
    // disturbed neither.
    app.main()->panel().SetApnOther("my.apn,user,pw");
    app.ui()->cbb_APN->setCurrentIndex(2);
    app.ui()->edt_DevID->setFocus();
    app.main()->lbl_ClearClick();
    // Sends one wheel notch, an angle delta of 120, turned towards the user. In a combo box that
    // accepts it, this selects the next entry.
    auto wheel = [](QWidget *w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent ev(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       false);
        QApplication::sendEvent(w, &ev);
    };
    for (QComboBox *c : {app.ui()->cbb_Open_BaudRate, app.ui()->cbb_APN, app.ui()->cbb_Com_Parity})
        wheel(c);
    // The test never sets this box or cbb_Com_Parity, so 10 and 0 are the indexes they have after
    // start-up.
    QCOMPARE(app.ui()->cbb_Open_BaudRate->currentIndex(), 10);
    QCOMPARE(app.ui()->cbb_APN->currentIndex(), 2);
    QCOMPARE(app.ui()->edt_APN_other->text(), QStringLiteral("my.apn,user,pw"));
    QCOMPARE(app.ui()->cbb_Com_Parity->currentIndex(), 0);
    // Receiving a wheel event must not pull the focus over either.
    QCOMPARE(app.ui()->edt_DevID, QApplication::focusWidget());
    // With the focus, the wheel chooses as the keyboard does.
    app.ui()->cbb_Com_Parity->setFocus();
    wheel(app.ui()->cbb_Com_Parity);
    QCOMPARE(app.ui()->cbb_Com_Parity->currentIndex(), 1);
}

void TstMainWindow::dispatchByTag()
{
    AppFixture app;   // port on COM1: whatever it is, sends are refused when closed
    app.main()->comm().CloseComm();
    app.ui()->lbl_Clear->setText("x");
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    QObject none;
    // A bare QObject with a tag property is enough to act as the sender. With the port closed, a
    // tag that led to a send would add the not-opened note, as btn_Read does below, so the empty
    // list after both loops shows that these tags were ignored.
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
    QCOMPARE(app.info(), QStringList{"  [Note]: Com is not Opened, Open Com first, Please!"});
    // The read counts as in progress although its send was refused.
    QVERIFY(app.main()->protocol().ReadInProgress());
    app.ui()->N5->trigger();
    QCOMPARE(app.info().size(), 2);
    QVERIFY(app.main()->protocol().WriteInProgress());
    // The write likewise stands at step 1 after a refused send, with no reply timeout running.
    QCOMPARE(app.main()->protocol().WriteStep(), 1);
    QVERIFY(!app.main()->comm().replyTimeoutActive());
    app.ui()->N_AT->trigger();
    QVERIFY(app.w.frm_AT->isVisible());
}

void TstMainWindow::errorBoxFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rows fit a single boundary on the last character's code. Blank 0x20, ! 0x21, ) 0x29 and
    // the full stop 0x2E get nothing added, while / 0x2F and the higher codes get a full stop. The
    // slash row pins that boundary, and empty text stays empty.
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
    // Retries while events are processed, because the box may appear after the click has returned.
    QTRY_COMPARE(boxes.boxes, QStringList{"ErrorBox: '$LO' is not a valid integer value."});
    QCOMPARE(app.ui()->edt_DevID->text(), QStringLiteral("LOG"));
    // The failed conversion keeps the text but does not put the tick back.
    QVERIFY(!app.ui()->chk_DevID->isChecked());
}

void TstMainWindow::infoAreaAndClear()
{
    AppFixture app;
    // Start-up may already have written about the port, so the area is emptied to give a known
    // beginning.
    QTest::mouseClick(app.ui()->lbl_Clear, Qt::LeftButton);
    QCOMPARE(app.info(), QStringList());
    app.main()->AddInfo("first");
    app.main()->AddInfo("[Send]:AT\r\n");
    app.main()->AddInfo("two\r\nlines");
    // The two blanks go before an entry, not before every line. The line break ending the second
    // entry leaves an empty line, and "lines" starts without blanks.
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
    // No program.ini is supplied here, so the expected text follows whichever language is active.
    QCOMPARE(lines.at(0), LangList->IsChinese ? QStringLiteral("1、修改IP：") : QStringLiteral("1.Change IP:"));
    app.ui()->N8->trigger();
    QCOMPARE(boxes.boxes.last(), QStringLiteral("Dialog: Tfrm_About"));
}

void TstMainWindow::helpBoxKeepsLinesWhole()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n"}});
    int widest = 0, room = 0;
    // Runs while trigger() below is blocked in the box's own event loop. The done(0) at its end
    // closes the box and lets trigger() return.
    ModalWatcher measure([&](QWidget *w) {
        // This is the object name Qt itself gives to the text label inside a QMessageBox.
        auto *label = w->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QTest::qWait(50);
        for (const QString &line : label->text().split(QStringLiteral("\r\n")))
            widest = qMax(widest, label->fontMetrics().horizontalAdvance(line));
        room = label->contentsRect().width();
        static_cast<QDialog *>(w)->done(0);
    });
    app.ui()->N13->trigger();
    // Guards the next check: had the watcher never run, both widths would be 0 and 0 >= 0 would
    // pass.
    QVERIFY(widest > 300);
    QVERIFY2(room >= widest, qPrintable(QStringLiteral("%1 < %2").arg(room).arg(widest)));
}

// Boxes and the About and APN windows open centred on the screen, wherever
// the main window is; a box fits on the screen (a line too long wraps) and is
// at least as wide as its title.
void TstMainWindow::boxesCentredAndWhole()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n"}});
    app.main()->show();
    // In the corner, so that a box centred on its parent instead of the screen would be noticed.
    app.main()->move(0, 0);
    struct Seen {
        QString name;
        QRect frame;
        int titleWidth = 0;
    };
    QList<Seen> seen;
    ModalWatcher measure([&](QWidget *w) {
        const QRect room = w->screen()->availableGeometry();
        // Placed once shown: give the box a moment to stand centred; it is closed whatever happens.
        for (int i = 0; i < 100 && (w->frameGeometry().center() - room.center()).manhattanLength() > 8; ++i)
            QTest::qWait(20);
        // Only recorded here and judged after all boxes are closed, so a bad position cannot leave
        // a box open and block the test.
        seen.append({w->objectName(), w->frameGeometry(),
                     QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(w->windowTitle())});
        static_cast<QDialog *>(w)->done(0);
    });
    app.ui()->N13->trigger();                                                       // SMS help
    QTest::mouseClick(app.main()->findChild<QLabel *>("lbl_Hint_HbT"), Qt::LeftButton);   // the longest hint
    QTest::mouseClick(app.main()->findChild<QLabel *>("lbl_Hint_APN"), Qt::LeftButton);   // a short one
    app.ui()->N8->trigger();                                                        // About
    // A short text under a long title.
    const QString title = ApplicationTitle;
    ApplicationTitle = title + QStringLiteral(" - a title as long as a customer's build may carry");
    showPlainMessage(app.main(), "OK?");
    // Restored before any check, since a failing one leaves the test at once and would pass the
    // long title on to later tests.
    ApplicationTitle = title;
    // Two help boxes from the menu, two hints and the short message: fewer entries would mean a
    // box that never opened and so was never measured.
    QCOMPARE(seen.size(), 5);
    const QRect room = app.main()->screen()->availableGeometry();
    for (const Seen &s : seen) {
        QVERIFY2((s.frame.center() - room.center()).manhattanLength() <= 8, qPrintable(s.name));
        QVERIFY2(room.contains(s.frame), qPrintable(s.name));
        // For example, a title 300 pixels wide needs a frame of at least 400.
        if (s.name != QLatin1String("Tfrm_About"))
            // The whole title beside a title bar's three buttons (about 100 pixels).
            QVERIFY2(s.frame.width() >= s.titleWidth + 100, qPrintable(s.name));
    }
}

// The buttons Qt draws itself speak the window's language, switched with it.
void TstMainWindow::qtTextsFollowTheLanguage()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=1\r\n"}});
    QStringList buttons;
    ModalWatcher look([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        // The ampersand marks the shortcut letter and is dropped before comparing. text() returns
        // a copy, so the button keeps its own.
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        // Closes either kind of box; the answer is not used.
        box->done(QMessageBox::No);
    });
    showPlainMessage(app.main(), "x");
    askYesNo(app.main(), "x");
    app.main()->SwitchLanguage();
    showPlainMessage(app.main(), "x");
    askYesNo(app.main(), "x");
    // Back to Chinese, which the file dialog's label is checked against below.
    app.main()->SwitchLanguage();
    // One button from the plain message and two from the question, first in Chinese, then the same
    // three after the switch.
    QCOMPARE(buttons, (QStringList{"确定", "是(Y)", "否(N)", "OK", "Yes", "No"}));
    QFileDialog d(app.main());
    // Makes Qt build the dialog from its own widgets; with a native dialog there might be no
    // fileNameLabel to find.
    d.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(d.findChild<QLabel *>("fileNameLabel")->text().remove(QLatin1Char('&')), QStringLiteral("文件名称(N)："));
}

// Supplies main() with a QApplication, which the widgets, clipboard and fonts used above need.
QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
