#pragma once
#include "DeviceSettings.h"
#include "Profile.h"

#include <memory>

#include <QList>
#include <QString>

// What the value of each profile key must be, checked on the value itself
// wherever it comes from: a profile's line, a unit list's cell, the panel a
// list is laid over. One row per key, in the order a profile's faults are
// found; a zero byte in any value is found before them, in the order a
// profile is written.
struct ValueCheck {
    enum Kind {
        Index,     // an item of a panel list, min to max: decimal digits, spaces around them allowed
        Flag,      // 0 or 1, as an index
        Digits,    // a number the device takes as it stands: decimal digits only (ten at most), min to max
        Text,      // anything but a zero byte
        Command,   // a raw command: not empty
        Apn,       // with the other APN chosen (APN Index=2), an APN to send
        Packet,    // with its HEX view on, hexadecimal in whole bytes
    };
    QString key;   // as a profile writes it
    Kind kind;
    qint64 min = 0, max = 0;   // Index, Flag, Digits
};

const QList<ValueCheck> &valueChecks();
// The row of a key in valueChecks(), without regard to case; -1 for none.
int profileKeyIndex(const QString &key);
// The rows in the order a profile writes its keys.
const QList<int> &profileFileOrder();

// The value of a key in s, as its profile line gives it: an index or a flag
// in digits (RegMode=0 when the ID is sent once connected), a text as it is.
QString valueOf(int key, const DeviceSettings &s);

// Values laid over settings. Each value is checked on its own once, when it
// is laid; what two keys decide together (Apn, Packet) is checked on the
// settings they make.
class LaidValues
{
public:
    // Every key given, with its value in `under`.
    explicit LaidValues(const DeviceSettings &under);
    // A value as its profile line gives it; one that fails its own check
    // leaves the settings as they were.
    void set(int key, const QString &value);
    // The first fault, as a profile's is found: its kind, key and value,
    // never a line.
    ProfileError firstFault() const;
    // `under` with the values laid over it; complete only without a fault.
    const DeviceSettings &settings() const { return m_settings; }

private:
    DeviceSettings m_settings;
    QList<QString> m_values;
    QList<ProfileError::Kind> m_faults;   // of each value on its own
};
