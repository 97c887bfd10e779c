/*
 * Stands between the reply decoder and the panel being filled: each setter that has a profile name
 * notes it in m_seen and then forwards the value to m_target. After the read, missing() compares
 * the notes with the full list of names. reset must come before any forwarded call, as there is no
 * target until then, and it also starts the notes afresh.
 */
#pragma once
#include "DeviceSettings.h"
#include "PanelAccess.h"

#include <QSet>
#include <QStringList>

// Passes a read's values on to the panel they fill and notes which settings
// the device reported, by their profile names, so that a read can say which
// ones it did not get.
class RecordingPanel : public PanelAccess
{
public:
    void reset(PanelAccess *target)
    {
        // The target is borrowed, not owned, and must outlive the read that fills it.
        m_target = target;
        m_seen.clear();
    }
    // The settings a whole read fills that were not reported, in profile order.
    QStringList missing() const
    {
        // These names must match those the setters pass to seen() letter for letter, or a setting
        // that was reported would still be listed as missing. With three names for each of the
        // four links the list has 25 entries.
        QStringList all{QStringLiteral("BaudRate"), QStringLiteral("Parity"), QStringLiteral("Byte"), QStringLiteral("Stop"),
                        QStringLiteral("APN"), QStringLiteral("HeartbeatTime"), QStringLiteral("WaitTime"),
                        QStringLiteral("WaitLength"), QStringLiteral("RestartTime"), QStringLiteral("HeartbeatFormat"),
                        QStringLiteral("DevID"), QStringLiteral("RegMode"), QStringLiteral("WorkMode")};
        for (int n = 1; n <= 4; ++n)
            all << QStringLiteral("IP%1").arg(n) << QStringLiteral("Port%1").arg(n) << QStringLiteral("enable%1").arg(n);
        QStringList out;
        for (const QString &k : all)
            if (!m_seen.contains(k))
                out << k;
        return out;
    }

    PanelValues values() const override { return m_target->values(); }
    DeviceSettings settings() const override { return m_target->settings(); }
    void applySettings(const DeviceSettings &s) override { m_target->applySettings(s); }
    int comBaudIndex() const override { return m_target->comBaudIndex(); }
    // The comma runs seen() first and the forwarding second. The name is noted whatever the value
    // is, so a caller that only puts an old value back has to call notReported afterwards.
    void setComBaudIndex(int i) override { seen("BaudRate"), m_target->setComBaudIndex(i); }
    void setComParityIndex(int i) override { seen("Parity"), m_target->setComParityIndex(i); }
    void setComByteIndex(int i) override { seen("Byte"), m_target->setComByteIndex(i); }
    void setComStopIndex(int i) override { seen("Stop"), m_target->setComStopIndex(i); }
    void setHeartbeatTime(const QString &v) override { seen("HeartbeatTime"), m_target->setHeartbeatTime(v); }
    void setWaitTime(const QString &v) override { seen("WaitTime"), m_target->setWaitTime(v); }
    void setWaitLen(const QString &v) override { seen("WaitLength"), m_target->setWaitLen(v); }
    void setRestartTime(const QString &v) override { seen("RestartTime"), m_target->setRestartTime(v); }
    void setHeartbeat(const QString &v) override { seen("HeartbeatFormat"), m_target->setHeartbeat(v); }
    void setDevId(const QString &v) override { seen("DevID"), m_target->setDevId(v); }
    void keepPacketHex(Packet which, const QString &hex) override
    {
        // A packet kept as hex counts as reported under the same name as one shown as text.
        seen(which == Packet::DevId ? "DevID" : "HeartbeatFormat");
        m_target->keepPacketHex(which, hex);
    }
    void setRegMode0(bool mode0) override { seen("RegMode"), m_target->setRegMode0(mode0); }
    void setWorkModeIndex(int i) override { seen("WorkMode"), m_target->setWorkModeIndex(i); }
    // The three APN setters share one name, so any of them is enough to count the APN as reported.
    void setApnIndex(int i) override { seen("APN"), m_target->setApnIndex(i); }
    void SetApnFixed(const QString &name) override { seen("APN"), m_target->SetApnFixed(name); }
    void SetApnOther(const QString &text) override { seen("APN"), m_target->SetApnOther(text); }
    // Does not count as reported by itself: an APN reply that leads to none of the setters stays
    // in missing().
    void apnReported(const QStringList &v) override { m_target->apnReported(v); }
    // Takes back a name noted earlier in the read, so it must follow the setter; the target is not
    // told.
    void notReported(const char *key) override { m_seen.remove(QLatin1String(key)); }
    bool hasLink(const QString &n) const override { return m_target->hasLink(n); }
    // Forwarded without a note, because missing() has no name for a link's protocol.
    void setLinkProtocolIndex(const QString &n, int i) override { m_target->setLinkProtocolIndex(n, i); }
    void setLinkHost(const QString &n, const QString &v) override { seen("IP", n), m_target->setLinkHost(n, v); }
    void setLinkPort(const QString &n, const QString &v) override { seen("Port", n), m_target->setLinkPort(n, v); }
    void setLinkEnabled(const QString &n, bool on) override { seen("enable", n), m_target->setLinkEnabled(n, on); }

private:
    // For a link the number is joined to the key, so "Port" and "3" give "Port3".
    void seen(const char *key, const QString &n = QString()) { m_seen.insert(QLatin1String(key) + n); }
    PanelAccess *m_target = nullptr;
    QSet<QString> m_seen;
};
