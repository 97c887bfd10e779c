#pragma once
#include "DeviceSettings.h"
#include "PanelAccess.h"

#include <QObject>
#include <array>
#include <functional>

namespace Ui { class Tfrm_Main; }
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// The factory target host of the four network links (a build setting).
QString DefaultServerHost();

// What the panel needs of the window around it.
class PanelHost
{
public:
    virtual ~PanelHost() = default;
    virtual void showApnDialog() = 0;
    virtual void showPlainMessage(const QString &text) = 0;
    virtual void addInfo(const QString &text) = 0;
    // Presses the write-all button from code; failures go to the caller.
    virtual void pressSetAll() = 0;
    // Runs a user's action; a failure it raises is shown in the error box.
    virtual void guarded(const std::function<void()> &action) = 0;
};

// The controls of network link n (1 to 4).
struct LinkControls {
    QWidget *page;
    QCheckBox *enable;
    QLabel *lblIP, *lblProtocol, *lblPort;
    QLineEdit *host;
    QComboBox *protocol;
    QLineEdit *port;
};

// The device parameter group of the main window.
class Panel : public QObject, public PanelAccess
{
    Q_OBJECT
public:
    Panel(Ui::Tfrm_Main *ui, PanelHost *host, QObject *parent = nullptr);

    void SetApnFixed(const QString &name) override;
    void SetApnOther(const QString &text) override;
    void cbb_APNChange(int index);
    void edt_APN_otherClick();
    void lbl_Hint_APNClick(QObject *sender);
    void RestoreDefaults();
    void chk_DevIDClick(QObject *sender);

    // Everything the panel holds, and the same put in (a profile): the APN
    // field takes its state from the list as at start, the HEX views are set
    // without converting their fields, the raw commands go to CipMuxCommand
    // and CipModeCommand.
    DeviceSettings settings() const override;
    void applySettings(const DeviceSettings &s) override;

    // Link n, 1 to 4.
    const LinkControls &link(int n) const { return m_links.at(size_t(n - 1)); }

    // PanelAccess
    PanelValues values() const override;
    int comBaudIndex() const override;
    void setComBaudIndex(int index) override;
    void setComParityIndex(int index) override;
    void setComByteIndex(int index) override;
    void setComStopIndex(int index) override;
    void setHeartbeatTime(const QString &v) override;
    void setWaitTime(const QString &v) override;
    void setWaitLen(const QString &v) override;
    void setRestartTime(const QString &v) override;
    void setHeartbeat(const QString &v) override;
    void setDevId(const QString &v) override;
    void keepPacketHex(Packet which, const QString &hex) override;
    void setRegMode0(bool mode0) override;
    void setWorkModeIndex(int index) override;
    void setApnIndex(int index) override;
    bool hasLink(const QString &n) const override;
    void setLinkProtocolIndex(const QString &n, int index) override;
    void setLinkHost(const QString &n, const QString &v) override;
    void setLinkPort(const QString &n, const QString &v) override;
    void setLinkEnabled(const QString &n, bool on) override;

private:
    const LinkControls &linkNamed(const QString &n) const;
    QString packetLabel(Packet which) const;

    Ui::Tfrm_Main *ui;
    PanelHost *m_host;
    std::array<LinkControls, 4> m_links;
};

// Selects an index; anything outside the list leaves no selection.
void selectIndex(QComboBox *box, int index);
