#pragma once
#include "BenchSetup.h"
#include "Fixture.h"

#include <functional>
#include <memory>
#include <vector>

class Station;

// Opening what a bench set-up names, for the window and dtu-cli alike: the
// records (a database, or this folder's counter and log), the unit list, the
// labels, a station's fixtures. Each says why it cannot; the caller words it
// (the window in its language, dtu-cli as a line on standard error) and
// chooses whether to wait for the records: only checkListNow() waits, and
// with a deadline; a database is reached on the records' own thread
// (RecordsClient.h), never on the caller's.
namespace BenchOpen {

// The records of a set-up: the database of setup.database, with the
// station's name and its spool beside program.ini, not connected yet (see
// connectDatabase()); else the counter and the log of this settings
// folder's program.ini. notice: records the database set aside, said on the
// records' thread.
std::unique_ptr<Records> records(const BenchSetup &setup, std::function<void(const QString &)> notice);
// Connects records to their database: a job for the records' thread
// (RecordsClient::ask() or wait()). Local records need none: true. False
// with why.
bool connectDatabase(Records &records, QString *why);

// The unit list at path, read whole over base (the values the rows are laid
// over): every fault, with its line and column, in faults. A list with a
// fault is not to be used.
std::shared_ptr<UnitList> list(const QString &path, const DeviceSettings &base, QList<UnitListFault> *faults);
// A list's rows against the records of rows taken (an edited list is
// refused; left: rows no unit took).
struct ListCheck {
    bool answered = false;   // within RecordsClient::kWaitMs
    bool ok = false;
    int left = 0;
    QString why;
};
// Waited for at most RecordsClient::kWaitMs, while events go on (a start on
// the command line, a dialog).
ListCheck checkListNow(RecordsClient &records, const UnitList &list);
// The same without waiting: done is called on context's thread.
void checkListLater(RecordsClient &records, const UnitList &list, QObject *context,
                    std::function<void(bool ok, int left, const QString &why)> done);

// The labels of a choice, into options: its print command, and the template
// read from its file or the PDF label's size. No command: no labels (true,
// and none in options). False with why (the size's fault or the file's
// reason) and no label in options.
bool loadLabels(const LabelChoice &choice, BenchOptions *options, QString *why);
// A template's placeholders against the columns of options' list (before
// the first unit: a misspelt column never reaches a label). True without
// labels or with a PDF label.
bool checkLabels(const BenchOptions &options, QString *why);

// A station's fixtures: one per port, each from the same PC line and job,
// COMn named through portMap ([Ports] of program.ini), each added to
// station (its start() starts them). The fixtures' trace is the caller's.
std::vector<std::unique_ptr<Fixture>> fixtures(const QStringList &ports, const FixtureLine &line,
                                               const QHash<QString, QString> &portMap, const FixtureJob &job,
                                               RecordsClient *records, Station *station);

} // namespace BenchOpen
