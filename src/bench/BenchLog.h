#pragma once
#include <QDateTime>
#include <QString>

// One attempt at the bench, as a line of the bench log.
struct BenchRecord {
    QDateTime when;
    QString port;      // as chosen ("COM1") and, where it differs, the device path
    QString action;    // read, write, defaults
    QString result;    // ok, verified, not verified, refused, stopped, timeout, failed, restarted,
                       // no banner, port cannot be opened, no number left, counter not saved, ...
    qint64 number = -1;   // the unit number this attempt took, -1 for none
    // What became of it: "used" (the command that carries it went out),
    // "returned" (it never left the PC and went back to the counter),
    // "unused" (it never left the PC, but a later number was already taken).
    QString numberFate;
    QString unitId;    // the registration packet written (or read)
    QString differences;
    // Where a failed attempt stopped ("write step 7", "read step 2",
    // "verify"); not a column of the log.
    QString failedStep;
    // A unit the bench took (on its power-up, at a station) and acted on:
    // what the passed and failed counts and the yield are made of. Plain
    // reads and writes, and attempts that ended before a byte went to a
    // unit (no number, counter or log failed), are not counted.
    bool unit = false;
    // A command of the attempt went out to a device.
    bool reached = false;
};

// Appends records to a CSV file (UTF-8; a header line first when the file
// is new or empty). The file is opened, appended, synced to disk and closed
// for each call, under a lock of its own, so a crash loses nothing written
// before it. A write or sync that fails takes its bytes back: the file holds
// whole lines only. False with the reason.
bool appendBenchLog(const QString &path, const BenchRecord &record, QString *error);
bool appendBenchLog(const QString &path, const QList<BenchRecord> &records, QString *error);
// Whether a line could be appended to the file now: it opens (it is made
// when missing) and, where the file system can tell, has room for a line.
bool benchLogWritable(const QString &path, QString *error);
// The record as a line of the log, without its line end.
QString benchLogLine(const BenchRecord &record);

// A CSV field, quoted where it must be; a cell that a spreadsheet would take
// for a formula (=, +, -, @ first) is made inert with a leading apostrophe.
QString csvField(const QString &text);
// The record's number column: "7", "7 returned", "7 unused", or empty.
QString numberCell(const BenchRecord &record);
