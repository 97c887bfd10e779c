#pragma once
#include "BenchRecord.h"
#include "DeviceSettings.h"
#include "ValuesPanel.h"

#include <QList>
#include <QString>

// Compares what a write-all sent with what the device reported when read
// back into `readBack` (whose HEX views were on, so packets come as hex).
// The raw commands of steps 6 and 7 are not reported by the device and are
// not compared.
QList<Difference> compareWithDevice(const PanelValues &written, const ValuesPanel &readBack);

// A panel to read a device back into for compareWithDevice.
ValuesPanel readBackPanel();
