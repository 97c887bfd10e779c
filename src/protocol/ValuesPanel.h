/*
 * Holds the device settings in one DeviceSettings member that the setters write and values() and
 * settings() read, so code that works through PanelAccess can fill it like a screen. Setters
 * change single fields, so whatever none of them touches keeps its starting value. Link setters
 * index through link() without a check, so hasLink() has to be true for the name first.
 */
#pragma once
#include "DeviceSettings.h"
#include "PanelAccess.h"

#include <QStringList>

// A panel without widgets: the device settings as data, filled by the read
// sequence like the window's panel. The command line reads into one, and the
// check after a write reads the device back into one.
class ValuesPanel : public PanelAccess
{
public:
    explicit ValuesPanel(const DeviceSettings &start = DeviceSettings()) : s(start) {}

    PanelValues values() const override { return s.toPanelValues(); }
    DeviceSettings settings() const override { return s; }
    void applySettings(const DeviceSettings &settings) override { s = settings; }
    int comBaudIndex() const override { return s.baudIndex; }
    void setComBaudIndex(int i) override { s.baudIndex = i; }
    void setComParityIndex(int i) override { s.parityIndex = i; }
    void setComByteIndex(int i) override { s.byteIndex = i; }
    void setComStopIndex(int i) override { s.stopIndex = i; }
    void setHeartbeatTime(const QString &v) override { s.heartbeatTime = v; }
    void setWaitTime(const QString &v) override { s.waitTime = v; }
    void setWaitLen(const QString &v) override { s.waitLen = v; }
    void setRestartTime(const QString &v) override { s.restartTime = v; }
    void setHeartbeat(const QString &v) override { s.heartbeat = v; }
    void setDevId(const QString &v) override { s.devId = v; }
    // The hex digits go into the same field as plain text would, so the flag set beside it tells
    // which form the field holds. A packet other than DevId lands in the heartbeat pair.
    void keepPacketHex(Packet which, const QString &hex) override
    {
        (which == Packet::DevId ? s.devIdHex : s.heartbeatHex) = true;
        (which == Packet::DevId ? s.devId : s.heartbeat) = hex;
    }
    void setRegMode0(bool mode0) override { s.regMode0 = mode0; }
    // An index out of range is folded to -1: 3 stays 3, while 4 becomes -1. setApnIndex() does the
    // same for 0 to 2.
    void setWorkModeIndex(int i) override { s.workModeIndex = i >= 0 && i < 4 ? i : -1; }
    void setApnIndex(int i) override { s.apnIndex = i >= 0 && i < 3 ? i : -1; }
    void SetApnFixed(const QString &name) override { s.apnText = name; }
    void SetApnOther(const QString &text) override
    {
        // Free text moves the index to 2 along with it, while SetApnFixed() changes the text
        // alone.
        s.apnText = text;
        s.apnIndex = 2;
    }
    void apnReported(const QStringList &values) override { reportedApn = values; }
    bool hasLink(const QString &n) const override
    {
        return n.size() == 1 && n.at(0) >= QLatin1Char('1') && n.at(0) <= QLatin1Char('4');
    }
    void setLinkProtocolIndex(const QString &n, int i) override { link(n).protocolIndex = i; }
    void setLinkHost(const QString &n, const QString &v) override { link(n).host = v; }
    void setLinkPort(const QString &n, const QString &v) override { link(n).port = v; }
    void setLinkEnabled(const QString &n, bool on) override { link(n).enabled = on; }

    DeviceSettings s;
    QStringList reportedApn;   // the APN report's values, empty until one came

private:
    // Name "1" gives links[0] and "4" gives links[3]; an empty name has no first character to
    // read.
    DeviceSettings::Link &link(const QString &n) { return s.links[n.at(0).unicode() - '1']; }
};
