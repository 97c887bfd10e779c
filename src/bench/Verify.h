#pragma once
#include "DeviceSettings.h"
#include "ValuesPanel.h"

#include <QList>
#include <QString>

// One value that the device reports otherwise than it was written. Fields
// are named as in a profile (DevID, IP2, BaudRate...); packets are shown
// as their field shows them (text, or hexadecimal with the HEX view on),
// the APN password as "****".
struct Difference {
    QString field, written, readBack;
};

// Compares what a write-all sent with what the device reported when read
// back into `readBack` (whose HEX views were on, so packets come as hex).
// The raw commands of steps 6 and 7 are not reported by the device and are
// not compared.
QList<Difference> compareWithDevice(const PanelValues &written, const ValuesPanel &readBack);

// A panel to read a device back into for compareWithDevice.
ValuesPanel readBackPanel();
