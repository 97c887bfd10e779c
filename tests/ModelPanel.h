/*
 * Gives tests a fixed set of expected panel values and a PanelAccess whose single-value setters
 * store what they receive. Code under test drives the setters through the interface; the test then
 * calls get() with a short name and compares one line of text. Most state sits in a single
 * PanelValues, but the baud index, APN index and APN state are kept beside it, so values() does
 * not report them.
 */
#pragma once
#include "DeviceSettings.h"
#include "PanelAccess.h"

#include <QStringList>

// The panel's values after restoring the factory values, with a host of the tests' own.
inline PanelValues factoryPanel()
{
    PanelValues v;
    v.apnText = "CMNET";
    v.heartbeatTime = "50";
    v.waitTime = "10";
    v.waitLen = "200";
    v.restartTime = "1800";
    v.heartbeat = "LOG";
    v.devId = "LOGIN:1001";
    v.workModeIndex = 0;
    // The four links differ only in that the first is enabled.
    for (int i = 0; i < 4; ++i)
        v.links[i] = LinkValues{i == 0, "TCP", "host.example", "2317"};
    v.comBaudText = "115200";
    v.comParityIndex = 0;
    v.comByteIndex = 1;
    v.comStopIndex = 0;
    return v;
}

// The panel as plain data, so the decoding is tested without a window.
class ModelPanel : public PanelAccess
{
public:
    ModelPanel()
    {
        v.apnText = "CMNET";
        // Every link starts disabled with host "h" and port "1", unlike factoryPanel(), so an
        // untouched link is easy to tell apart.
        for (auto &l : v.links)
            l = LinkValues{false, "TCP", "h", "1"};
    }
    PanelValues values() const override { return v; }
    // Settings do not round-trip: applySettings() drops its argument and this returns a default
    // object.
    DeviceSettings settings() const override { return DeviceSettings(); }
    void applySettings(const DeviceSettings &) override {}
    int comBaudIndex() const override { return baud; }
    void setComBaudIndex(int i) override { baud = i; }
    void setComParityIndex(int i) override { v.comParityIndex = i; }
    void setComByteIndex(int i) override { v.comByteIndex = i; }
    void setComStopIndex(int i) override { v.comStopIndex = i; }
    void setHeartbeatTime(const QString &s) override { v.heartbeatTime = s; }
    void setWaitTime(const QString &s) override { v.waitTime = s; }
    void setWaitLen(const QString &s) override { v.waitLen = s; }
    void setRestartTime(const QString &s) override { v.restartTime = s; }
    void setHeartbeat(const QString &s) override { v.heartbeat = s; }
    void setDevId(const QString &s) override { v.devId = s; }
    // The hex text replaces the packet's own text and raises its flag; setDevId() and
    // setHeartbeat() leave that flag alone.
    void keepPacketHex(Packet which, const QString &hex) override
    {
        (which == Packet::DevId ? v.devIdHex : v.heartbeatHex) = true;
        (which == Packet::DevId ? v.devId : v.heartbeat) = hex;
        kept << (which == Packet::DevId ? "id" : "hb");
    }
    void setRegMode0(bool m) override { v.regMode0 = m; }
    // An index outside 0 to 3 is stored as -1, so 4 reads back as "-1".
    void setWorkModeIndex(int i) override { v.workModeIndex = (i >= 0 && i < 4) ? i : -1; }
    void setApnIndex(int i) override { apnIndex = i; }
    // Text and state change together while apnIndex stays: setApnIndex(2), then SetApnOther("x"),
    // reads "2/x/free".
    void SetApnFixed(const QString &s) override { v.apnText = s; apnState = "fixed"; }
    void SetApnOther(const QString &s) override { v.apnText = s; apnState = "free"; }
    bool hasLink(const QString &n) const override { return QStringList{"1", "2", "3", "4"}.contains(n); }
    // Clamps instead of failing: "9" reaches link 4, and text that is no number converts to 0 and
    // reaches link 1. Only hasLink() tells a wrong name apart.
    LinkValues &link(const QString &n) { return v.links[qBound(1, n.toInt(), 4) - 1]; }
    void setLinkProtocolIndex(const QString &n, int i) override { link(n).protocol = i == 0 ? "TCP" : "UDP"; }
    void setLinkHost(const QString &n, const QString &s) override { link(n).host = s; }
    void setLinkPort(const QString &n, const QString &s) override { link(n).port = s; }
    void setLinkEnabled(const QString &n, bool on) override { link(n).enabled = on; }

    QString get(const QString &name) const
    {
        static const QStringList parity{"NONE", "ODD", "EVEN"};
        if (name == "baud") return QString::number(baud);
        // Indices 1, 0 and 0 for byte, stop and parity read "81NONE"; value() yields an empty
        // string for an index outside its list.
        if (name == "format") return QStringList{"7", "8"}.value(v.comByteIndex) + QStringList{"1", "2"}.value(v.comStopIndex) + parity.value(v.comParityIndex);
        if (name == "cfg") return QStringList{v.heartbeatTime, v.waitTime, v.waitLen, v.restartTime}.join('/');
        if (name == "hb") return v.heartbeat;
        if (name == "id") return v.devId + (v.regMode0 ? "/0" : "/1");
        if (name == "work") return QString::number(v.workModeIndex);
        if (name == "kept") return kept.join(',');
        if (name == "apn") return QString::number(apnIndex) + "/" + v.apnText + "/" + apnState;
        if (name.startsWith("link")) {
            const LinkValues &l = v.links[name.mid(4).toInt() - 1];
            return QStringList{l.protocol, l.host, l.port, l.enabled ? "on" : "off"}.join('/');
        }
        // An unknown name shows up as a mismatch in the comparison.
        return "?";
    }

    PanelValues v;
    QStringList kept;   // packets whose HEX view was kept, in order
    int baud = 10;
    int apnIndex = 0;
    QString apnState = "fixed";
};

