#pragma once
#include "BenchRecord.h"
#include "PanelAccess.h"
#include "UnitRules.h"

// What an attempt did, as it ends: everything its record is made of.
struct AttemptEnd {
    QDateTime when;
    QString station, port, action, result;
    bool reached = false;        // a command of it went out to a device
    bool unitAttempt = false;    // it counts as a unit's though nothing was sent
    bool fromPowerUp = false;    // its unit was taken on its power-up
    qint64 number = -1;          // -1: none
    QString series;              // the pattern the number is of
    UnitRules::NumberFate numberFate = UnitRules::NumberFate::None;
    bool hasRow = false;         // its values came from a row of a unit list
    QString listPath;            // that list's file
    int listRow = 0;             // that row's line
    bool rework = false;
    QString unitId, identity, failedStep;
    QList<Difference> differences;
    QString note;                // stands in the differences column when set
    double seconds = 0;
    qint32 speedFound = 0;
    QString profilePath, profileSha256;
    bool writeStarted = false;   // its write went to the protocol
    PanelValues written;         // the values that write sent
};

// The attempt's record, as the records, the log and the windows get it.
BenchRecord makeUnitRecord(const AttemptEnd &a);
// A label that did not print: an attempt of its own, on record, while its
// unit stays passed.
BenchRecord makeLabelFailedRecord(const BenchRecord &unit, const QString &why);
