#pragma once
#include <QDateTime>
#include <QString>

// One finished action at the bench, as a line of the bench log.
struct BenchRecord {
    QDateTime when;
    QString port;      // as chosen ("COM1") and, where it differs, the device path
    QString action;    // read, write, defaults
    QString result;    // ok, verified, not verified, refused, stopped, timeout, failed
    QString unitId;    // the registration packet written (or read)
    QString differences;
};

// Appends the record to a CSV file (UTF-8; a header line first when the file
// is new or empty). The file is opened, appended and closed for each line,
// so a crash loses nothing written before it. False with the reason.
bool appendBenchLog(const QString &path, const BenchRecord &record, QString *error);

// A CSV field, quoted where it must be.
QString csvField(const QString &text);
