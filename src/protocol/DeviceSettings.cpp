/*
 * Builds the factory settings, compares two sets of settings and turns a stored set into the form
 * that commands are made from. The stored form keeps list indexes, while the other form wants the
 * text of the protocol and of the baud rate, so toPanelValues looks those two up and copies the
 * remaining fields as they are.
 */
#include "DeviceSettings.h"
#include "Commands.h"

DeviceSettings DeviceSettings::factory(const QString &host)
{
    DeviceSettings s;
    for (int i = 0; i < 4; ++i) {
        // The first link starts enabled and the other three disabled, though all four get the
        // host; port and protocol keep the defaults of Link.
        s.links[i].enabled = i == 0;
        s.links[i].host = host;
    }
    return s;
}

bool DeviceSettings::operator==(const DeviceSettings &o) const
{
    for (int i = 0; i < 4; ++i) {
        const Link &a = links[i], &b = o.links[i];
        if (a.enabled != b.enabled || a.host != b.host || a.port != b.port || a.protocolIndex != b.protocolIndex)
            return false;
    }
    return apnIndex == o.apnIndex && apnText == o.apnText && baudIndex == o.baudIndex && parityIndex == o.parityIndex
           && byteIndex == o.byteIndex && stopIndex == o.stopIndex && devId == o.devId && heartbeat == o.heartbeat
           && heartbeatTime == o.heartbeatTime && waitTime == o.waitTime && waitLen == o.waitLen
           && restartTime == o.restartTime && cipMux == o.cipMux && cipMode == o.cipMode
           && workModeIndex == o.workModeIndex && regMode0 == o.regMode0 && devIdHex == o.devIdHex
           && heartbeatHex == o.heartbeatHex;
}

PanelValues DeviceSettings::toPanelValues() const
{
    static const char *const protocols[] = {"TCP", "UDP"};
    PanelValues v;
    // PanelValues has no place for apnIndex, so the text alone carries the APN choice.
    v.apnText = apnText;
    v.heartbeatTime = heartbeatTime;
    v.waitTime = waitTime;
    v.waitLen = waitLen;
    v.restartTime = restartTime;
    v.heartbeat = heartbeat;
    v.heartbeatHex = heartbeatHex;
    v.devId = devId;
    v.devIdHex = devIdHex;
    v.regMode0 = regMode0;
    v.workModeIndex = workModeIndex;
    for (int i = 0; i < 4; ++i) {
        v.links[i].enabled = links[i].enabled;
        // An index other than 0 or 1, such as -1, gives an empty text instead of reading outside
        // the table.
        v.links[i].protocol = links[i].protocolIndex == 0 || links[i].protocolIndex == 1
                                  ? QLatin1String(protocols[links[i].protocolIndex])
                                  : QString();
        v.links[i].host = links[i].host;
        v.links[i].port = links[i].port;
    }
    v.comBaudText = baudIndex >= 0 && baudIndex < kBaudRateCount ? QLatin1String(kBaudRates[baudIndex]) : QString();
    v.comParityIndex = parityIndex;
    v.comByteIndex = byteIndex;
    v.comStopIndex = stopIndex;
    v.cipMux = cipMux;
    v.cipMode = cipMode;
    return v;
}
