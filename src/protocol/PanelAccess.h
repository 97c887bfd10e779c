#pragma once
#include <QString>
#include <QStringList>

// The device parameters as the panel holds them when a command is formed.
struct LinkValues {
    bool enabled = false;
    QString protocol;   // text of the selected item, empty when none
    QString host;
    QString port;
};

struct PanelValues {
    QString apnText;
    QString heartbeatTime, waitTime, waitLen, restartTime;
    QString heartbeat;
    bool heartbeatHex = false;
    QString devId;
    bool devIdHex = false;
    bool regMode0 = true;
    int workModeIndex = 0;
    LinkValues links[4];
    QString comBaudText;   // text of the selected item, empty when none
    int comParityIndex = 0;
    int comByteIndex = 1;
    int comStopIndex = 0;
    // The two raw commands of steps 6 and 7.
    QString cipMux = QStringLiteral("AT + CIPMUX = 0");
    QString cipMode = QStringLiteral("AT + CIPMODE = 1");
};

struct DeviceSettings;

// The two packet fields, each with its HEX view.
enum class Packet { Heartbeat, DevId };

// The narrow door through which the protocol reads and fills the panel.
class PanelAccess
{
public:
    virtual ~PanelAccess() = default;
    virtual PanelValues values() const = 0;
    // Every setting at once, as a profile holds them (a unit list's row is
    // laid over them, and they are put back after its unit).
    virtual DeviceSettings settings() const = 0;
    virtual void applySettings(const DeviceSettings &s) = 0;

    virtual int comBaudIndex() const = 0;
    virtual void setComBaudIndex(int index) = 0;
    virtual void setComParityIndex(int index) = 0;
    virtual void setComByteIndex(int index) = 0;
    virtual void setComStopIndex(int index) = 0;

    virtual void setHeartbeatTime(const QString &v) = 0;
    virtual void setWaitTime(const QString &v) = 0;
    virtual void setWaitLen(const QString &v) = 0;
    virtual void setRestartTime(const QString &v) = 0;
    virtual void setHeartbeat(const QString &v) = 0;
    virtual void setDevId(const QString &v) = 0;
    // A packet whose bytes a plain view cannot hold: its HEX view is
    // switched on (without converting the field) and shows hex as it stands.
    virtual void keepPacketHex(Packet which, const QString &hex) = 0;
    virtual void setRegMode0(bool mode0) = 0;
    virtual void setWorkModeIndex(int index) = 0;

    virtual void setApnIndex(int index) = 0;
    virtual void SetApnFixed(const QString &name) = 0;
    virtual void SetApnOther(const QString &text) = 0;
    // The values of the device's APN report as they came, before the panel's
    // rules pick what to show (a check of a write compares them all).
    virtual void apnReported(const QStringList &) {}
    // A setting the reply named but whose value could not be read (the panel
    // was given what it held before).
    virtual void notReported(const char *) {}

    // Links are named by the link number as text; only "1" to "4" exist.
    virtual bool hasLink(const QString &n) const = 0;
    virtual void setLinkProtocolIndex(const QString &n, int index) = 0;
    virtual void setLinkHost(const QString &n, const QString &v) = 0;
    virtual void setLinkPort(const QString &n, const QString &v) = 0;
    virtual void setLinkEnabled(const QString &n, bool on) = 0;
};
