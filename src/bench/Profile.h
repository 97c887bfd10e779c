#pragma once
#include "DeviceSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A profile: the device parameters in an INI file, section [DTU], with the
// keys and value forms of program.ini's [DTU] section plus WorkMode (0-3),
// RegMode (0: the ID is sent once connected, 1: every packet carries it),
// DevIDHex and HeartbeatHex (0 or 1). Written by the tool or by hand; a key
// left out takes its factory value. Lines end in CR LF, LF or CR. Checked
// strictly, as the panel would send it: every line is a key of [DTU], a
// comment (;), a section header or blank; no key twice; no zero byte;
// numbers in decimal digits (ports 1-65535, the four times and lengths
// 0-4294967295); list indexes within their lists; an APN to send when the
// other APN is chosen; no empty raw command (CIPMUX, CIPMODE).
struct ProfileError {
    enum Kind { None, CannotRead, NoSection, UnknownKey, NotANumber, OutOfRange, NotHex, BadLine, DuplicateKey,
                OutsideSection, Empty, ZeroByte };
    Kind kind = None;
    QString key;     // the key at fault (empty for CannotRead, NoSection and BadLine)
    QString value;   // its value as written (the line itself for BadLine)
    int line = 0;    // the line number in the file, 0 when none
    explicit operator bool() const { return kind != None; }
};
// The fault in words, with its line number ("line 3: Port1 5001 is not a key line").
QString describe(const ProfileError &e);
// The same without the line number; with withKey false, a value's fault
// leaves its key out too ("99999 is out of range" for Port1=99999).
QString describeFault(const ProfileError &e, bool withKey = true);

// The keys of a profile (the spelling a profile is written with), each once.
QStringList profileKeys();
// The value that the line "KEY=text" gives: the text as the bytes it is
// written as read back (DeviceText.h), spaces around it and a pair of quotes
// around it dropped.
QString profileLineValue(const QString &text);

// Reads a profile; on any fault nothing is returned but the first fault.
DeviceSettings readProfile(const QByteArray &bytes, const QString &defaultHost, ProfileError *error);
DeviceSettings readProfileFile(const QString &path, const QString &defaultHost, ProfileError *error);

QByteArray writeProfile(const DeviceSettings &s);
// Replaces the file atomically; false with the reason.
bool saveProfileFile(const QString &path, const DeviceSettings &s, QString *error);
