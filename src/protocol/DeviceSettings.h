#pragma once
#include "PanelAccess.h"

#include <QString>

// Everything the parameter panel holds about a device, as the settings file
// stores it (list indexes, texts, flags), plus what only a profile keeps: the
// work mode, the registration mode and the two HEX views.
struct DeviceSettings {
    struct Link {
        bool enabled = false;
        QString host;
        QString port = QStringLiteral("2317");
        int protocolIndex = 0;   // 0 TCP, 1 UDP
    };
    int apnIndex = 0;            // 0 CMNET, 1 UNINET, 2 other
    QString apnText = QStringLiteral("CMNET");
    Link links[4];
    int baudIndex = 10, parityIndex = 0, byteIndex = 1, stopIndex = 0;
    QString devId = QStringLiteral("LOGIN:1001");
    QString heartbeat = QStringLiteral("LOG");
    QString heartbeatTime = QStringLiteral("50"), waitTime = QStringLiteral("10");
    QString waitLen = QStringLiteral("200"), restartTime = QStringLiteral("1800");
    QString cipMux = QStringLiteral("AT + CIPMUX = 0"), cipMode = QStringLiteral("AT + CIPMODE = 1");
    int workModeIndex = 0;
    bool regMode0 = true;
    bool devIdHex = false, heartbeatHex = false;

    // The factory values, with the given target host on the four links.
    static DeviceSettings factory(const QString &host);
    bool operator==(const DeviceSettings &o) const;
    bool operator!=(const DeviceSettings &o) const { return !(*this == o); }

    // The values the write-all sequence sends from.
    PanelValues toPanelValues() const;
};
