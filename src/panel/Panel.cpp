#include "Panel.h"
#include "Catalogue.h"
#include "ClickFilter.h"
#include "HexCodec.h"
#include "KeyFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

QString DefaultServerHost()
{
    return QStringLiteral(DTU_DEFAULT_SERVER_HOST);
}

void selectIndex(QComboBox *box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

template <class T> T *Panel::w(const QString &name) const
{
    T *c = m_root->findChild<T *>(name);
    Q_ASSERT_X(c, "Panel", qPrintable(name));
    return c;
}

namespace {
struct Hint {
    int tag;
    const char *key;
};
const Hint kHints[] = {
    {1, "lang_Hint_APN"},          {5, "lang_Hint_ComBaudRate"}, {6, "lang_Hint_ComParam"},
    {7, "lang_Hint_DevID"},        {8, "lang_Hint_HeartbeatFormat"}, {9, "lang_Hint_HeartbeatTime"},
    {10, "lang_Hint_WaitLen"},     {11, "lang_Hint_WaitTime"},   {12, "lang_Hint_ResetTime"},
    {13, "lang_Hint_IDMode0"},     {14, "lang_Hint_IDMode1"},    {15, "lang_Hint_WorkMode"},
};
const char *const kHintLabels[] = {"lbl_Hint_APN", "lbl_Hint_ComBaudRate", "lbl_Hint_ComParam", "lbl_Hint_DevID",
                                   "lbl_Hint_HbF", "lbl_Hint_HbT", "lbl_Hint_WaitLen", "lbl_Hint_WaitTime",
                                   "lbl1", "Label1", "Label4", "Label3"};
const char *const kNumericFields[] = {"edtl_HeartbeatTime", "edt_WaitLen", "edt_WaitTime", "edt_RestartTime",
                                      "edt_Port1", "edt_Port2", "edt_Port3", "edt_Port4"};
} // namespace

Panel::Panel(QWidget *root, PanelHost *host) : QObject(root), m_root(root), m_host(host)
{
    for (int n = 1; n <= 4; ++n)
        w<QLineEdit>(QStringLiteral("edt_IP%1").arg(n))->setText(DefaultServerHost());

    auto *numeric = new NumericKeyFilter(this);
    for (const char *name : kNumericFields)
        w<QLineEdit>(QLatin1String(name))->installEventFilter(numeric);

    auto *hints = new ClickFilter(this, [this](QObject *label) {
        m_host->guarded([this, label] { lbl_Hint_APNClick(label); });
    });
    for (const char *name : kHintLabels)
        w<QWidget>(QLatin1String(name))->installEventFilter(hints);

    auto *apnClick = new ClickFilter(this, [this](QObject *) {
        m_host->guarded([this] { edt_APN_otherClick(); });
    });
    w<QLineEdit>(QStringLiteral("edt_APN_other"))->installEventFilter(apnClick);

    connect(w<QComboBox>(QStringLiteral("cbb_APN")), &QComboBox::activated, this,
            [this](int i) { m_host->guarded([this, i] { cbb_APNChange(i); }); });
    for (const char *name : {"chk_DevID", "chk_HeartbeatFormat"}) {
        QCheckBox *box = w<QCheckBox>(QLatin1String(name));
        connect(box, &QCheckBox::toggled, this,
                [this, box] { m_host->guarded([this, box] { chk_DevIDClick(box); }); });
    }
}

void Panel::SetApnFixed(const QString &name)
{
    QLineEdit *e = w<QLineEdit>(QStringLiteral("edt_APN_other"));
    e->setText(name);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    e->setPalette(p);
    e->setEnabled(false);
}

void Panel::SetApnOther(const QString &text)
{
    QLineEdit *e = w<QLineEdit>(QStringLiteral("edt_APN_other"));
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
    case 2:
        SetApnOther(QString());
        m_host->showApnDialog();
        break;
    default: break;
    }
}

void Panel::edt_APN_otherClick()
{
    if (w<QLineEdit>(QStringLiteral("edt_APN_other"))->isEnabled())
        m_host->showApnDialog();
}

void Panel::lbl_Hint_APNClick(QObject *sender)
{
    const int tag = sender->property("tag").toInt();
    for (const Hint &h : kHints)
        if (h.tag == tag) {
            m_host->showPlainMessage(GetText(h.key));
            return;
        }
}

void Panel::RestoreDefaults()
{
    w<QComboBox>(QStringLiteral("cbb_APN"))->setCurrentIndex(0);
    w<QLineEdit>(QStringLiteral("edt_APN_other"))->setText(QStringLiteral("CMNET"));
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        w<QCheckBox>(QStringLiteral("chk_NetPort") + s)->setChecked(n == 1);
        w<QLineEdit>(QStringLiteral("edt_IP") + s)->setText(DefaultServerHost());
        w<QLineEdit>(QStringLiteral("edt_Port") + s)->setText(QStringLiteral("2317"));
        w<QComboBox>(QStringLiteral("cbb_NetProtocol") + s)->setCurrentIndex(0);
    }
    w<QComboBox>(QStringLiteral("cbb_Com_BaudRate"))->setCurrentIndex(10);
    w<QComboBox>(QStringLiteral("cbb_Com_Parity"))->setCurrentIndex(0);
    w<QComboBox>(QStringLiteral("cbb_Com_Byte"))->setCurrentIndex(1);
    w<QComboBox>(QStringLiteral("cbb_Com_Stop"))->setCurrentIndex(0);
    w<QLineEdit>(QStringLiteral("edt_DevID"))->setText(QStringLiteral("LOGIN:1001"));
    w<QRadioButton>(QStringLiteral("rb_edt_DevID_0"))->setChecked(true);
    w<QComboBox>(QStringLiteral("cbb_WorkMode"))->setCurrentIndex(0);
    w<QLineEdit>(QStringLiteral("edt_HeartbeatFormat"))->setText(QStringLiteral("LOG"));
    w<QLineEdit>(QStringLiteral("edtl_HeartbeatTime"))->setText(QStringLiteral("50"));
    w<QLineEdit>(QStringLiteral("edt_WaitLen"))->setText(QStringLiteral("200"));
    w<QLineEdit>(QStringLiteral("edt_WaitTime"))->setText(QStringLiteral("10"));
    w<QLineEdit>(QStringLiteral("edt_RestartTime"))->setText(QStringLiteral("1800"));
    m_host->pressSetAll();
}

void Panel::chk_DevIDClick(QObject *sender)
{
    const int tag = sender->property("tag").toInt();
    const char *field = tag == 1 ? "edt_DevID" : tag == 2 ? "edt_HeartbeatFormat" : nullptr;
    if (!field)
        return;
    QLineEdit *e = w<QLineEdit>(QLatin1String(field));
    const bool ticked = static_cast<QCheckBox *>(sender)->isChecked();
    e->setText(ticked ? StrToHexText(e->text()) : HexTextToStr(e->text()));
}

PanelValues Panel::values() const
{
    PanelValues v;
    auto text = [this](const char *name) { return w<QLineEdit>(QLatin1String(name))->text(); };
    auto index = [this](const char *name) { return w<QComboBox>(QLatin1String(name))->currentIndex(); };
    v.apnText = text("edt_APN_other");
    v.heartbeatTime = text("edtl_HeartbeatTime");
    v.waitTime = text("edt_WaitTime");
    v.waitLen = text("edt_WaitLen");
    v.restartTime = text("edt_RestartTime");
    v.heartbeat = text("edt_HeartbeatFormat");
    v.heartbeatHex = w<QCheckBox>(QStringLiteral("chk_HeartbeatFormat"))->isChecked();
    v.devId = text("edt_DevID");
    v.devIdHex = w<QCheckBox>(QStringLiteral("chk_DevID"))->isChecked();
    v.regMode0 = w<QRadioButton>(QStringLiteral("rb_edt_DevID_0"))->isChecked();
    v.workModeIndex = index("cbb_WorkMode");
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        LinkValues &l = v.links[n - 1];
        l.enabled = w<QCheckBox>(QStringLiteral("chk_NetPort") + s)->isChecked();
        l.protocol = w<QComboBox>(QStringLiteral("cbb_NetProtocol") + s)->currentText();
        l.host = w<QLineEdit>(QStringLiteral("edt_IP") + s)->text();
        l.port = w<QLineEdit>(QStringLiteral("edt_Port") + s)->text();
    }
    v.comBaudText = w<QComboBox>(QStringLiteral("cbb_Com_BaudRate"))->currentText();
    v.comParityIndex = index("cbb_Com_Parity");
    v.comByteIndex = index("cbb_Com_Byte");
    v.comStopIndex = index("cbb_Com_Stop");
    return v;
}

int Panel::comBaudIndex() const { return w<QComboBox>(QStringLiteral("cbb_Com_BaudRate"))->currentIndex(); }
void Panel::setComBaudIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_Com_BaudRate")), i); }
void Panel::setComParityIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_Com_Parity")), i); }
void Panel::setComByteIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_Com_Byte")), i); }
void Panel::setComStopIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_Com_Stop")), i); }
void Panel::setHeartbeatTime(const QString &v) { w<QLineEdit>(QStringLiteral("edtl_HeartbeatTime"))->setText(v); }
void Panel::setWaitTime(const QString &v) { w<QLineEdit>(QStringLiteral("edt_WaitTime"))->setText(v); }
void Panel::setWaitLen(const QString &v) { w<QLineEdit>(QStringLiteral("edt_WaitLen"))->setText(v); }
void Panel::setRestartTime(const QString &v) { w<QLineEdit>(QStringLiteral("edt_RestartTime"))->setText(v); }
void Panel::setHeartbeat(const QString &v) { w<QLineEdit>(QStringLiteral("edt_HeartbeatFormat"))->setText(v); }
void Panel::setDevId(const QString &v) { w<QLineEdit>(QStringLiteral("edt_DevID"))->setText(v); }
void Panel::setRegMode0(bool mode0)
{
    w<QRadioButton>(mode0 ? QStringLiteral("rb_edt_DevID_0") : QStringLiteral("rb_edt_DevID_1"))->setChecked(true);
}
void Panel::setWorkModeIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_WorkMode")), i); }
void Panel::setApnIndex(int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_APN")), i); }

bool Panel::hasLink(const QString &n) const
{
    return m_root->findChild<QCheckBox *>(QStringLiteral("chk_NetPort") + n) != nullptr;
}
void Panel::setLinkProtocolIndex(const QString &n, int i) { selectIndex(w<QComboBox>(QStringLiteral("cbb_NetProtocol") + n), i); }
void Panel::setLinkHost(const QString &n, const QString &v) { w<QLineEdit>(QStringLiteral("edt_IP") + n)->setText(v); }
void Panel::setLinkPort(const QString &n, const QString &v) { w<QLineEdit>(QStringLiteral("edt_Port") + n)->setText(v); }
void Panel::setLinkEnabled(const QString &n, bool on) { w<QCheckBox>(QStringLiteral("chk_NetPort") + n)->setChecked(on); }
