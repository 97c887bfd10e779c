#pragma once
#include "DeviceSettings.h"

#include <QByteArray>
#include <QString>

// A profile: the device parameters in an INI file, section [DTU], with the
// keys and value forms of program.ini's [DTU] section plus WorkMode (0-3),
// RegMode (0: the ID is sent once connected, 1: every packet carries it),
// DevIDHex and HeartbeatHex (0 or 1). Written by the tool or by hand; a key
// left out takes its factory value.
struct ProfileError {
    enum Kind { None, CannotRead, NoSection, UnknownKey, NotANumber, OutOfRange, NotHex };
    Kind kind = None;
    QString key;     // the key at fault (empty for CannotRead and NoSection)
    QString value;   // its value as written
    explicit operator bool() const { return kind != None; }
};

// Reads a profile; on any fault nothing is returned but the first fault.
DeviceSettings readProfile(const QByteArray &bytes, const QString &defaultHost, ProfileError *error);
DeviceSettings readProfileFile(const QString &path, const QString &defaultHost, ProfileError *error);

QByteArray writeProfile(const DeviceSettings &s);
// Replaces the file atomically; false with the reason.
bool saveProfileFile(const QString &path, const DeviceSettings &s, QString *error);
