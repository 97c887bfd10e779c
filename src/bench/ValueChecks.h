#pragma once
#include "DeviceSettings.h"
#include "Profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Sets the value of one key (matched without regard to case) in `to` to its
// value in `from`; false for a name that is no profile key.
bool copyProfileValue(const QString &key, const DeviceSettings &from, DeviceSettings *to);

// A profile's values by key: the index of each key in profileKeys(), a key
// left out absent. A value is the text as a profile line gives it (see
// profileLineValue).
using ProfileValues = QList<std::optional<QString>>;
// The index of a key in profileKeys(), without regard to case; -1 for none.
int profileKeyIndex(const QString &key);
// The values of s as a profile that writeProfile wrote reads them.
ProfileValues profileValues(const DeviceSettings &s);
// Lays the values over *s, each checked as a profile's, in the order a
// profile's faults are found; the first fault (its key, never a line).
// *s is complete only when there is none.
ProfileError applyProfileValues(const ProfileValues &values, DeviceSettings *s);
