/*
 * Carries the bench's settings between program.ini, a BenchSetup and the BenchOptions of a running
 * bench. read() starts from a default set-up and lays the file's values over it; write() puts the
 * [Bench] keys back under the same names. applyTo() and takeFrom() copy the same ten fields in
 * opposite directions, so a new option has to be added to both, and to read() and write() if it is
 * to be kept.
 */
#include "BenchSetup.h"
#include "DbRecords.h"
#include "IniFile.h"

#include <QSysInfo>

namespace {
const QString kBench = QStringLiteral("Bench");
// A section name here; [Bench] also has a key spelt Station, which holds the station's name.
const QString kStation = QStringLiteral("Station");
const QString kPorts = QStringLiteral("Ports");
} // namespace

// The host name is known only at run time, so it is set here; the other defaults come from the
// member initialisers.
BenchSetup::BenchSetup() : station(QSysInfo::machineHostName()) {}

BenchSetup BenchSetup::read(const IniFile &ini)
{
    BenchSetup s;
    const int p = ini.readInteger(kBench, QStringLiteral("PowerUp"), 0);
    // The range is tested before the cast, so 2 gives WriteAll while -1 or 7 gives Nothing.
    // PowerUpAction::Defaults can't be chosen from the file.
    s.powerUp = p >= 0 && p <= 2 ? PowerUpAction(p) : PowerUpAction::Nothing;
    s.verify = ini.readBool(kBench, QStringLiteral("Verify"), false);
    s.numbering = ini.readBool(kBench, QStringLiteral("Numbering"), false);
    // The fallback is the value s was built with, so the default pattern is spelt out only in
    // BenchOptions; the station's name below works the same way.
    s.pattern = ini.readString(kBench, QStringLiteral("Pattern"), s.pattern);
    s.log = ini.readBool(kBench, QStringLiteral("Log"), false);
    s.logPath = ini.readString(kBench, QStringLiteral("LogFile"), QString());
    s.identityQuery = ini.readString(kBench, QStringLiteral("IdentityQuery"), QString());
    s.identityPattern = ini.readString(kBench, QStringLiteral("IdentityPattern"), QString());
    s.newNumber = ini.readBool(kBench, QStringLiteral("NewNumber"), false);
    s.database = ini.readString(kBench, QStringLiteral("Database"), QString());
    s.station = ini.readString(kBench, QStringLiteral("Station"), s.station);
    s.listPath = ini.readString(kBench, QStringLiteral("UnitList"), QString());
    // Filled by position: template, PDF size, command, as LabelChoice declares them. All three are
    // strings, so a changed order would still compile and mix them up.
    s.labels = {ini.readString(kBench, QStringLiteral("LabelTemplate"), QString()),
                ini.readString(kBench, QStringLiteral("LabelPdf"), QString()),
                ini.readString(kBench, QStringLiteral("LabelCommand"), QString())};
    s.portMap = ini.section(kPorts);
    // Empty parts are skipped, so "COM3,,COM4," gives two ports and a missing key gives an empty
    // list rather than one empty name.
    s.stationPorts = ini.readString(kStation, QStringLiteral("Ports"), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return s;
}

void BenchSetup::write(IniFile &ini) const
{
    ini.writeInteger(kBench, QStringLiteral("PowerUp"), int(powerUp));
    ini.writeBool(kBench, QStringLiteral("Verify"), verify);
    ini.writeBool(kBench, QStringLiteral("Numbering"), numbering);
    ini.writeString(kBench, QStringLiteral("Pattern"), pattern);
    ini.writeBool(kBench, QStringLiteral("Log"), log);
    ini.writeString(kBench, QStringLiteral("LogFile"), logPath);
    ini.writeString(kBench, QStringLiteral("IdentityQuery"), identityQuery);
    ini.writeString(kBench, QStringLiteral("IdentityPattern"), identityPattern);
    ini.writeBool(kBench, QStringLiteral("NewNumber"), newNumber);
    // Never a password: the URL is refused with one, and one written into
    // the file by hand is not written back.
    ini.writeString(kBench, QStringLiteral("Database"), DbRecords::withoutPassword(database));
    ini.writeString(kBench, QStringLiteral("Station"), station);
    ini.writeString(kBench, QStringLiteral("UnitList"), listPath);
    ini.writeString(kBench, QStringLiteral("LabelTemplate"), labels.templatePath);
    ini.writeString(kBench, QStringLiteral("LabelPdf"), labels.pdfSize);
    ini.writeString(kBench, QStringLiteral("LabelCommand"), labels.command);
}

// Static and apart from write(), so a station's ports can be saved without touching the [Bench]
// keys. The comma is the separator read() splits on.
void BenchSetup::writeStationPorts(IniFile &ini, const QStringList &ports)
{
    ini.writeString(kStation, QStringLiteral("Ports"), ports.join(QLatin1Char(',')));
}

BenchSetup BenchSetup::folderPart() const
{
    // Starts from the defaults, so whatever is not copied below is off or empty, the station's
    // port list included.
    BenchSetup s;
    s.database = database;
    s.station = station;
    s.portMap = portMap;
    return s;
}

// Fields of the options that the set-up does not hold, such as the list and the loaded labels,
// stay as they were.
void BenchSetup::applyTo(BenchOptions *o) const
{
    o->powerUp = powerUp;
    o->verify = verify;
    o->numbering = numbering;
    o->pattern = pattern;
    o->log = log;
    o->logPath = logPath;
    o->identityQuery = identityQuery;
    o->identityPattern = identityPattern;
    o->newNumber = newNumber;
    o->station = station;
}

// database, listPath, labels and both port settings keep their values, so a set-up that was read,
// updated here and written again does not lose them.
void BenchSetup::takeFrom(const BenchOptions &o)
{
    powerUp = o.powerUp;
    verify = o.verify;
    numbering = o.numbering;
    pattern = o.pattern;
    log = o.log;
    logPath = o.logPath;
    identityQuery = o.identityQuery;
    identityPattern = o.identityPattern;
    newNumber = o.newNumber;
    station = o.station;
}
