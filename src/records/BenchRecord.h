#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// One value that the device reports otherwise than it was written. Fields
// are named as in a profile (DevID, IP2, BaudRate...); packets are shown
// as their field shows them (text, or hexadecimal with the HEX view on),
// the APN password as "****".
struct Difference {
    QString field, written, readBack;
};

// One attempt at the bench: a line of the bench log, a JSON line, a row of
// the database.
struct BenchRecord {
    QString id;        // the attempt's own (a UUID): recorded once, wherever it goes
    QDateTime when;
    QString station;   // the station's name (with a database)
    QString port;      // as chosen ("COM1") and, where it differs, the device path
    QString action;    // read, write, defaults
    QString result;    // ok, verified, not verified, refused, stopped, timeout, failed, restarted,
                       // no banner, port cannot be opened, no number left, counter not saved, ...
    qint64 number = -1;   // the unit number this attempt took, -1 for none
    // What became of it: "used" (the command that carries it went out),
    // "returned" (it never left the PC and went back to the counter),
    // "unused" (it never left the PC, but a later number was already taken).
    QString numberFate;
    QString series;    // the numbering pattern the number is of
    bool rework = false;   // the number is the one this unit was given before
    QString unitId;    // the registration packet written (or read)
    QString identity;  // what the unit answered to the identity query
    QString listName;  // the unit list the unit's values came from (its file name)
    int listRow = 0;   // the line of its row there, 0 for none
    QString differences;        // in words; or the settings a read missed
    QList<Difference> differenceList;
    // Where a failed attempt stopped ("write step 7", "read step 2",
    // "verify"); not a column of the log.
    QString failedStep;
    double seconds = 0;         // from the unit's power-up (or the start) to the result
    qint32 speedFound = 0;      // the bit rate the unit was found on, 0: the port's own
    QString profilePath, profileSha256;
    QString valuesSha256;       // of the values written
    // A unit the bench took (on its power-up, at a station) and acted on:
    // what the passed and failed counts and the yield are made of. Plain
    // reads and writes, and attempts that ended before a byte went to a
    // unit (no number, counter or log failed), are not counted.
    bool unit = false;
    // A command of the attempt went out to a device.
    bool reached = false;

    bool passed() const;
    // The station, not the unit, ended the attempt before the unit's values
    // went out (the database away, no number or row left, the log or the
    // counter failing): neither passed nor failed.
    bool notWritten() const;
};

// A new attempt's id.
QString newAttemptId();

// The record as a JSON object (a line of --jsonl, of the spool) and back.
QJsonObject recordJson(const BenchRecord &r);
BenchRecord recordFromJson(const QJsonObject &o);
