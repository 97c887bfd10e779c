#pragma once
#include <QString>

// dtu-cli serve: the options as given; the exit code. Runs until stopped
// (SIGINT, SIGTERM).
struct ServeOptions {
    QString url;         // the records' database, without a password
    QString listen;      // ADDRESS:PORT
    QString tokenFile;   // empty: a new token, printed at the start
    QString shifts;      // the times of day shifts start: "06:00,14:00,22:00"
};
int runServe(const ServeOptions &o);
