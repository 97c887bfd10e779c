#include "Tfrm_Main.h"
#include "AppError.h"
#include "Bench.h"
#include "BenchUi.h"
#include "Catalogue.h"
#include "ClickFilter.h"
#include "WindowLook.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "LangList.h"
#include "Paths.h"
#include "PortList.h"
#include "Settings.h"
#include "Tfrm_APN.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"
#include "Version.h"
#include "ui_Tfrm_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPainter>
#include <QStatusBar>
#include <utility>

namespace {

// Shape as well as colour tells the two states apart: a tick on green for open, a bar on red for
// closed.
QPixmap portPicture(bool open)
{
    QPixmap pm(25, 25);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(open ? QColor(40, 170, 70) : QColor(200, 60, 50));
    p.drawEllipse(QRectF(3, 3, 19, 19));
    p.setPen(QPen(Qt::white, 2.5));
    if (open)
        p.drawPolyline(QPolygonF({QPointF(8, 13), QPointF(11.5, 16.5), QPointF(17, 9)}));
    else
        p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
    return pm;
}

// The pictures of the three command buttons, drawn rather than looked up in
// an icon theme (which costs the first window its start-up time): 1 restore
// (a circling arrow), 2 read (an arrow out of the device), 3 write (an arrow
// into it).
QIcon commandPicture(int which)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = which == 1 ? QColor(31, 95, 168) : which == 2 ? QColor(40, 140, 60) : QColor(190, 110, 20);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (which == 1) {
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arc starts at 60 degrees and runs 290, to 350, leaving a 70 degree gap; the filled
        // arrowhead sits on its starting end, at the upper right.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(14, 4.5), QPointF(9.5, 6.5)}));
    } else {
        p.drawRoundedRect(QRectF(2, 10, 12, 4.5), 1.5, 1.5);
        const bool down = which == 2;
        p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
        p.drawPolyline(QPolygonF({QPointF(5, down ? 5.5 : 4.5), QPointF(8, down ? 8.5 : 1.5), QPointF(11, down ? 5.5 : 4.5)}));
    }
    return QIcon(pm);
}

// Stands in for logo.ico when FormCreate gets no usable picture from it.
QIcon builtInIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(31, 95, 168));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 8, 28, 20), 4, 4);
    p.setPen(QPen(QColor(31, 95, 168), 2.5));
    p.drawLine(QPointF(16, 8), QPointF(16, 2));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // Three dots, centred at x = 9, 16 and 23.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(9 + 7 * i, 21), 2.2, 2.2);
    p.drawRect(QRectF(7, 12, 18, 4));
    return QIcon(pm);
}

// A null object or one without the property gives 0, which both switches on the tag leave to their
// empty default branch.
int tagOf(QObject *o)
{
    return o ? o->property("tag").toInt() : 0;
}

} // namespace

// The order matters: the bench needs the protocol, the protocol needs the port and the panel, and
// FormCreate at the end uses the port list, the port, the panel and the bench menu. Moving
// FormCreate up would make it work on pointers not yet set.
Tfrm_Main::Tfrm_Main(QWidget *parent) : QMainWindow(parent), ui(new Ui::Tfrm_Main)
{
    ui->setupUi(this);
    applyWindowLook(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The two labels serve as the store of pictures: setComPicture later copies the button's icon
    // from them.
    ui->img_Open->setPixmap(portPicture(true));
    ui->img_Close->setPixmap(portPicture(false));
    ui->btn_Com->setIcon(ui->img_Close->pixmap());
    ui->btn_Com->setIconSize(QSize(25, 25));
    ui->btn_Default->setIcon(commandPicture(1));
    ui->btn_Read->setIcon(commandPicture(2));
    ui->btn_SetAll->setIcon(commandPicture(3));

    // With an interval of zero the timer fires once the event loop gets its turn, so lines added
    // while one handler runs reach the text area together.
    m_infoFlush.setSingleShot(true);
    m_infoFlush.setInterval(0);
    connect(&m_infoFlush, &QTimer::timeout, this, &Tfrm_Main::flushInfo);
    m_portList = new PortList(ui->cbb_Open_ComName, this);
    m_comm = new Comm(this, this);
    m_comm->setReopen(true);   // an adapter plugged back is opened again without a click
    m_panel = new Panel(ui, this, this);
    m_protocol = new Protocol(m_comm, m_panel, this, [this](const QString &t) { AddInfo(t); }, this);
    m_bench = new Bench(m_protocol, m_panel, [this](const QString &t) { AddInfo(t); }, [this] { return portDescription(); },
                        nullptr, this);
    m_benchUi = new BenchUi(this, ui, m_panel, m_bench, [this](const QString &t) { ::showPlainMessage(this, t); },
                            [this](const QString &t) { AddInfo(t); },
                            [this] {
                                // Lines still waiting in the queue would otherwise be absent from
                                // the text handed over.
                                flushInfo();
                                return ui->mmo_Info->toPlainText();
                            });

    // Event wiring.
    connect(ui->btn_Com, &QPushButton::clicked, this, [this] { guarded([this] { btn_ComClick(); }); });
    // One handler serves the three buttons; the sender's tag tells it which was pressed.
    for (QPushButton *b : {ui->btn_Default, ui->btn_Read, ui->btn_SetAll})
        connect(b, &QPushButton::clicked, this, [this, b] { guarded([this, b] { btn_ReadClick(b); }); });
    // Not wrapped in guarded, because N2Click catches exceptions itself and drops them.
    for (QAction *a : {ui->N11, ui->N2, ui->N5, ui->N_AT, ui->N_Exit, ui->N3, ui->N13, ui->N8, ui->N12, ui->N10})
        connect(a, &QAction::triggered, this, [this, a] { N2Click(a); });
    // The activated signal comes from a choice made by the user, not from setCurrentIndex. That is
    // why setPcLine and copyDeviceLinesToPc can change these boxes without starting
    // cbb_Open_ComNameChange.
    for (QComboBox *c : {ui->cbb_Open_ComName, ui->cbb_Open_BaudRate, ui->cbb_Open_Parity, ui->cbb_Open_Byte,
                         ui->cbb_Open_Stop, ui->cbb_Com_Parity, ui->cbb_Com_Byte, ui->cbb_Com_Stop})
        connect(c, &QComboBox::activated, this, [this] { guarded([this] { cbb_Open_ComNameChange(); }); });
    installClickHandler(ui->lbl_Clear, [this] { lbl_ClearClick(); });

    FormCreate();
    // The client area as designed, with the menu bar above and the bench's
    // status line below it; the window is no larger and no smaller.
    ui->centralwidget->setFixedSize(718, 666);
    // The layout now holds the window at its size hint, so the fixed central widget decides the
    // size of the whole window.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Tfrm_Main::~Tfrm_Main()
{
    replaceLangList(nullptr);
    delete ui;
}

// The window keeps these pointers without owning them. Each may stay null, and the places that use
// them check for that.
void Tfrm_Main::setWindows(Tfrm_About *about, Tfrm_APN *apn, Tfrm_AT *at)
{
    m_about = about;
    m_apn = apn;
    m_at = at;
}

void Tfrm_Main::setWindowMaker(std::function<void()> make)
{
    m_makeWindows = std::move(make);
}

void Tfrm_Main::makeWindows()
{
    if (auto make = std::exchange(m_makeWindows, nullptr))
        make();
}

// Settings come first, as the steps after them read m_settingsFile. The language follows, because
// the title kept in ApplicationTitle and the notes about unreadable files are made from its texts.
void Tfrm_Main::FormCreate()
{
    const QString logo = fileBesideProgram(QStringLiteral("logo.ico"));
    QIcon icon;
    if (QFileInfo::exists(logo))
        icon = QIcon(logo);
    // An unreadable icon file leaves the built-in icon.
    qApp->setWindowIcon(icon.availableSizes().isEmpty() ? builtInIcon() : icon);

    LoadSettings(ui, m_panel, m_settingsFile);
    m_benchUi->load(*m_settingsFile);
    m_portList->load(*m_settingsFile);
    m_comm->setPortMap(m_settingsFile->section(QStringLiteral("Ports")));
    SetUpLanguage();
    ApplicationTitle = windowTitle();
    // Files that are no text are read for what they hold, and said so.
    if (m_settingsFile->wasNotText())
        AddInfo(GetText("lang_Info_FileNotText") + QDir::toNativeSeparators(m_settingsFile->path()));
    if (LangList->FileWasNotText)
        AddInfo(GetText("lang_Info_FileNotText") + QDir::toNativeSeparators(fileBesideProgram(QStringLiteral("lang.txt"))));
    // The About, APN and AT windows and step 5, the start-up press of the
    // Open button, come right after the window's first drawing: none of them
    // (nor finding and opening a port) is needed to show it. A window that
    // is not shown at start does them at once.
    ui->centralwidget->installEventFilter(this);
    // Queued, so it runs after the constructor has returned and its caller has had the chance to
    // show the window. If the window is visible by then, the press is left to the paint event
    // caught in eventFilter.
    QMetaObject::invokeMethod(this, [this] {
        if (!isVisible())
            pressOpenAtStart();
    }, Qt::QueuedConnection);
}

void Tfrm_Main::pressOpenAtStart()
{
    if (m_openPressedAtStart)
        return;
    m_openPressedAtStart = true;
    ui->centralwidget->removeEventFilter(this);
    makeWindows();
    m_portList->refresh();
    btn_ComClick();
}

bool Tfrm_Main::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the paint event before the widget draws, so the press is put off to the next
    // turn of the event loop. Several paints may each start a timer; the flag lets only the first
    // one press.
    if (watched == ui->centralwidget && event->type() == QEvent::Paint && !m_openPressedAtStart)
        QTimer::singleShot(0, this, &Tfrm_Main::pressOpenAtStart);
    // The event is passed on, not consumed, or the central widget would not be painted.
    return QMainWindow::eventFilter(watched, event);
}

void Tfrm_Main::SetUpLanguage()
{
    QString path = fileBesideProgram(QStringLiteral("lang.txt"));
    if (!QFileInfo::exists(path))
        path.clear();
    replaceLangList(new TLangList(path, LanguageSetting));
    ApplyMainTexts();
}

// Keys of the tool's own beyond the specified ones.
void Tfrm_Main::saveOwnKeys(IniFile &ini) const
{
    m_portList->save(ini);
    m_benchUi->save(ini);
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    // A unit being configured is not dropped without a word: closed anyway,
    // its attempt is logged as interrupted, with its number.
    if (m_benchUi->unitsInProgress() && !askYesNo(this, GetText("lang_Ask_CloseDuringUnit"))) {
        event->ignore();
        return;
    }
    try {
        SaveSettings(ui, m_panel, m_settingsFile, [this](IniFile &ini) { saveOwnKeys(ini); });
    } catch (const AppError &e) {
        // From the menu the failure is dropped and the window stays. From the
        // close box it is shown, and the user may still leave without saving:
        // a folder that can never be written must not hold the window open.
        if (m_closeFromMenu) {
            event->ignore();
            return;
        }
        showErrorBox(this, e.message());
        if (!askYesNo(this, GetText("lang_Ask_CloseUnsaved"))) {
            event->ignore();
            return;
        }
    }
    m_benchUi->interruptUnits();
    replaceLangList(nullptr);
    event->accept();
}

// Lines are appended in one piece per turn of the event loop: appending
// them one by one costs the text area a layout each, and a chatty device
// (or a long session) would make the window lag.
void Tfrm_Main::AddInfo(const QString &text)
{
    // The indent goes before the first line only; further lines of a text of several lines start
    // at the margin.
    QString t = QStringLiteral("  ") + text;
    // The pair must be replaced before the single return. The other way round, "a\r\nb" would
    // become "a\n\nb" and show an empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_pendingInfo.append(t);
    // Counts calls, not lines. While long work keeps the event loop from turning, the timer cannot
    // fire, and this keeps the queue from growing without limit.
    if (m_pendingInfo.size() >= 1000)
        flushInfo();
    else if (!m_infoFlush.isActive())
        m_infoFlush.start();
}

void Tfrm_Main::flushInfo()
{
    // Flushing is also called directly, by a full queue or by the bench asking for the log, and
    // then a timer still running has nothing left to do.
    m_infoFlush.stop();
    // Appending an empty string would add a blank line to the area.
    if (m_pendingInfo.isEmpty())
        return;
    ui->mmo_Info->appendPlainText(m_pendingInfo.join(QLatin1Char('\n')));
    m_pendingInfo.clear();
}

void Tfrm_Main::lbl_ClearClick()
{
    // Lines still queued go too, or they would appear in the area just after it was cleared.
    m_pendingInfo.clear();
    m_infoFlush.stop();
    ui->mmo_Info->clear();
}

void Tfrm_Main::btn_ComClick()
{
    // The caption itself is the state being tested. It must therefore be in the current language:
    // a caption left in the old one would not match, and a click meant to open the port would call
    // CloseComm.
    if (ui->btn_Com->text() == GetText("lang_Command_Open"))
        m_comm->OpenComm();
    else
        m_comm->CloseComm();
}

void Tfrm_Main::cbb_Open_ComNameChange()
{
    // Goes straight to OpenComm whatever the button's caption says, unlike a click on the button.
    m_comm->OpenComm();
}

// Reached from the buttons, from the menu through N2Click, and from pressSetAll. The write is told
// whether it belongs to restoring the defaults; the flag is true only during pressSetAll.
void Tfrm_Main::btn_ReadClick(QObject *sender)
{
    switch (tagOf(sender)) {
    case 1: m_panel->RestoreDefaults(); break;
    case 2: m_bench->read(); break;
    case 3: m_bench->write(m_writingDefaults); break;
    default: break;
    }
}

void Tfrm_Main::N2Click(QObject *sender)
{
    try {
        switch (tagOf(sender)) {
        case 1:
        case 2:
        case 3: btn_ReadClick(sender); break;   // the same actions as the buttons
        case 4:
            m_closeFromMenu = true;
            close();
            m_closeFromMenu = false;
            break;
        case 5: SwitchLanguage(); break;
        case 6:
            makeWindows();
            if (m_about) {
                centerOnScreen(m_about);
                m_about->exec();
            }
            break;
        case 7: OpenLink(this, GetText("lang_DownWeb")); break;
        case 8: OpenLink(this, GetText("lang_About_Website")); break;
        case 9: ::showPlainMessage(this, GetText("lang_Hint_Message")); break;
        case 10:
            makeWindows();
            if (m_at) {
                if (!m_at->isVisible())
                    centerOnScreen(m_at);
                m_at->show();
                m_at->raise();
                m_at->activateWindow();
            }
            break;
        default: break;
        }
    } catch (...) {
        m_closeFromMenu = false;
    }
}

void Tfrm_Main::ApplyMainTexts()
{
    useQtTexts(LangList && LangList->IsChinese);
    setWindowTitle(GetText("lang_System_Title") + QStringLiteral(" V") + GetVersionText());
    const QList<QAction *> bar = ui->mm1->actions();
    bar.at(0)->setText(GetText("lang_Menu_File"));
    bar.at(1)->setText(GetText("lang_Menu_Lang"));
    bar.at(2)->setText(GetText("lang_Menu_Help"));
    const QList<QAction *> file = bar.at(0)->menu()->actions();
    file.at(0)->setText(GetText("lang_Menu_Default"));
    file.at(1)->setText(GetText("lang_Menu_Read"));
    file.at(2)->setText(GetText("lang_Menu_WriteAll"));
    ui->N_AT->setText(GetText("lang_Menu_AT"));
    ui->N_Exit->setText(GetText("lang_Menu_Exit"));
    const QList<QAction *> help = bar.at(2)->menu()->actions();
    help.at(2)->setText(GetText("lang_Menu_About"));
    help.at(3)->setText(GetText("lang_Menu_Update"));
    help.at(4)->setText(GetText("lang_Menu_Web"));
    help.at(0)->setText(GetText("lang_Menu_Message"));

    GetText("lang_Command_Open");   // registers the key so the caption can be translated
    ui->btn_Com->setText(translateText(ui->btn_Com->text()));

    ui->grp_OpenCom_Caption->setTitle(GetText("lang_grp_OpenCom"));
    ui->grp_Param_Caption->setTitle(GetText("lang_grp_Prarm"));
    ui->lbl_Open_ComName->setText(GetText("lang_Lbl_ComName"));
    ui->lbl_Open_BaudRate->setText(GetText("lang_Lbl_ComBaudRate"));
    ui->lbl_Open_ComParam->setText(GetText("lang_Lbl_ComParam"));
    ui->lbl_APN->setText(GetText("lang_Lbl_APN"));
    ui->lbl_WaitTime->setText(GetText("lang_Lbl_WaitTime"));
    ui->lbl_WaitTime_ms->setText(GetText("lang_Lbl_ms"));
    ui->lbl_WaitLen_B->setText(GetText("lang_Lbl_Byte"));
    ui->lbl_WaitLen->setText(GetText("lang_Lbl_WaitLen"));
    ui->lbl_HeartbeatTime->setText(GetText("lang_Lbl_HeartbeatTime"));
    ui->lbl_HeartbeatTime_s->setText(GetText("lang_Lbl_s"));
    for (int n = 1; n <= 4; ++n) {
        const LinkControls &l = m_panel->link(n);
        ui->PageControl1->setTabText(ui->PageControl1->indexOf(l.page), GetText("lang_Lbl_TSNet") + QString::number(n));
        l.enable->setText(GetText("lang_Lbl_Enable"));
        l.lblIP->setText(GetText("lang_Lbl_IP"));
        l.lblPort->setText(GetText("lang_Lbl_Port"));
        l.lblProtocol->setText(GetText("lang_Lbl_NetProtocol"));
    }
    ui->lbl_Info->setText(GetText("lang_Lbl_Info"));
    ui->lbl_ComBaudRate->setText(GetText("lang_Lbl_DTUBaudRate"));
    ui->lbl_ComParam->setText(GetText("lang_Lbl_ComParam"));
    ui->lbl_DevID->setText(GetText("lang_Lbl_DevID"));
    ui->lbl_HeartbeatFormat->setText(GetText("lang_Lbl_HeartbeatFormat"));
    ui->lbl_RestartTime->setText(GetText("lang_Lbl_RestartTime"));
    ui->lbl_lbl_RestartTime_s->setText(GetText("lang_Lbl_s"));
    ui->lbl_Clear->setText(GetText("lang_Lbl_Clear"));
    auto retext = [](QComboBox *box, std::initializer_list<const char *> keys) {
        const int kept = box->currentIndex();
        int i = 0;
        for (const char *k : keys)
            box->setItemText(i++, GetText(k));
        box->setCurrentIndex(kept);
    };
    retext(ui->cbb_APN, {"lang_cbb_CMNET", "lang_cbb_UNINET", "lang_cbb_Other"});
    ui->btn_Default->setText(GetText("lang_Menu_Default"));
    ui->btn_Read->setText(GetText("lang_Menu_Read"));
    ui->btn_SetAll->setText(GetText("lang_Menu_WriteAll"));
    ui->rb_edt_DevID_0->setText(GetText("lang_Lbl_IDMode0"));
    ui->rb_edt_DevID_1->setText(GetText("lang_Lbl_IDMode1"));
    ui->lbl_WorkMode->setText(GetText("lang_Lbl_WorkMode"));
    retext(ui->cbb_WorkMode, {"lang_Cbb_TransparentMode", "lang_Lbl_COMMode", "lang_Lbl_ATMode"});
    // Entries of our own, after the specified ones.
    if (m_benchUi)
        m_benchUi->applyTexts();
}

void Tfrm_Main::SwitchLanguage()
{
    setLangChinese(!LangList->IsChinese);
    ApplyMainTexts();
    if (m_about)
        m_about->ApplyAboutTexts();
    if (m_apn)
        m_apn->ApplyApnTexts();
    if (m_at)
        m_at->ApplyAtTexts();
}

// Asks the port list, not the box: the text shown there may differ from the port's name, as
// portDescription allows for.
QString Tfrm_Main::comNameText() const { return m_portList->currentPort(); }
QString Tfrm_Main::baudRateText() const { return ui->cbb_Open_BaudRate->currentText(); }
int Tfrm_Main::parityIndex() const { return ui->cbb_Open_Parity->currentIndex(); }
int Tfrm_Main::byteIndex() const { return ui->cbb_Open_Byte->currentIndex(); }
int Tfrm_Main::stopIndex() const { return ui->cbb_Open_Stop->currentIndex(); }
void Tfrm_Main::setComCaption(const QString &caption) { ui->btn_Com->setText(caption); }
void Tfrm_Main::setComPicture(bool open)
{
    ui->btn_Com->setIcon((open ? ui->img_Open : ui->img_Close)->pixmap());
}

void Tfrm_Main::showApnDialog()
{
    makeWindows();
    if (m_apn) {
        centerOnScreen(m_apn);
        m_apn->exec();
    }
}

void Tfrm_Main::showPlainMessage(const QString &text)
{
    ::showPlainMessage(this, text);
}

void Tfrm_Main::pressSetAll()
{
    // The press of restore-defaults: the log calls it so, and numbering
    // leaves its registration packet alone.
    m_writingDefaults = true;
    // The flag must fall on failure as well, or the next ordinary write would pass for a restoring
    // of defaults. The exception goes on to the caller.
    try {
        btn_ReadClick(ui->btn_SetAll);
    } catch (...) {
        m_writingDefaults = false;
        throw;
    }
    m_writingDefaults = false;
}

QString Tfrm_Main::portDescription() const
{
    const QString name = ui->cbb_Open_ComName->currentText();
    const QString device = m_comm->link().portName();
    // The device is added only when it says something new: with COM3 chosen and the link on COM5
    // the result is "COM3 (COM5)", with both on COM3 just "COM3".
    return device.isEmpty() || device == name ? name : name + QStringLiteral(" (") + device + QLatin1Char(')');
}

// Turns a failure into a message box, as Qt does not support exceptions leaving a slot. Types
// other than these two still pass through.
void Tfrm_Main::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &e) {
        showErrorBox(this, e.message());
    } catch (const std::exception &e) {
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
}

// Indexes in the order baud rate, parity, data bits, stop bits; setPcLine takes them back in the
// same order.
QList<int> Tfrm_Main::pcLine() const
{
    return {ui->cbb_Open_BaudRate->currentIndex(), ui->cbb_Open_Parity->currentIndex(),
            ui->cbb_Open_Byte->currentIndex(), ui->cbb_Open_Stop->currentIndex()};
}

void Tfrm_Main::setPcLine(const QList<int> &line)
{
    // A list of any other length is ignored as a whole, so the boxes are not left half changed.
    if (line.size() != 4)
        return;
    ui->cbb_Open_BaudRate->setCurrentIndex(line.at(0));
    ui->cbb_Open_Parity->setCurrentIndex(line.at(1));
    ui->cbb_Open_Byte->setCurrentIndex(line.at(2));
    ui->cbb_Open_Stop->setCurrentIndex(line.at(3));
}

// Copies positions, not texts, so each device box and its counterpart must list the same entries
// in the same order. The port is not reopened by this; that is left to the caller.
void Tfrm_Main::copyDeviceLinesToPc(bool withBaud)
{
    if (withBaud)
        ui->cbb_Open_BaudRate->setCurrentIndex(ui->cbb_Com_BaudRate->currentIndex());
    ui->cbb_Open_Parity->setCurrentIndex(ui->cbb_Com_Parity->currentIndex());
    ui->cbb_Open_Byte->setCurrentIndex(ui->cbb_Com_Byte->currentIndex());
    ui->cbb_Open_Stop->setCurrentIndex(ui->cbb_Com_Stop->currentIndex());
}
