#pragma once
#include "Bench.h"
#include "BenchSetup.h"

#include <QString>
#include <functional>

class QWidget;
class RecordsClient;

// Bench -> Database...: where numbers and records are kept when several
// stations share them. An empty URL keeps them in the settings folder.
struct DatabaseChoice {
    QString url, station;
};
// False when cancelled. tryIt is asked before the dialog closes (the URL
// holds no password, the database can be used; dialog: to ask a question
// over); the dialog stays open, with its reason, when it says no.
bool editDatabase(QWidget *parent, DatabaseChoice *choice,
                  const std::function<bool(QWidget *dialog, const DatabaseChoice &, QString *why)> &tryIt);

// Bench -> Unit identity...: the query sent to each unit before its write,
// what of its reply is the identity, and whether a unit back for re-work
// gets a new number. False when cancelled.
bool editIdentity(QWidget *parent, BenchOptions *options);

// Bench -> Unit list...: the list's path (empty: none). check reads it whole
// before the dialog closes; on a fault the dialog stays open and shows them.
bool editUnitList(QWidget *parent, QString *path, const std::function<bool(const QString &, QString *why)> &check);

// Bench -> Labels...: a label for each unit that passes, from a template
// file (or a PDF of a size, "50x30mm"), through a print command.
bool editLabels(QWidget *parent, LabelChoice *choice, const std::function<bool(const LabelChoice &, QString *why)> &check);

// Bench -> Records...: the latest attempts of the database, filtered as
// dtu-cli history filters them, and an export to a CSV file.
void showRecords(QWidget *parent, RecordsClient *records);
