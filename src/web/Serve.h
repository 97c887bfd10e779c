#pragma once
#include <QString>

// dtu-cli serve: the options as given; the exit code. Runs until stopped
// (SIGINT, SIGTERM).
struct ServeOptions {
    QString url;         // the records' database, without a password
    QString listen;      // ADDRESS:PORT
    QString tokenFile;   // empty: a new token, printed at the start
};
int runServe(const ServeOptions &o);
