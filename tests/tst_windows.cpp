/*
 * Drives the main, About, APN and AT windows through Qt Test and compares what they show, send and
 * open with fixed expectations. An AppFixture, mostly one per test, supplies the application with
 * its own files such as program.ini, lang.txt or About.jpg. Helpers stand in for the outside
 * world: BoxCatcher records message boxes, ModalWatcher acts while a dialog blocks in exec(),
 * PtyPair plays the serial port and UrlSink the browser. These helpers must exist before the step
 * that needs them, because a modal box or an opened link cannot be caught afterwards. Two static
 * functions walk the widget trees, one to collect captions and one to measure them.
 */
#include "AppFixture.h"
#include "Dialogs.h"
#include "PtyPair.h"
#include "Tfrm_APN.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"
#include "Version.h"
#include "ui_Tfrm_APN.h"
#include "ui_Tfrm_AT.h"
#include "ui_Tfrm_About.h"

#include <QBuffer>
#include <memory>
#include <QDesktopServices>
#include <QImage>
#include <QMenuBar>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>

// Receives the addresses that would go to the browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices finds the handler by slot name, so "open" must stay an invokable slot with
    // this exact name and a QUrl argument. Both schemes need their own registration.
    UrlSink()
    {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    // The registration is global to the process and outlasts the test function unless it is
    // undone. Without this, links opened in a later test would still be directed to a sink that no
    // longer exists.
    ~UrlSink() override
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// itself but fills the table for the slot of the same name, which then runs once per row.
class TstWindows : public QObject
{
    Q_OBJECT
private slots:
    void apnDialog_data();
    void apnDialog();
    void apnDialogKeepsEntries();
    void apnDialogStartsAtFirstTabStop();
    void atConsoleCentred();
    void atConsoleSendsMemoAsIs();
    void otherWindowsAfterTheFirstDrawing();
    void aboutWindow();
    void aboutPicture();
    void links_data();
    void links();
    void menuLinksFollowLanguageAndLangFile();
    void languageRoundTrip();
    void captionsFit();
};

void TstWindows::apnDialog_data()
{
    // The typed texts stand in the order APN, account, password; apnDialog() reads them by index,
    // so a row needs three entries.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("refused");
    QTest::newRow("APN only") << QStringList{"CMNET", "", ""} << "CMNET" << false;
    // Blanks go from inside the text as well as from its ends: " CM NET " becomes "CMNET". The
    // account is then empty, so no comma follows.
    QTest::newRow("blanks removed") << QStringList{" CM NET ", " ", ""} << "CMNET" << false;
    QTest::newRow("all three") << QStringList{"apn", "us er", "p w"} << "apn,user,pw" << false;
    QTest::newRow("password without account dropped") << QStringList{"apn", "", "pw"} << "apn" << false;
    // The comma is neither refused nor escaped, so "apn", "a,b" and "pw" join to a field with four
    // parts.
    QTest::newRow("comma in account") << QStringList{"apn", "a,b", "pw"} << "apn,a,b,pw" << false;
    // "before" is the text the test puts into the panel first; finding it again shows that a
    // refused entry leaves the panel alone.
    QTest::newRow("empty refused") << QStringList{"", "u", "p"} << "before" << true;
    QTest::newRow("blanks only refused") << QStringList{"   ", "u", "p"} << "before" << true;
}

void TstWindows::apnDialog()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, field);
    QFETCH(bool, refused);
    AppFixture app;
    app.main()->panel().SetApnOther("before");
    Tfrm_APN *d = app.w.frm_APN;
    BoxCatcher boxes;
    // exec() does not return until the dialog ends, so the typing and the click have to happen in
    // this callback, set up beforehand. Other modal widgets, such as the refusal box, are passed
    // over by the comparison with d.
    ModalWatcher fill([&](QWidget *w) {
        if (w != d)
            return;
        d->ui->lbledt_APN->setText(typed.at(0));
        d->ui->lbledt_account->setText(typed.at(1));
        d->ui->lbledt_password->setText(typed.at(2));
        QTest::mouseClick(d->ui->btn_APN, Qt::LeftButton);
        // An accepted entry has closed the dialog by now. A refused one leaves it open, and
        // without reject() the exec() below would never return.
        if (d->isVisible())
            d->reject();
    });
    d->exec();
    QCOMPARE(app.ui()->edt_APN_other->text(), field);
    QCOMPARE(boxes.boxes, refused ? QStringList{"PlainMessageBox: APN account can not be empty!"} : QStringList());
    // The refusal belongs to the dialog.
    QCOMPARE(boxes.owners, refused ? QStringList{"Tfrm_APN"} : QStringList());
}

void TstWindows::apnDialogKeepsEntries()
{
    AppFixture app;
    Tfrm_APN *d = app.w.frm_APN;
    QCOMPARE(d->ui->lbledt_password->echoMode(), QLineEdit::Password);
    QCOMPARE(d->size(), QSize(270, 220));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    // Tab order: account, password, OK, APN.
    auto next = [](QWidget *w) {
        // The focus chain also holds labels and other widgets that Tab skips, so the walk goes on
        // until one accepts focus. It steps before it tests, and so never returns the starting
        // widget at once.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        return w;
    };
    QCOMPARE(next(d->ui->lbledt_account), d->ui->lbledt_password);
    QCOMPARE(next(d->ui->lbledt_password), d->ui->btn_APN);
    QCOMPARE(next(d->ui->btn_APN), d->ui->lbledt_APN);
    d->ui->lbledt_APN->setText("kept");
    d->close();
    // Neither closing the dialog nor a new APN in the panel may overwrite what was typed in the
    // dialog.
    app.main()->panel().SetApnOther("other");
    QCOMPARE(d->ui->lbledt_APN->text(), QStringLiteral("kept"));
}

void TstWindows::apnDialogStartsAtFirstTabStop()
{
    AppFixture app;
    Tfrm_APN *d = app.w.frm_APN;
    QWidget *focused = nullptr;
    ModalWatcher look([&](QWidget *w) {
        if (w != d)
            return;
        // focusWidget() of the dialog names its own focus child even when the window system has
        // not made the dialog active, unlike QApplication::focusWidget().
        focused = d->focusWidget();
        d->reject();
    });
    d->exec();
    QCOMPARE(focused, d->ui->lbledt_account);
}

void TstWindows::atConsoleCentred()
{
    AppFixture app;
    app.main()->show();
    app.ui()->N_AT->trigger();
    Tfrm_AT *at = app.w.frm_AT;
    QVERIFY(QTest::qWaitForWindowExposed(at));
    // The available geometry leaves out task bars and panels, so this middle can differ from that
    // of the whole screen.
    const QPoint middle = at->screen()->availableGeometry().center();
    // Within the window frame's few pixels, which are known only once shown.
    QVERIFY((at->frameGeometry().center() - middle).manhattanLength() <= 8);
    // Tab moves on to Send; it never becomes part of the command.
    at->activateWindow();
    // Keyboard focus counts for the application only in the active window, hence the activation
    // first. The last check retries because activation arrives asynchronously from the window
    // system.
    at->ui->mmo1->setFocus();
    QTest::keyClicks(at->ui->mmo1, "AT");
    QTest::keyClick(at->ui->mmo1, Qt::Key_Tab);
    QCOMPARE(at->ui->mmo1->toPlainText(), QStringLiteral("AT"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(at->ui->btn_Send));
}

// The About, APN and AT windows are made right after the main window's first
// drawing, or at once when one of them is needed before it, in the language
// of that moment.
void TstWindows::otherWindowsAfterTheFirstDrawing()
{
    AppFixture app({}, false);
    std::unique_ptr<Tfrm_Main> shown(createMainWindow());
    // Right after creation the three windows do not exist yet, so code that uses these pointers
    // must allow for null until the first drawing.
    QVERIFY(!shown->aboutWindow() && !shown->apnWindow() && !shown->atWindow());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QTRY_VERIFY(shown->aboutWindow() && shown->apnWindow() && shown->atWindow());
    QCOMPARE(shown->aboutWindow()->parentWidget(), shown.get());
    QCOMPARE(shown->atWindow()->ui->btn_Send->text(), GetText("lang_AT_Send"));
    // The first main window goes before the second is made, so the two never exist together.
    shown.reset();

    std::unique_ptr<Tfrm_Main> early(createMainWindow());
    // The text is taken before the switch. The AT window made afterwards must match the new
    // language, and the last comparison proves that the two texts differ, so a window in the old
    // language could not pass.
    const QString firstSend = GetText("lang_AT_Send");
    early->SwitchLanguage();
    early->ui->N_AT->trigger();
    QVERIFY(early->atWindow() && early->atWindow()->isVisible());
    QCOMPARE(early->atWindow()->ui->btn_Send->text(), GetText("lang_AT_Send"));
    QVERIFY(early->atWindow()->ui->btn_Send->text() != firstSend);
    early.reset();
    // The APN dialog through the panel's own path.
    BoxCatcher dialogs(true);
    // With true the catcher also records dialogs, as "Dialog: " and the object name. It has to be
    // in place before showApnDialog(), which would otherwise wait for a user.
    std::unique_ptr<Tfrm_Main> apn(createMainWindow());
    apn->showApnDialog();
    QVERIFY(apn->apnWindow());
    QCOMPARE(dialogs.boxes, QStringList{QStringLiteral("Dialog: ") + apn->apnWindow()->objectName()});
}

void TstWindows::atConsoleSendsMemoAsIs()
{
    // The port comes first because its path goes into program.ini. Being declared first, it is
    // also destroyed last, after the application that has it open.
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path())}});
    Tfrm_AT *at = app.w.frm_AT;
    app.ui()->N_AT->trigger();
    QTest::keyClicks(at->ui->mmo1, "AT");
    // Return puts a line break into the memo, and that break is what goes out as CR LF. The
    // console adds no line end of its own, as the bare "AT" further down shows.
    QTest::keyClick(at->ui->mmo1, Qt::Key_Return);
    QTest::mouseClick(at->ui->btn_Send, Qt::LeftButton);
    QCOMPARE(pty.receive(300, 4), QByteArray("AT\r\n"));
    QCOMPARE(app.info().first(), QStringLiteral("  [Send]:AT"));
    at->ui->mmo1->setPlainText("AT");
    QTest::mouseClick(at->ui->btn_Send, Qt::LeftButton);
    QCOMPARE(pty.receive(300), QByteArray("AT"));
    // Both line breaks become CR LF, so two commands leave in one click: 18 characters in the
    // memo, 20 bytes on the line.
    at->ui->mmo1->setPlainText("AT+CIPR?\nAT+ICF?\n");
    QTest::mouseClick(at->ui->btn_Send, Qt::LeftButton);
    QCOMPARE(pty.receive(300), QByteArray("AT+CIPR?\r\nAT+ICF?\r\n"));
    QCOMPARE(at->ui->mmo1->toPlainText(), QStringLiteral("AT+CIPR?\nAT+ICF?\n"));   // not cleared
    // The reply reaches the information area through the parser.
    pty.send("\r\nOK\r\n");
    QTRY_VERIFY(app.info().contains("  [Receive]:"));
    // The OK must also end the wait for a reply; otherwise a timeout would still be pending after
    // a command that was answered.
    QVERIFY(!app.main()->comm().replyTimeoutActive());
    // Port closed: the refusal, nothing written.
    QTest::mouseClick(app.ui()->btn_Com, Qt::LeftButton);
    QTest::mouseClick(at->ui->btn_Send, Qt::LeftButton);
    QCOMPARE(app.info().last(), QStringLiteral("  [Note]: Com is not Opened, Open Com first, Please!"));
    QCOMPARE(pty.receive(100), QByteArray());
}

void TstWindows::aboutWindow()
{
    AppFixture app;
    Tfrm_About *about = app.w.frm_About;
    QCOMPARE(GetVersionText(), QStringLiteral("1.7.8.0"));
    QCOMPARE(about->ui->lbl_version->text(), QStringLiteral(" V1.7.8.0"));
    QCOMPARE(about->size(), QSize(466, 235));
    QCOMPARE(about->ui->lbl_System_Title->text(), QStringLiteral("TAV-GPRS-DTU"));
    QCOMPARE(about->ui->lbl_About_Website->text(), QStringLiteral(DTU_WEB_EN));
    about->show();   // the built-in picture is decoded when first shown
    QCOMPARE(about->ui->img_About->pixmap().size(), QSize(100, 100));
    about->hide();
    // The sink must be there before the click, or the test would start a real browser. The address
    // opened is compared with the label's own text, so the two cannot drift apart.
    UrlSink sink;
    QTest::mouseClick(about->ui->lbl_About_Website, Qt::LeftButton);
    QCOMPARE(sink.opened, QStringList{about->ui->lbl_About_Website->text()});
}

void TstWindows::aboutPicture()
{
    {
        // Not a JPEG picture: the error box, the built-in picture, the texts all the same.
        AppFixture app({{"program.ini", "[Sys]\nLang=0\n"}, {"About.jpg", "not a picture"}}, false);
        // The fixture is told not to start by itself, so that the catcher is ready when start()
        // meets the bad picture and raises its box.
        BoxCatcher boxes;
        app.start();
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.first().startsWith("ErrorBox: " + app.path("About.jpg")));
        app.w.frm_About->show();
        QCOMPARE(app.w.frm_About->ui->img_About->pixmap().size(), QSize(100, 100));
        QCOMPARE(app.w.frm_About->windowTitle(), QStringLiteral("About this"));
        app.w.frm_About->hide();
    }
    // 40 by 30 differs from the built-in picture's 100 by 100, so the size alone tells which one
    // is shown. The label has to take on the picture's size too.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QVERIFY(img.save(&buf, "JPG"));
    AppFixture app({{"About.jpg", jpeg}});
    app.w.frm_About->show();
    QCOMPARE(app.w.frm_About->ui->img_About->pixmap().size(), QSize(40, 30));
    QCOMPARE(app.w.frm_About->ui->img_About->size(), QSize(40, 30));
}

void TstWindows::links_data()
{
    // An empty "opened" means that the address is refused. The rows let through http and https and
    // nothing else.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://www.example.com/en/" << "https://www.example.com/en/";
    QTest::newRow("no scheme") << "www.example.com/cn/download/" << "http://www.example.com/cn/download/";
    QTest::newRow("https, upper case") << "HTTPS://www.example.com/" << "https://www.example.com/";
    QTest::newRow("host and port") << "www.example.com:8080/cn/" << "http://www.example.com:8080/cn/";
    QTest::newRow("mail") << "mailto:help@example.com" << "";
    QTest::newRow("other scheme with a host") << "ftp://files.example.com/x" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("file, no slashes") << "file:/etc/passwd" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("program") << "/usr/bin/xterm" << "";
    QTest::newRow("empty") << "" << "";
}

void TstWindows::links()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    // The address filter is checked by itself; no link is opened here, so no sink is needed.
    QCOMPARE(linkTarget(address), opened);
}

void TstWindows::menuLinksFollowLanguageAndLangFile()
{
    AppFixture app({{"program.ini", "[Sys]\nLang=1\n"},
                    {"lang.txt", "lang_About_Website|https://cn.example.org/|https://en.example.org/\n"}});
    UrlSink sink;
    // A lang.txt line holds the key, the Chinese text and the English text. With Lang=1 the first
    // click opens the cn address; N3 switches the language, and the same menu item then opens the
    // en one. The download address is not in lang.txt, so the built-in one is expected.
    app.ui()->N10->trigger();
    app.ui()->N3->trigger();
    app.ui()->N10->trigger();
    app.ui()->N12->trigger();
    QCOMPARE(sink.opened, (QStringList{"https://cn.example.org/", "https://en.example.org/",
                                       QStringLiteral(DTU_DOWNLOAD_EN)}));
    QCOMPARE(app.w.frm_About->ui->lbl_About_Website->text(), QStringLiteral("https://en.example.org/"));
}

// Every caption that the language switch sets, read off the windows.
static QStringList captions(const AppFixture &app)
{
    QStringList out;
    Tfrm_Main *m = app.main();
    out << m->windowTitle();
    for (QAction *a : m->ui->mm1->actions()) {
        out << a->text();
        if (a->menu())
            for (QAction *s : a->menu()->actions())
                out << s->text();
    }
    // findChildren() goes through all levels in a stable order, which the comparison of two lists
    // relies on. The object name before the text shows which control differs when a comparison
    // fails.
    const QList<QWidget *> widgets = m->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (auto *l = qobject_cast<QLabel *>(w)) out << l->objectName() + "=" + l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) out << b->objectName() + "=" + b->text();
        if (auto *g = qobject_cast<QGroupBox *>(w)) out << g->objectName() + "=" + g->title();
    }
    // Tab and combo box texts belong to no label, button or group box of their own, so they are
    // read separately.
    for (int i = 0; i < 4; ++i)
        out << m->ui->PageControl1->tabText(i);
    for (QComboBox *c : {m->ui->cbb_APN, m->ui->cbb_WorkMode})
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
    out << app.w.frm_AT->windowTitle() << app.w.frm_About->windowTitle() << app.w.frm_APN->windowTitle();
    return out;
}

void TstWindows::languageRoundTrip()
{
    PtyPair pty;
    AppFixture app({{"program.ini", iniWithPort(pty.path(), true)}});
    Ui::Tfrm_Main *ui = app.ui();
    // Entries other than the first are chosen so that a switch which refills the lists and loses
    // the selection would be noticed.
    ui->cbb_APN->setCurrentIndex(1);
    ui->cbb_WorkMode->setCurrentIndex(2);
    const QString title = ApplicationTitle;
    // Taken while the port is open, so the list holds the Close text of btn_Com. The second switch
    // must bring back the same list, and the port must still be open then.
    const QStringList chinese = captions(app);
    QCOMPARE(ui->btn_Com->text(), QStringLiteral("关 闭"));
    QCOMPARE(ui->PageControl1->tabText(0), QStringLiteral("网络链接1"));
    QCOMPARE(ui->N3->text(), QStringLiteral("English(&L)"));
    // Lines already in the information area are neither translated nor cleared by a switch; the
    // check below expects this one with its two leading blanks.
    app.main()->AddInfo("before");

    ui->N3->trigger();
    QCOMPARE(ui->btn_Com->text(), QStringLiteral("Close"));
    QCOMPARE(ui->PageControl1->tabText(3), QStringLiteral("Network4"));
    QCOMPARE(ui->N3->text(), QStringLiteral("中文(&L)"));
    // An empty caption leaves the title bar empty: the window system gets a
    // title with no text (an empty one would show the program's name).
    app.w.frm_AT->show();
    // The native window exists only once the widget has been shown, so its title cannot be read
    // earlier.
    QVERIFY(app.w.frm_AT->windowHandle());
    QVERIFY(!app.w.frm_AT->windowHandle()->title().isEmpty());
    QCOMPARE(app.w.frm_AT->windowHandle()->title().trimmed(), QString());
    app.w.frm_AT->hide();
    QCOMPARE(app.w.frm_APN->ui->btn_APN->text(), QStringLiteral("OK"));
    QCOMPARE(ui->cbb_APN->currentText(), QStringLiteral("UNINET"));
    QCOMPARE(ui->cbb_WorkMode->currentText(), QStringLiteral("AT instruction mode"));
    QCOMPARE(ui->cbb_WorkMode->itemText(3), QStringLiteral("Httpd Client"));
    QCOMPARE(ui->chk_DevID->text(), QStringLiteral("HEX"));
    QCOMPARE(app.main()->windowTitle(), QStringLiteral("TAV-GPRS-DTU V1.7.8.0"));
    QCOMPARE(ApplicationTitle, title);
    QCOMPARE(app.info(), QStringList{"  before"});

    ui->N3->trigger();
    QCOMPARE(captions(app), chinese);
    QCOMPARE(ui->cbb_APN->currentIndex(), 1);
    QCOMPARE(ui->cbb_WorkMode->currentIndex(), 2);
    // And closed: the Open text of the current language.
    QTest::mouseClick(ui->btn_Com, Qt::LeftButton);
    ui->N3->trigger();
    QCOMPARE(ui->btn_Com->text(), QStringLiteral("Open"));
}

// Every caption of the four windows fits its control, in both languages.
static QStringList clipped(QWidget *window)
{
    QStringList out;
    // Text is measured line by line, since a label with line breaks needs only the width of its
    // longest line. A caption 120 pixels wide in a room of 100 is reported with its control's name
    // and "120>100".
    auto check = [&out](QWidget *w, const QString &text, int room) {
        for (const QString &line : text.split('\n'))
            if (w->fontMetrics().horizontalAdvance(line) > room)
                out << QStringLiteral("%1 \"%2\" %3>%4").arg(w->objectName(), line).arg(w->fontMetrics().horizontalAdvance(line)).arg(room);
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Labels that wrap find room by adding lines, and picture labels have no text to measure;
        // both are left out.
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->pixmap().isNull()) {
            check(l, l->text(), l->contentsRect().width());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *b = static_cast<QAbstractButton *>(w);
            // The style knows how much the box or the round mark takes up, so it is asked for the
            // rectangle left for the text.
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const auto element = qobject_cast<QCheckBox *>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            check(b, b->text(), b->style()->subElementRect(element, &opt, b).width());
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            // Eight pixels are set aside for the border, and an icon takes its width plus a gap of
            // four. A button 80 wide with a 16 pixel icon leaves 80 - 8 - 20 = 52 for the text.
            check(b, b->text(), b->width() - 8 - (b->icon().isNull() ? 0 : b->iconSize().width() + 4));
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            // The edit field is the part without the arrow. All items are measured against it, not
            // just the current one, since any can be selected.
            const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
            for (int i = 0; i < c->count(); ++i)
                check(c, c->itemText(i), room);
        }
    }
    return out;
}

void TstWindows::captionsFit()
{
    AppFixture app({{"program.ini", "[Sys]\r\nLang=1\r\n"}});
    for (int language = 0; language < 2; ++language) {
        for (QWidget *w : {static_cast<QWidget *>(app.main()), static_cast<QWidget *>(app.w.frm_About),
                           static_cast<QWidget *>(app.w.frm_APN), static_cast<QWidget *>(app.w.frm_AT)}) {
            // The window is shown before measuring, because layouts and styles settle the final
            // widths only then.
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QStringList bad = clipped(w);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
            w->hide();
        }
        // The first pass runs in the language of program.ini and the second in the other one.
        app.ui()->N3->trigger();
    }
}

// QTEST_MAIN supplies the QApplication that widgets need. The moc include has to follow the
// classes, since it holds the meta-object code for the Q_OBJECT classes defined in this source.
QTEST_MAIN(TstWindows)
#include "tst_windows.moc"
