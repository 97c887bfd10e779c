#pragma once
#include "Bench.h"

#include <QHash>
#include <QString>
#include <QStringList>

class IniFile;

// A label for each unit that passes: from a template file, or a PDF of a
// size ("50x30mm") when pdfSize is given, through a print command (empty:
// no labels).
struct LabelChoice {
    QString templatePath, pdfSize, command;
};

// The bench as a settings folder keeps it: the [Bench] keys of program.ini,
// read in one place and written in one place, for the window and dtu-cli
// alike. A key that is missing, or whose number does not read, takes its
// default; values are written as they were read (a file stays byte for byte
// what it was when nothing changed).
//
//   key              field            default
//   PowerUp          powerUp          0 (nothing; 1 read, 2 write all; any other number: nothing)
//   Verify           verify           0
//   Numbering        numbering        0
//   Pattern          pattern          LOGIN:{n:4}
//   Log              log              0
//   LogFile          logPath          (none)
//   IdentityQuery    identityQuery    (none)
//   IdentityPattern  identityPattern  (none)
//   NewNumber        newNumber        0
//   Database         database         (none: this folder's counter and log); written without a password
//   Station          station          the host name
//   UnitList         listPath         (none)
//   LabelTemplate    labels.templatePath
//   LabelPdf         labels.pdfSize
//   LabelCommand     labels.command   (none: no labels)
//
// [Bench] NextNumber is the counter's own (UnitCounter.h): it is written only
// under the counter's lock, never here. Read with the set-up, never written
// by it: [Ports] (COM1 to COM9 as device paths, kept as the file has them)
// and [Station] Ports (the station's ports, written when a station starts:
// writeStationPorts()).
struct BenchSetup {
    PowerUpAction powerUp = PowerUpAction::Nothing;
    bool verify = false;
    bool numbering = false;
    QString pattern = BenchOptions().pattern;
    bool log = false;
    QString logPath;
    QString identityQuery;
    QString identityPattern;
    bool newNumber = false;
    QString database;
    QString station;
    QString listPath;
    LabelChoice labels;
    QHash<QString, QString> portMap;   // [Ports]: COMn -> the device path (Comm.h, resolvePortName)
    QStringList stationPorts;          // [Station] Ports

    // The defaults, as a file without a [Bench] section gives them.
    BenchSetup();
    static BenchSetup read(const IniFile &ini);
    // The [Bench] keys above (not NextNumber), in this order.
    void write(IniFile &ini) const;
    static void writeStationPorts(IniFile &ini, const QStringList &ports);

    // What a run of dtu-cli takes from the folder: where the numbers and
    // records are kept (database), the station's name and the port names.
    // The rest is the window's own choice; on the command line each run
    // gives it with its options (no numbering, log, identity, list or label
    // unless asked for).
    BenchSetup folderPart() const;
    bool usesDatabase() const { return !database.trimmed().isEmpty(); }

    // The options of a bench that works by this set-up (what options holds
    // of the set-up; its list and labels are opened apart: BenchOpen.h).
    void applyTo(BenchOptions *options) const;
    // The options' part of the set-up, as a bench holds it now.
    void takeFrom(const BenchOptions &options);
};
