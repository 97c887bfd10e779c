#pragma once
#include <QString>

class QLibrary;

// A library the program loads when it is first needed instead of linking it:
// a start that never needs it does not load it, nor what it brings along.
struct OnDemandLibrary {
    QLibrary *library = nullptr;   // loaded, and never unloaded; null when it could not be
    QString file;                  // the file loaded, or tried
    bool absent = false;           // not installed (rather than there and unusable)
    QString error;                 // the loader's reason, when it could not be loaded
};

// Loads lib<name>.so.<version> as the system's loader finds it, or the file
// that the environment variable `env` names (a library kept in a place of its
// own). Each caller loads its library once (std::call_once), so that threads
// asking at the same moment share one load.
OnDemandLibrary loadOnDemand(const char *env, const QString &name, int version);
