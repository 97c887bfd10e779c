/*
 * Ties the device parameter controls of the main window to the code that writes, reads and stores
 * settings. The controls themselves hold the state: values() and settings() take copies of them,
 * and the setters and applySettings() put values back. What the user does arrives through event
 * filters and signals, and runs inside PanelHost::guarded so that a failure is shown. Changes made
 * from code have to avoid setting off those same handlers, which is why some setters block
 * signals.
 */
#include "Panel.h"
#include "Catalogue.h"
#include "Commands.h"
#include "ClickFilter.h"
#include "DeviceText.h"
#include "HexCodec.h"
#include "KeyFilter.h"
#include "ui_Tfrm_Main.h"

#include <QApplication>

QString DefaultServerHost()
{
    return QStringLiteral(DTU_DEFAULT_SERVER_HOST);
}

void selectIndex(QComboBox *box, int index)
{
    // An empty box has a count of 0, so even index 0 leaves it without a selection.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

namespace {
// Maps the "tag" property of a hint label to its text key. A label without the property reads as 0
// and gives null, which lbl_Hint_APNClick takes as nothing to show.
const char *hintKey(int tag)
{
    switch (tag) {
    case 1: return "lang_Hint_APN";
    case 5: return "lang_Hint_ComBaudRate";
    case 6: return "lang_Hint_ComParam";
    case 7: return "lang_Hint_DevID";
    case 8: return "lang_Hint_HeartbeatFormat";
    case 9: return "lang_Hint_HeartbeatTime";
    case 10: return "lang_Hint_WaitLen";
    case 11: return "lang_Hint_WaitTime";
    case 12: return "lang_Hint_ResetTime";
    case 13: return "lang_Hint_IDMode0";
    case 14: return "lang_Hint_IDMode1";
    case 15: return "lang_Hint_WorkMode";
    default: return nullptr;
    }
}
} // namespace

Panel::Panel(Ui::Tfrm_Main *u, PanelHost *host, QObject *parent) : QObject(parent), ui(u), m_host(host)
{
    // The entries are filled by position, so they must follow the field order of LinkControls. The
    // three labels share one type, and so do the host and port edits: swapping them would still
    // compile. Link n is entry n - 1.
    m_links = {{{ui->ts_Net_1, ui->chk_NetPort1, ui->lbl_IP1, ui->lbl_NetProtocol1, ui->lbl_Port1, ui->edt_IP1,
                 ui->cbb_NetProtocol1, ui->edt_Port1},
                {ui->ts_Net_2, ui->chk_NetPort2, ui->lbl_IP2, ui->lbl_NetProtocol2, ui->lbl_Port2, ui->edt_IP2,
                 ui->cbb_NetProtocol2, ui->edt_Port2},
                {ui->ts_Net_3, ui->chk_NetPort3, ui->lbl_IP3, ui->lbl_NetProtocol3, ui->lbl_Port3, ui->edt_IP3,
                 ui->cbb_NetProtocol3, ui->edt_Port3},
                {ui->ts_Net_4, ui->chk_NetPort4, ui->lbl_IP4, ui->lbl_NetProtocol4, ui->lbl_Port4, ui->edt_IP4,
                 ui->cbb_NetProtocol4, ui->edt_Port4}}};
    for (const LinkControls &l : m_links)
        l.host->setText(DefaultServerHost());

    // One filter object serves all these fields, as it works on whichever object it is handed;
    // being a child of the panel, it is deleted with it.
    auto *numeric = new NumericKeyFilter(this);
    for (QLineEdit *e : {ui->edtl_HeartbeatTime, ui->edt_WaitLen, ui->edt_WaitTime, ui->edt_RestartTime, ui->edt_Port1,
                         ui->edt_Port2, ui->edt_Port3, ui->edt_Port4})
        e->installEventFilter(numeric);

    auto *hints = new ClickFilter(this, [this](QObject *label) {
        m_host->guarded([this, label] { lbl_Hint_APNClick(label); });
    });
    for (QLabel *l : {ui->lbl_Hint_APN, ui->lbl_Hint_ComBaudRate, ui->lbl_Hint_ComParam, ui->lbl_Hint_DevID,
                      ui->lbl_Hint_HbF, ui->lbl_Hint_HbT, ui->lbl_Hint_WaitLen, ui->lbl_Hint_WaitTime, ui->lbl1,
                      ui->Label1, ui->Label4, ui->Label3})
        l->installEventFilter(hints);

    auto *apnClick = new ClickFilter(this, [this](QObject *) {
        m_host->guarded([this] { edt_APN_otherClick(); });
    });
    ui->edt_APN_other->installEventFilter(apnClick);

    // activated is emitted for a choice made by the user, not for setCurrentIndex. That lets
    // setApnIndex, RestoreDefaults and applySettings select an entry without opening the APN
    // dialog.
    connect(ui->cbb_APN, &QComboBox::activated, this,
            [this](int i) { m_host->guarded([this, i] { cbb_APNChange(i); }); });
    // toggled, unlike activated, is also emitted when code changes the box. Code that must not
    // convert the field has to block the box's signals first.
    for (QCheckBox *box : {ui->chk_DevID, ui->chk_HeartbeatFormat})
        connect(box, &QCheckBox::toggled, this,
                [this, box] { m_host->guarded([this, box] { chk_DevIDClick(box); }); });
}

// Shows a preset APN that the user cannot edit: the field is disabled and takes the button colour
// as its background. The colour comes from the application palette, not from the field, whose own
// Base may already have been replaced. SetApnOther undoes both.
void Panel::SetApnFixed(const QString &name)
{
    QLineEdit *e = ui->edt_APN_other;
    e->setText(name);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    e->setPalette(p);
    e->setEnabled(false);
}

void Panel::SetApnOther(const QString &text)
{
    QLineEdit *e = ui->edt_APN_other;
    e->setText(text);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    e->setPalette(p);
    e->setEnabled(true);
}

void Panel::cbb_APNChange(int index)
{
    switch (index) {
    case 0: SetApnFixed(QStringLiteral("CMNET")); break;
    case 1: SetApnFixed(QStringLiteral("UNINET")); break;
    // The free entry starts empty and enabled before the dialog opens. A stored text is put in by
    // applySettings instead, which calls SetApnOther directly and shows no dialog.
    case 2:
        SetApnOther(QString());
        m_host->showApnDialog();
        break;
    default: break;
    }
}

void Panel::edt_APN_otherClick()
{
    // The enabled state doubles as the mark of a free APN, so a click on a preset name opens
    // nothing.
    if (ui->edt_APN_other->isEnabled())
        m_host->showApnDialog();
}

void Panel::lbl_Hint_APNClick(QObject *sender)
{
    if (const char *key = hintKey(sender->property("tag").toInt()))
        m_host->showPlainMessage(GetText(key));
}

void Panel::RestoreDefaults()
{
    ui->cbb_APN->setCurrentIndex(0);
    ui->edt_APN_other->setText(QStringLiteral("CMNET"));
    for (int n = 1; n <= 4; ++n) {
        const LinkControls &l = link(n);
        // Link 1 alone is switched on; all four get the same host, port and protocol.
        l.enable->setChecked(n == 1);
        l.host->setText(DefaultServerHost());
        l.port->setText(QStringLiteral("2317"));
        l.protocol->setCurrentIndex(0);
    }
    ui->cbb_Com_BaudRate->setCurrentIndex(10);
    ui->cbb_Com_Parity->setCurrentIndex(0);
    ui->cbb_Com_Byte->setCurrentIndex(1);
    ui->cbb_Com_Stop->setCurrentIndex(0);
    ui->edt_DevID->setText(QStringLiteral("LOGIN:1001"));
    ui->rb_edt_DevID_0->setChecked(true);
    ui->cbb_WorkMode->setCurrentIndex(0);
    ui->edt_HeartbeatFormat->setText(QStringLiteral("LOG"));
    ui->edtl_HeartbeatTime->setText(QStringLiteral("50"));
    ui->edt_WaitLen->setText(QStringLiteral("200"));
    ui->edt_WaitTime->setText(QStringLiteral("10"));
    ui->edt_RestartTime->setText(QStringLiteral("1800"));
    // Must stay last, so that the button acts on the fields filled above.
    m_host->pressSetAll();
}

QString Panel::packetLabel(Packet which) const
{
    return GetText(which == Packet::DevId ? "lang_Lbl_DevID" : "lang_Lbl_HeartbeatFormat");
}

// Converts a packet field when its HEX box changes; the box already has its new state here. Tag 1
// means the registration packet and tag 2 the heartbeat, and other senders are ignored. For
// example, checking the box turns "LOG" into "4C4F47", and unchecking it turns that back into
// "LOG".
void Panel::chk_DevIDClick(QObject *sender)
{
    const int tag = sender->property("tag").toInt();
    if (tag != 1 && tag != 2)
        return;
    const Packet which = tag == 1 ? Packet::DevId : Packet::Heartbeat;
    QLineEdit *e = which == Packet::DevId ? ui->edt_DevID : ui->edt_HeartbeatFormat;
    auto *box = static_cast<QCheckBox *>(sender);
    if (box->isChecked()) {
        e->setText(StrToHexText(e->text()));
        return;
    }
    // A packet whose bytes no plain view can hold keeps its HEX view.
    if (!isPlainText(HexTextToBytes(e->text()))) {
        // Without the blocker, setChecked(true) would call this method again, and the text, which
        // is already hexadecimal, would be converted a second time. The blocker lasts until the
        // return.
        const QSignalBlocker quiet(box);
        box->setChecked(true);
        m_host->addInfo(GetText("lang_Info_HexKept") + packetLabel(which));
        return;
    }
    e->setText(HexTextToStr(e->text()));
}

// Puts in a packet that is already hexadecimal and switches its view to match. The box is set with
// its signals blocked, since its handler would otherwise convert the old content of the field.
void Panel::keepPacketHex(Packet which, const QString &hex)
{
    QCheckBox *box = which == Packet::DevId ? ui->chk_DevID : ui->chk_HeartbeatFormat;
    {
        const QSignalBlocker quiet(box);
        box->setChecked(true);
    }
    (which == Packet::DevId ? ui->edt_DevID : ui->edt_HeartbeatFormat)->setText(hex);
    m_host->addInfo(GetText("lang_Info_HexKept") + packetLabel(which));
}

// Takes the copy from which the write commands are built. Packet texts are copied as displayed, so
// each is only meaningful together with its HEX flag. Protocol and baud rate are taken as text
// because the commands carry the text; work mode, parity, byte and stop are taken as indexes.
PanelValues Panel::values() const
{
    PanelValues v;
    v.apnText = ui->edt_APN_other->text();
    v.heartbeatTime = ui->edtl_HeartbeatTime->text();
    v.waitTime = ui->edt_WaitTime->text();
    v.waitLen = ui->edt_WaitLen->text();
    v.restartTime = ui->edt_RestartTime->text();
    v.heartbeat = ui->edt_HeartbeatFormat->text();
    v.heartbeatHex = ui->chk_HeartbeatFormat->isChecked();
    v.devId = ui->edt_DevID->text();
    v.devIdHex = ui->chk_DevID->isChecked();
    v.regMode0 = ui->rb_edt_DevID_0->isChecked();
    v.workModeIndex = ui->cbb_WorkMode->currentIndex();
    for (int n = 1; n <= 4; ++n) {
        const LinkControls &c = link(n);
        LinkValues &l = v.links[n - 1];
        l.enabled = c.enable->isChecked();
        l.protocol = c.protocol->currentText();
        l.host = c.host->text();
        l.port = c.port->text();
    }
    v.comBaudText = ui->cbb_Com_BaudRate->currentText();
    v.comParityIndex = ui->cbb_Com_Parity->currentIndex();
    v.comByteIndex = ui->cbb_Com_Byte->currentIndex();
    v.comStopIndex = ui->cbb_Com_Stop->currentIndex();
    // These two have no control on the panel; they come from the global strings that applySettings
    // can replace.
    v.cipMux = CipMuxCommand;
    v.cipMode = CipModeCommand;
    return v;
}

int Panel::comBaudIndex() const { return ui->cbb_Com_BaudRate->currentIndex(); }
void Panel::setComBaudIndex(int i) { selectIndex(ui->cbb_Com_BaudRate, i); }
void Panel::setComParityIndex(int i) { selectIndex(ui->cbb_Com_Parity, i); }
void Panel::setComByteIndex(int i) { selectIndex(ui->cbb_Com_Byte, i); }
void Panel::setComStopIndex(int i) { selectIndex(ui->cbb_Com_Stop, i); }
void Panel::setHeartbeatTime(const QString &v) { ui->edtl_HeartbeatTime->setText(v); }
void Panel::setWaitTime(const QString &v) { ui->edt_WaitTime->setText(v); }
void Panel::setWaitLen(const QString &v) { ui->edt_WaitLen->setText(v); }
void Panel::setRestartTime(const QString &v) { ui->edt_RestartTime->setText(v); }
void Panel::setHeartbeat(const QString &v) { ui->edt_HeartbeatFormat->setText(v); }
void Panel::setDevId(const QString &v) { ui->edt_DevID->setText(v); }
// Checks the wanted button rather than unchecking the other, because an exclusive group does not
// let its checked button be cleared with setChecked(false).
void Panel::setRegMode0(bool mode0) { (mode0 ? ui->rb_edt_DevID_0 : ui->rb_edt_DevID_1)->setChecked(true); }
void Panel::setWorkModeIndex(int i) { selectIndex(ui->cbb_WorkMode, i); }
// Changes the list only. The APN field keeps its text and enabled state until SetApnFixed or
// SetApnOther is called.
void Panel::setApnIndex(int i) { selectIndex(ui->cbb_APN, i); }

// Links are named by their number as text, as the device reports it: only
// "1" to "4" name one.
bool Panel::hasLink(const QString &n) const
{
    // The text must be exactly one character, so "01", "5" and an empty text name no link.
    return n.size() == 1 && n.at(0) >= QLatin1Char('1') && n.at(0) <= QLatin1Char('4');
}

// Callers must have checked hasLink first: the assertion is gone from release builds, and at(0)
// needs a text that is not empty. For example, "3" gives '3' - '0' = 3, which link() finds in
// entry 2.
const LinkControls &Panel::linkNamed(const QString &n) const
{
    Q_ASSERT(hasLink(n));
    return link(n.at(0).unicode() - '0');
}

void Panel::setLinkProtocolIndex(const QString &n, int i) { selectIndex(linkNamed(n).protocol, i); }
void Panel::setLinkHost(const QString &n, const QString &v) { linkNamed(n).host->setText(v); }
void Panel::setLinkPort(const QString &n, const QString &v) { linkNamed(n).port->setText(v); }
void Panel::setLinkEnabled(const QString &n, bool on) { linkNamed(n).enable->setChecked(on); }

// Copies the panel for storing. Unlike values(), it keeps protocol and baud rate as list indexes
// and includes the APN choice, so that applySettings can select the same entries again. A field
// added here needs its counterpart there.
DeviceSettings Panel::settings() const
{
    DeviceSettings s;
    s.apnIndex = ui->cbb_APN->currentIndex();
    s.apnText = ui->edt_APN_other->text();
    for (int n = 1; n <= 4; ++n) {
        const LinkControls &c = link(n);
        DeviceSettings::Link &l = s.links[n - 1];
        l.enabled = c.enable->isChecked();
        l.host = c.host->text();
        l.port = c.port->text();
        l.protocolIndex = c.protocol->currentIndex();
    }
    s.baudIndex = ui->cbb_Com_BaudRate->currentIndex();
    s.parityIndex = ui->cbb_Com_Parity->currentIndex();
    s.byteIndex = ui->cbb_Com_Byte->currentIndex();
    s.stopIndex = ui->cbb_Com_Stop->currentIndex();
    s.devId = ui->edt_DevID->text();
    s.heartbeat = ui->edt_HeartbeatFormat->text();
    s.heartbeatTime = ui->edtl_HeartbeatTime->text();
    s.waitTime = ui->edt_WaitTime->text();
    s.waitLen = ui->edt_WaitLen->text();
    s.restartTime = ui->edt_RestartTime->text();
    s.cipMux = CipMuxCommand;
    s.cipMode = CipModeCommand;
    s.workModeIndex = ui->cbb_WorkMode->currentIndex();
    s.regMode0 = ui->rb_edt_DevID_0->isChecked();
    s.devIdHex = ui->chk_DevID->isChecked();
    s.heartbeatHex = ui->chk_HeartbeatFormat->isChecked();
    return s;
}

void Panel::applySettings(const DeviceSettings &s)
{
    selectIndex(ui->cbb_APN, s.apnIndex);
    // Switches on the index the box really took. A stored index outside the list has become -1 by
    // now and leaves the APN field as it was.
    switch (ui->cbb_APN->currentIndex()) {
    case 0: SetApnFixed(QStringLiteral("CMNET")); break;
    case 1: SetApnFixed(QStringLiteral("UNINET")); break;
    // The stored text is used for the free entry only; presets ignore s.apnText and show their own
    // name.
    case 2: SetApnOther(s.apnText); break;
    default: break;
    }
    for (int n = 1; n <= 4; ++n) {
        const LinkControls &c = link(n);
        const DeviceSettings::Link &l = s.links[n - 1];
        c.enable->setChecked(l.enabled);
        c.host->setText(l.host);
        c.port->setText(l.port);
        selectIndex(c.protocol, l.protocolIndex);
    }
    selectIndex(ui->cbb_Com_BaudRate, s.baudIndex);
    selectIndex(ui->cbb_Com_Parity, s.parityIndex);
    selectIndex(ui->cbb_Com_Byte, s.byteIndex);
    selectIndex(ui->cbb_Com_Stop, s.stopIndex);
    for (auto [box, on] : {std::pair{ui->chk_DevID, s.devIdHex}, std::pair{ui->chk_HeartbeatFormat, s.heartbeatHex}}) {
        // Unblocked, the change would convert the text still in the field from before. Unchecking
        // could even be refused by chk_DevIDClick, which would set the box again if that old
        // packet had no plain form. The blocker ends with each pass of the loop.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    ui->edt_DevID->setText(s.devId);
    ui->edt_HeartbeatFormat->setText(s.heartbeat);
    ui->edtl_HeartbeatTime->setText(s.heartbeatTime);
    ui->edt_WaitTime->setText(s.waitTime);
    ui->edt_WaitLen->setText(s.waitLen);
    ui->edt_RestartTime->setText(s.restartTime);
    // Replaces the strings for the whole program, so the next values() picks them up.
    CipMuxCommand = s.cipMux;
    CipModeCommand = s.cipMode;
    selectIndex(ui->cbb_WorkMode, s.workModeIndex);
    setRegMode0(s.regMode0);
}
