// dtu-cli: configures the device from a shell, a script or a test station,
// with the tool's own protocol code; several ports at once.
#include "Fixture.h"
#include "BenchOpen.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "DbRecords.h"
#include "LocalRecords.h"
#include "RecordsClient.h"
#include "ResultText.h"
#include "Station.h"
#include "StationLive.h"
#include "IniFile.h"
#include "Numbering.h"
#include "Paths.h"
#include "Serve.h"
#include "Label.h"
#include "Profile.h"
#include "UnitList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QBuffer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

// Exit codes, worst last.
enum CliExit {
    // printUnits folds the codes of several ports with qMax, so the numeric order is the order of
    // severity: one port ending in 4 and another in 6 give 6. A new code must be placed with that
    // in mind, and added to the list in kHelpTail.
    ExitOk = 0,
    ExitUsage = 2,       // also: the counter or the log cannot be written
    ExitPort = 3,
    ExitNoReply = 4,
    ExitRefused = 5,     // also: the unit restarted during the sequence
    ExitDifferent = 6,
    ExitNoNumber = 7
};

namespace {

// Printed by main after the parser's own help text, as an argument and not as a format, so a
// percent sign in it would be printed as it stands.
const char *const kHelpTail =
    "\n"
    "Actions:\n"
    "  read             print the device's settings (a profile; JSON with --json)\n"
    "  write PROFILE    write a profile with the write-all sequence\n"
    "  defaults         write the factory values\n"
    "  history          print the latest records of the database (--db)\n"
    "  label            print a passed unit's label again\n"
    "  serve            the line's pages and their JSON over HTTP (--db, --listen)\n"
    "  db init [URL]    make the database's tables (or bring them to this version),\n"
    "                   as the tables' owner; says what it did\n"
    "\n"
    "Unit numbers come from the counter of the settings folder ([Bench] NextNumber\n"
    "of its program.ini), shared under a lock with every window and dtu-cli that\n"
    "uses the same folder; a number is never handed out twice (a --next below the\n"
    "counter needs --rewind).\n"
    "\n"
    "With --loop (and --wait-banner) every port is a fixture of its own: when its\n"
    "unit is done it waits for the next power-up at once, whatever the other ports\n"
    "are doing, until Ctrl-C or SIGTERM (units in progress finish, up to --timeout;\n"
    "a second one ends them at once), until --count units have passed, or until\n"
    "the numbers up to --last are used. One line per attempt on standard error,\n"
    "and a line when a port cannot be opened, is lost or is back (--verbose: the\n"
    "whole trace); --jsonl: one JSON object per attempt on standard output as it\n"
    "ends. Then a summary per port and in total. A unit whose banner\n"
    "comes garbled, or that does not answer, is looked for at every speed of the\n"
    "list; a port whose adapter is unplugged is reopened when it is back.\n"
    "\n"
    "PORT is a device path, or COM1 to COM9 as the window resolves them (the\n"
    "[Ports] section of program.ini, else the n-th serial port). Give --port more\n"
    "than once to configure several devices at once; each gets its own line of\n"
    "results and the exit code is the worst of them.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  bad arguments or bad profile; the unit counter or the bench log cannot be written\n"
    "  3  the port cannot be opened\n"
    "  4  no reply in time, no power-up banner in time, or a reply that could not be read\n"
    "  5  the device refused a command\n"
    "  6  the check found a difference\n"
    "  7  no unit number left (--last reached, or a number wider than the pattern)\n"
    "  with --loop: 0 when it ended by --count, 7 when the numbers were used up, 2\n"
    "  when the counter or the log failed; failed units are in the summary\n"
    "  130, 143  ended by Ctrl-C or SIGTERM (the results so far are printed)\n"
    "\n"
    "Examples:\n"
    "  dtu-cli --port /dev/ttyUSB0 read --json\n"
    "  dtu-cli --port COM1 write unit.ini --verify\n"
    "  dtu-cli --port /dev/ttyUSB0 --port /dev/ttyUSB1 --wait-banner write unit.ini --verify \\\n"
    "          --number 'LOGIN:{n:4}' --next 42 --log bench.csv\n"
    "  dtu-cli --port COM1 --port COM2 --loop --wait-banner write unit.ini --verify \\\n"
    "          --number 'LOGIN:{n:4}' --log bench.csv --jsonl > units.jsonl\n";

// dtu-cli's options, each once; --help lists them in this order.
struct CliOptions {
    const QCommandLineOption port{QStringList{"p", "port"}, "The serial port (repeat for several devices).", "PORT"};
    const QCommandLineOption json{"json", "read: print one JSON object per device instead of a profile."};
    const QCommandLineOption verify{"verify", "write, defaults: read the device back and compare."};
    const QCommandLineOption waitBanner{"wait-banner", "Wait for the device's next power-up banner before acting."};
    // The default goes through the same check as a typed value: value() gives "60" when the option
    // is absent, so readRunOptions needs no isSet first. The line options below work the same way.
    const QCommandLineOption timeout{"timeout",
                                     "Seconds to wait for the banner, 1 to 86400 (60); with --loop, for the units in "
                                     "progress to finish once stopped.",
                                     "SECONDS", "60"};
    const QCommandLineOption baud{"baud", "The PC port's bit rate at the start (115200).", "RATE", "115200"};
    const QCommandLineOption parity{"parity", "none, odd or even (none).", "PARITY", "none"};
    const QCommandLineOption dataBits{"data-bits", "7 or 8 (8).", "BITS", "8"};
    const QCommandLineOption stopBits{"stop-bits", "1 or 2 (1).", "BITS", "1"};
    const QCommandLineOption number{"number", "Unit numbering: the registration packet from a pattern ({n}, {n:4}).",
                                    "PATTERN"};
    const QCommandLineOption next{"next", "Unit numbering: set the counter to N before the first unit.", "N"};
    const QCommandLineOption rewind{"rewind", "With --next: allow a number below the counter (numbers handed out "
                                              "before are handed out again)."};
    const QCommandLineOption last{"last", "Unit numbering: take no number above M (exit 7 once used up).", "M"};
    const QCommandLineOption log{"log", "Append a bench-log line per device to this CSV file.", "FILE"};
    const QCommandLineOption quiet{QStringList{"q", "quiet"}, "No progress on standard error."};
    const QCommandLineOption configDir{"config-dir", "The window's files folder, for COM1..COM9 ([Ports] of its program.ini).",
                                       "DIR"};
    const QCommandLineOption loop{"loop", "With --wait-banner: every port takes unit after unit until stopped."};
    const QCommandLineOption count{"count", "With --loop: stop once N units have passed.", "N"};
    const QCommandLineOption jsonl{"jsonl", "One JSON object per finished unit on standard output, as it ends."};
    const QCommandLineOption verbose{"verbose", "With --loop: the whole trace on standard error, not only a line per unit."};
    // Stored the other way round: readRunOptions sets job.findSpeed when this is absent.
    const QCommandLineOption noSpeedSearch{"no-speed-search",
                                           "With --wait-banner: do not look for a unit on another speed."};
    const QCommandLineOption db{"db", "Numbers and records in this PostgreSQL database (a URI such as "
                                      "postgresql://user@host/factory, without a password); default: [Bench] "
                                      "Database of the settings folder.", "URL"};
    const QCommandLineOption stationName{"station", "The station's name in the records (the host name).", "NAME"};
    const QCommandLineOption identity{"identity", "write, defaults: ask each unit its identity with this command "
                                                  "first (AT+CGSN); history: the records of this identity.", "TEXT"};
    const QCommandLineOption identityPattern{"identity-pattern", "What of the reply is the identity: a regular "
                                                                 "expression (its first group, if any); needed for "
                                                                 "any query but AT+CGSN, which answers an IMEI.", "REGEX"};
    const QCommandLineOption newNumber{"new-number", "With a database: a unit back for re-work gets a new number "
                                                     "instead of its own."};
    const QCommandLineOption packet{"packet", "history: the records of this registration packet.", "PACKET"};
    const QCommandLineOption since{"since", "history: the records from this time on (ISO 8601).", "TIME"};
    const QCommandLineOption list{"list", "write: each unit its own values from a row of this CSV file (a header of "
                                          "profile keys and Identity; a row per unit, laid over the profile).", "FILE"};
    const QCommandLineOption label{"label", "A label for each unit that passes: this template ({number}, {packet}, "
                                            "{identity}, {time}, {port}, {station}, {col:NAME}) on the standard input "
                                            "of --label-command.", "TEMPLATE"};
    const QCommandLineOption labelPdf{"label-pdf", "A PDF label of this size (50x30mm) instead: the registration "
                                                   "packet as text and QR code, the identity, the time.", "SIZE"};
    const QCommandLineOption labelCommand{"label-command", "The print command labels go to, run by the shell (lp -d "
                                                           "NAME -o raw for a raw label printer).", "CMD"};
    const QCommandLineOption listen{"listen", "serve: the address and port of the line's pages (127.0.0.1:8080; "
                                              "0.0.0.0:8080 for every address).", "ADDRESS:PORT", "127.0.0.1:8080"};
    const QCommandLineOption tokenFile{"token-file", "serve: the access token for other hosts from this file "
                                                     "(default: a new one, printed at the start).", "FILE"};
    const QCommandLineOption shifts{"shifts", "serve: the times of day the shifts start (06:00,14:00,22:00; default one "
                                              "shift a day, from 00:00).", "HH:MM,...", "00:00"};
    // Declared after the options, and filled in the constructor's body, when all of them exist.
    QCommandLineParser parser;

    CliOptions()
    {
        QCommandLineParser &p = parser;
        p.setApplicationDescription(QStringLiteral("Reads and configures the DTU over a serial port, without a window."));
        p.addHelpOption();
        p.addVersionOption();
        // An option declared above but left out of this list would be unknown to the parser, and
        // refused on the command line.
        p.addOptions({port, json, verify, waitBanner, timeout, baud, parity, dataBits, stopBits, number, next, rewind, last, log,
                      quiet, configDir, loop, count, jsonl, verbose, noSpeedSearch, db, stationName, identity,
                      identityPattern, newNumber, packet, since, list, label, labelPdf, labelCommand, listen, tokenFile, shifts});
        p.addPositionalArgument("action", "read, write PROFILE, defaults, history, label, serve, or db init [URL].",
                                "ACTION [PROFILE]");
        // Options may follow the action, as in "write unit.ini --verify". Taken as a positional
        // argument, --verify would make three of them and main would refuse the command.
        p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    }
    bool isSet(const QCommandLineOption &o) const { return parser.isSet(o); }
    QString value(const QCommandLineOption &o) const { return parser.value(o); }
};

// The records' threads, stopped before the program ends on a usage error:
// exit() destroys what their jobs may still be using.
std::function<void()> g_stopRecords;

// Never returns, which callers count on: code after a failed check goes on as if the check had
// passed.
[[noreturn]] void usage(const QString &message)
{
    std::fprintf(stderr, "dtu-cli: %s\n", qPrintable(message));
    // std::exit does not unwind the stack, so a RecordsClient held by a calling function is not
    // destroyed by it. runUnits sets this hook once its records are open and clears it before it
    // returns.
    if (g_stopRecords)
        g_stopRecords();
    std::exit(ExitUsage);
}

// A read's settings, with numbers as JSON numbers where the field is numeric.
QJsonObject toJson(const DeviceSettings &s)
{
    // Takes the way through the profile text, so the JSON has exactly the keys and values a
    // profile would have, and a key added to writeProfile shows up here by itself.
    QJsonObject o;
    IniFile ini;
    ini.parse(writeProfile(s));
    for (const auto &e : ini.entries(QStringLiteral("DTU"))) {
        const QString &key = e.first;
        bool isNumber = false;
        const qint64 n = e.second.toLongLong(&isNumber);
        // Keys whose value stays a string even when it is all digits: a DevID of 0042 would lose
        // its zeros as a number. The test for "IP" also matches CIPMUX and CIPMODE, so those raw
        // commands are strings too.
        const bool text = key.contains(QLatin1String("IP")) || key == QLatin1String("APN Str")
                          || key == QLatin1String("DevID") || key == QLatin1String("HeartbeatFormat");
        // The order of the branches matters: enable1 and DevIDHex parse as numbers but are meant
        // as true or false, so they are picked out before the general number. A field of ten
        // digits at most is exact in a double.
        if (text || !isNumber)
            o.insert(key, e.second);
        else if (key.startsWith(QLatin1String("enable")) || key.endsWith(QLatin1String("Hex")))
            o.insert(key, n != 0);
        else
            o.insert(key, double(n));
    }
    return o;
}

// Goes by the wording of the result, so these strings must match the ones the bench puts into its
// records. A result that is not named here ends as ExitNoReply, and a reworded one would silently
// move there.
int exitCodeFor(const UnitResult &u)
{
    const QString &x = u.record.result;
    if (u.passed())
        return ExitOk;
    if (x == QLatin1String("port cannot be opened"))
        return ExitPort;
    if (x == QLatin1String("counter not saved") || x == QLatin1String("log not writable")
        || x == QLatin1String("database unreachable"))
        return ExitUsage;
    if (x == QLatin1String("no number left") || x == QLatin1String("no row left"))
        return ExitNoNumber;
    if (x == QLatin1String("list not kept") || x == QLatin1String("row refused"))
        return ExitUsage;
    if (x == QLatin1String("refused") || x == QLatin1String("stopped") || x == QLatin1String("restarted"))
        return ExitRefused;
    // Only a check that found differences gives 6. "not verified" with an empty list falls through
    // to 4, as the read-back then told nothing to compare.
    if (x == QLatin1String("not verified") && !u.record.differenceList.isEmpty())
        return ExitDifferent;
    return ExitNoReply;   // no reply or banner in time, or a reply that could not be read
}

// One finished unit as a line for the operator: port, number, result, time.
QString unitLine(const Fixture &f, const UnitResult &u)
{
    // Parts that do not apply are left out, and a unit without a number shows a dash: a refused
    // unit on COM1 after 4 seconds reads "COM1: - refused, 4.0 s".
    const BenchRecord &r = u.record;
    QString line = f.port() + QStringLiteral(": ") + (r.number >= 0 ? QString::number(r.number) : QStringLiteral("-"))
                   + QLatin1Char(' ') + r.result;
    if (!r.failedStep.isEmpty())
        line += QStringLiteral(" at ") + r.failedStep;
    if (!r.differences.isEmpty())
        line += QStringLiteral(" (") + r.differences + QLatin1Char(')');
    if (r.speedFound > 0)
        line += QStringLiteral(", found at %1 bit/s").arg(r.speedFound);
    if (!r.identity.isEmpty())
        line += QStringLiteral(", identity ") + r.identity + (r.rework ? QStringLiteral(" (re-work)") : QString());
    // arg() works on the last literal alone, not on the joined line, so a %1 inside an identity or
    // a step's name is not replaced by the seconds.
    return line + QStringLiteral(", %1 s").arg(r.seconds, 0, 'f', 1);
}

void printNotice(const QString &text)
{
    std::fprintf(stderr, "dtu-cli: %s\n", qPrintable(text));
}

// What this run takes from the settings folder's program.ini (the database,
// the station's name, the port names); its options override it.
BenchSetup folderSetup()
{
    // Reads the file anew at each call. main applies --config-dir before it starts any action, so
    // every caller here gets the folder that was asked for.
    IniFile settings(fileBesideProgram(QStringLiteral("program.ini")));
    settings.load();
    return BenchSetup::read(settings).folderPart();
}

// The database when one is given (exit 2 with the reason when it cannot be
// used), else the counter and the log of the settings folder.
std::unique_ptr<RecordsClient> openRecords(const BenchSetup &setup)
{
    auto records = std::make_unique<RecordsClient>(BenchOpen::records(setup, printNotice));
    // Without a database there is nothing to connect to, and the client is handed back as it is.
    if (!setup.usesDatabase())
        return records;
    QString why;
    bool ok = false;
    // Two failures meet here. When the job ran but could not connect, it has left its reason in
    // why; when it did not answer in time, the reason is written here. In both cases ok is still
    // false and the program ends with 2.
    if (!records->wait([&](Records &r) { ok = BenchOpen::connectDatabase(r, &why); }))
        why = QStringLiteral("it did not answer within %1 s").arg(RecordsClient::kWaitMs / 1000);
    if (!ok)
        usage(QStringLiteral("the database %1 cannot be used: %2").arg(DbRecords::describe(setup.database), why));
    return records;
}

// The records of a database given by --db, or by the folder, for a look at
// them (no station of this run's).
std::unique_ptr<RecordsClient> openRecords(const QString &url)
{
    // Starts from a fresh BenchSetup with just the database filled in, so nothing else of the
    // settings folder or of a run's options comes along.
    BenchSetup setup;
    setup.database = url;
    setup.station.clear();
    return openRecords(setup);
}

// A question to the records before any device is touched, with a deadline.
void ask(RecordsClient &records, const std::function<void(Records &)> &job)
{
    // Returns only when the job has run to its end, so callers may fill their own locals by
    // reference in the job and read them right after. No answer in time ends the program.
    if (!records.wait(job))
        usage(QStringLiteral("the records %1 did not answer within %2 s").arg(records.place()).arg(RecordsClient::kWaitMs / 1000));
}

// dtu-cli db init [URL]: the tables made, or brought to this version, by a
// role that may (the tables' owner); what was done on standard output.
int runDbInit(const CliOptions &o, const QStringList &args)
{
    const QCommandLineParser &p = o.parser;
    const QCommandLineOption &db = o.db;
    // args still has the action in front: "db init" is two arguments and "db init URL" three.
    if (args.size() < 2 || args.at(1) != QLatin1String("init") || args.size() > 3)
        usage(QStringLiteral("db takes init: dtu-cli db init URL"));
    if (args.size() == 3 && p.isSet(db))
        usage(QStringLiteral("db init takes one URL: after init, or with --db"));
    // The URL after init comes first, then --db, then the settings folder. The first two together
    // have been refused above, so there is no silent choice between them.
    const QString url = args.size() == 3 ? args.at(2) : p.isSet(db) ? p.value(db) : folderSetup().database;
    if (url.trimmed().isEmpty())
        usage(QStringLiteral("db init needs the database: dtu-cli db init URL"));
    // Used directly on this thread and not through a RecordsClient, so the client's waiting time
    // does not cut the work short.
    DbRecords records(url, QString(), fileBesideProgram(QStringLiteral("records-spool.jsonl")));
    records.setNotice(printNotice);
    // Indexes over a year of records take their time.
    records.setStatementDeadline(3600 * 1000);
    QString why;
    if (!records.open(&why))
        usage(QStringLiteral("the database %1 cannot be used: %2").arg(DbRecords::describe(url), why));
    QStringList indexed;
    if (!records.makeIndexes(&indexed, &why))
        usage(QStringLiteral("the database %1 cannot be used: %2").arg(DbRecords::describe(url), why));
    QString done = records.tables().done;
    // done is empty when the tables needed no change. If indexes were made all the same, they are
    // named instead; with neither, the line below says that the database is current.
    if (done.isEmpty() && !indexed.isEmpty())
        done = GetText("lang_Db_Indexed").arg(indexed.join(QStringLiteral(", "))).arg(DbRecords::kSchemaVersion);
    std::printf("%s: %s\n", qPrintable(DbRecords::describe(url)),
                qPrintable(done.isEmpty() ? GetText("lang_Db_Current").arg(DbRecords::kSchemaVersion) : done));
    return ExitOk;
}

// dtu-cli history: the records of the database, as CSV or JSON lines.
int runHistory(const CliOptions &o)
{
    const QCommandLineParser &p = o.parser;
    const QCommandLineOption &db = o.db, &station = o.stationName, &number = o.number, &packet = o.packet,
                             &identity = o.identity, &since = o.since, &jsonl = o.jsonl;
    const QString url = p.isSet(db) ? p.value(db) : folderSetup().database;
    if (url.trimmed().isEmpty())
        usage(QStringLiteral("history reads the records of a database: give --db URL"));
    HistoryFilter f;
    qint64 n = -1;
    // --number is a pattern for write but a plain unit number here and in label, so it is parsed
    // as one. The filter gets the parsed number written out again, not the text as typed; an empty
    // filter text means the option was not given.
    if (p.isSet(number) && !parseNextNumber(p.value(number), &n))
        usage(QStringLiteral("--number takes a unit number here, not '%1'").arg(p.value(number)));
    f.number = p.isSet(number) ? QString::number(n) : QString();
    f.packet = p.value(packet);
    f.identity = p.value(identity);
    f.station = p.value(station);
    // Two readings are tried: a full time, then a date alone, taken as midnight in local time. An
    // unreadable date gives an invalid QDateTime again, which the last test turns into the usage
    // message.
    if (p.isSet(since)) {
        f.since = QDateTime::fromString(p.value(since), Qt::ISODateWithMs);
        if (!f.since.isValid())
            f.since = QDateTime(QDate::fromString(p.value(since), Qt::ISODate), QTime(0, 0));
        if (!f.since.isValid())
            usage(QStringLiteral("--since takes a time in ISO 8601 (2026-12-14 or 2026-12-14T08:00:00+01:00), not '%1'")
                      .arg(p.value(since)));
    }
    std::unique_ptr<RecordsClient> records = openRecords(url);
    // A page at a time, each asked on the records' thread and printed as it
    // comes: a year of records in the memory of one page.
    const int pageSize = Records::pageSize();
    // Where the next page starts: empty for the first one, then whatever historyPage put into
    // next. An empty next ends the loop, so a result that fits in one page is asked for once.
    QString after;
    for (bool first = true;; first = false) {
        QList<BenchRecord> rows;
        QString why, next;
        bool ok = false;
        ask(*records, [&](Records &r) { ok = r.historyPage(f, after, pageSize, &rows, &next, &why); });
        // Pages before this one may already be printed but still sit in the buffer; they are
        // flushed first so that the message comes after them. The output is then incomplete, and
        // the exit code 2 is what tells a script so.
        if (!ok) {
            std::fflush(stdout);
            std::fprintf(stderr, "dtu-cli: the records cannot be read: %s\n", qPrintable(why));
            return ExitUsage;
        }
        // Both forms write a page as it comes. first is true for the opening page alone and goes
        // to recordsCsv with it; JSON lines need no such difference.
        if (!p.isSet(jsonl)) {
            const QByteArray csv = recordsCsv(rows, first);
            std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
        } else {
            for (const BenchRecord &r : rows)
                std::printf("%s\n", QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact).constData());
        }
        if (next.isEmpty())
            break;
        after = next;
    }
    return ExitOk;
}

// --label or --label-pdf, with --label-command, as a choice (none: no
// command); checked before any unit.
LabelChoice labelOptions(const CliOptions &o)
{
    const QCommandLineParser &p = o.parser;
    const QCommandLineOption &label = o.label, &labelPdf = o.labelPdf, &labelCommand = o.labelCommand;
    // With no label asked for, the empty choice is returned, but a print command on its own is
    // refused, since nothing would ever be sent to it.
    if (!p.isSet(label) && !p.isSet(labelPdf)) {
        if (p.isSet(labelCommand))
            usage(QStringLiteral("--label-command goes with --label or --label-pdf"));
        return {};
    }
    if (p.isSet(label) && p.isSet(labelPdf))
        usage(QStringLiteral("--label and --label-pdf: one or the other"));
    if (!p.isSet(labelCommand) || p.value(labelCommand).trimmed().isEmpty())
        usage(QStringLiteral("a label needs --label-command, the command it is printed with (lp -d NAME -o raw)"));
    // "--label-pdf=" is set yet empty. It has to end here, because loadLabels tells the two sorts
    // of label apart by whether pdfSize is empty and would name the template in its message.
    if (p.isSet(labelPdf) && p.value(labelPdf).isEmpty()) {
        // An empty size is a size's fault, not a template's.
        QSizeF mm;
        QString why;
        parseLabelSize(QString(), &mm, &why);
        usage(QStringLiteral("--label-pdf %1: %2").arg(QString(), why));
    }
    // One of the first two is empty, as value() gives an empty text for an option that was not set
    // and has no default.
    return {p.value(label), p.value(labelPdf), p.value(labelCommand)};
}

// The label read (its template, or its PDF's size), before any unit.
void loadLabels(const LabelChoice &choice, BenchOptions *bench)
{
    QString why;
    if (!BenchOpen::loadLabels(choice, bench, &why))
        usage(!choice.pdfSize.isEmpty() ? QStringLiteral("--label-pdf %1: %2").arg(choice.pdfSize, why)
                                        : QStringLiteral("the label %1 cannot be read: %2").arg(choice.templatePath, why));
}

// The unit list, checked whole (every fault with its line and column), and
// its rows against the records of rows taken. Exit 2 on any fault, 7 when
// no unit is left in it.
std::shared_ptr<const UnitList> openList(const QString &path, const DeviceSettings &base, RecordsClient *records)
{
    // All faults are collected and printed before the program ends, so a list with several bad
    // cells can be corrected in one go.
    QList<UnitListFault> faults;
    const std::shared_ptr<const UnitList> list = BenchOpen::list(path, base, &faults);
    if (!faults.isEmpty()) {
        for (const UnitListFault &f : faults)
            std::fprintf(stderr, "dtu-cli: %s: %s\n", qPrintable(path), qPrintable(describe(f)));
        std::exit(ExitUsage);
    }
    // The answers are told apart in this order: no reply from the records, a list that cannot be
    // used, and a good list whose rows are all taken. The last is no usage error and ends with 7,
    // like numbers that have run out.
    const BenchOpen::ListCheck c = BenchOpen::checkListNow(*records, *list);
    if (!c.answered)
        usage(QStringLiteral("the records %1 did not answer within %2 s").arg(records->place()).arg(RecordsClient::kWaitMs / 1000));
    if (!c.ok)
        usage(QStringLiteral("the list %1 cannot be used: %2").arg(path, c.why));
    if (c.left == 0) {
        std::fprintf(stderr, "dtu-cli: no unit is left in the list %s\n", qPrintable(path));
        std::exit(ExitNoNumber);
    }
    return list;
}

// dtu-cli label: the label of a unit that passed, printed again, from the
// database or the bench log.
int runReprint(QCoreApplication &app, const CliOptions &o)
{
    const QCommandLineParser &p = o.parser;
    const QCommandLineOption &db = o.db, &station = o.stationName, &number = o.number, &identity = o.identity,
                             &log = o.log, &list = o.list;
    BenchOptions bench;
    loadLabels(labelOptions(o), &bench);
    if (bench.labelCommand.isEmpty())
        usage(QStringLiteral("label needs --label TEMPLATE or --label-pdf SIZE, and --label-command"));
    // Equal means both or neither, and each is refused: a label is looked up by exactly one of
    // them.
    if (p.isSet(number) == p.isSet(identity))
        usage(QStringLiteral("label needs --number N or --identity ID (one of them)"));
    qint64 n = -1;
    if (p.isSet(number) && !parseNextNumber(p.value(number), &n))
        usage(QStringLiteral("--number takes a unit number here, not '%1'").arg(p.value(number)));
    const QString url = p.isSet(db) ? p.value(db) : folderSetup().database;
    // The latest attempt of that unit that passed a write.
    BenchRecord unit;
    // Reads do not count, even passed ones, as they write nothing to a unit. Both sources below
    // use this one test, so they agree on what may be printed again.
    auto wanted = [&](const BenchRecord &r) {
        return r.passed() && (r.action == QLatin1String("write") || r.action == QLatin1String("defaults"))
               && (p.isSet(number) ? r.number == n : r.identity == p.value(identity));
    };
    // --log wins over a database, also over one named by --db. Without --log the database is used
    // when there is one.
    if (!url.trimmed().isEmpty() && !p.isSet(log)) {
        std::unique_ptr<RecordsClient> records = openRecords(url);
        HistoryFilter f;
        f.number = p.isSet(number) ? QString::number(n) : QString();
        f.identity = p.value(identity);
        QList<BenchRecord> rows;
        QString why;
        bool ok = false;
        ask(*records, [&](Records &r) { ok = r.history(f, &rows, &why); });
        if (!ok)
            usage(QStringLiteral("the records cannot be read: %1").arg(why));
        // Keeps the first row that fits, with an empty id as the mark that none was found yet. It
        // is the latest attempt as long as history() gives the newest first.
        for (const BenchRecord &r : rows)
            if (unit.id.isEmpty() && wanted(r))
                unit = r;
    } else {
        if (!p.isSet(log))
            usage(QStringLiteral("label reads the records of a database (--db) or a bench log (--log FILE)"));
        QFile f(p.value(log));
        if (!f.open(QIODevice::ReadOnly))
            usage(QStringLiteral("the bench log %1 cannot be read: %2").arg(p.value(log), f.errorString()));
        // time,port,action,result,number,registration packet,differences,identity,row
        const QList<QStringList> rows = readCsvRows(f.readAll());
        // Row 0 is the header. The last fitting row is kept, unlike above, because the log is
        // appended to and its newest attempt stands at the end. value() gives an empty text for a
        // column that a shorter row lacks.
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList &c = rows.at(i);
            BenchRecord r;
            r.when = QDateTime::fromString(c.value(0), Qt::ISODate);
            r.port = c.value(1);
            r.action = c.value(2);
            r.result = c.value(3);
            qint64 num = -1;
            r.number = parseNextNumber(c.value(4), &num) ? num : -1;
            // A leading apostrophe in the log's cell is not part of the packet: '+12 there stands
            // for +12.
            r.unitId = c.value(5).startsWith(QLatin1Char('\'')) ? c.value(5).mid(1) : c.value(5);
            r.identity = c.value(7);
            // The cell is name:row, split at the last colon, so a colon in the name survives:
            // lists/a:b.csv:7 gives lists/a:b.csv and 7. An empty cell gives row 0, which means no
            // row below.
            r.listName = c.value(8).section(QLatin1Char(':'), 0, -2);
            r.listRow = c.value(8).section(QLatin1Char(':'), -1).toInt();
            if (wanted(r))
                unit = r;
        }
    }
    // A record with neither a packet nor a number counts as no unit found. One of them is enough,
    // since a unit looked up by its identity may have been written without numbering.
    if (unit.unitId.isEmpty() && unit.number < 0) {
        std::fprintf(stderr, "dtu-cli: no unit that passed is on record with %s\n",
                     qPrintable(p.isSet(number) ? QStringLiteral("number ") + p.value(number)
                                                : QStringLiteral("identity ") + p.value(identity)));
        return ExitNoReply;
    }
    // The list's columns of its row, when the list is given.
    QHash<QString, QString> columns;
    // The row is found by its line in the file, so the list must still have the lines it had when
    // the unit was written. A cell with a pattern is expanded with the unit's recorded number, not
    // with a new one.
    if (p.isSet(list) && unit.listRow > 0) {
        QList<UnitListFault> faults;
        const UnitList l = readUnitListFile(p.value(list), DeviceSettings::factory(QStringLiteral(DTU_DEFAULT_SERVER_HOST)), &faults);
        for (const UnitList::Row &row : l.rows)
            if (row.line == unit.listRow)
                for (int c = 0; c < l.columns.size(); ++c)
                    columns.insert(l.columns.at(c), isPatternCell(row.cells.value(c)) ? unitId(row.cells.value(c), unit.number)
                                                                                     : row.cells.value(c));
    }
    // The station that made the unit is printed unless --station says otherwise; this computer's
    // own name is not used.
    bench.station = p.isSet(station) ? p.value(station) : unit.station;
    // A valid PDF size means there is no template to check. For a template, the column names found
    // above are handed along for its {col:NAME} placeholders, and they are there only when --list
    // was given.
    if (!bench.labelPdf.isValid()) {
        QString why;
        if (!checkLabelTemplate(bench.labelTemplate, columns.keys(), &why))
            usage(QStringLiteral("the label %1: %2").arg(p.value(o.label), why));
    }
    LabelFields fields;
    fields.number = unit.number >= 0 ? QString::number(unit.number) : QString();
    fields.packet = unit.unitId;
    fields.identity = unit.identity;
    fields.port = unit.port;
    fields.station = bench.station;
    fields.columns = columns;
    QString why;
    // The time on the label is that of the recorded attempt, not the time of printing again.
    const QByteArray bytes = makeLabel(unit.when, fields, bench.labelTemplate, bench.labelPdf, &why);
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "dtu-cli: the label cannot be made: %s\n", qPrintable(why));
        return ExitUsage;
    }
    LabelPrinter printer;
    bool printed = false;
    // The printer answers through the event loop. Its result goes into these locals by reference,
    // and quit() ends the app.exec() below, so they are still alive when it arrives.
    QObject::connect(&printer, &LabelPrinter::finished, &app, [&](bool ok, const QString &reason) {
        printed = ok;
        why = reason;
        app.quit();
    });
    // A print that did not start is not waited for: entering the loop would leave nothing to end
    // it.
    if (!printer.print(bench.labelCommand, bytes, bench.labelTimeoutSeconds))
        return ExitUsage;
    app.exec();
    if (!printed) {
        std::fprintf(stderr, "dtu-cli: the label was not printed: %s\n", qPrintable(why));
        return ExitNoReply;
    }
    std::fprintf(stderr, "dtu-cli: the label of %s printed again\n", qPrintable(unit.unitId));
    return ExitOk;
}

// Carries stop signals from the handler to the event loop: index 0 is read by the notifier in
// runUntilDone, index 1 is written by onStopSignal. Both are -1 until pipe() has filled them.
int g_signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, so it does no more than write one
// byte, the signal's number, to the pipe; stopping the station is left to the event loop.
void onStopSignal(int sig)
{
    const char c = char(sig);
    (void)!::write(g_signalPipe[1], &c, 1);
}

// Runs the event loop until the station is done. A stop signal stops it:
// in a loop the first one lets the units in progress finish, a second one
// (and any signal without a loop) ends them now. Returns the first signal's
// number, or 0.
int runUntilDone(QCoreApplication &app, Station &station, bool loop)
{
    int stoppedBy = 0;
    // Queued, because a station that is done at once could emit finished before app.exec() runs,
    // and a quit() at that point would have no effect and leave the loop running.
    QObject::connect(&station, &Station::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Without a pipe the station still runs, but no handler is installed: SIGINT and SIGTERM keep
    // their default action and end the program at once, without a summary.
    if (::pipe(g_signalPipe) != 0) {
        station.start();
        return app.exec(), 0;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(g_signalPipe[0], &c, 1) != 1)
            return;
        // Only the first signal is kept for the exit code. Ctrl-C followed by SIGTERM still ends
        // with 130.
        const bool first = stoppedBy == 0;
        if (first)
            stoppedBy = c;
        if (loop && first)
            station.stop();
        else
            station.interrupt();
    });
    // The handlers are installed before the station starts, so a signal that comes during the
    // first unit is already caught.
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // Starts the station from inside the event loop, once app.exec() is running.
    QTimer::singleShot(0, &station, &Station::start);
    app.exec();
    return stoppedBy;
}

// read, write PROFILE or defaults: what the run does to the unit on each
// port, from its options over the settings folder's set-up.
struct UnitsRun {
    QString action;            // as given
    // Unique by name after readUnitsRun. checkDevices may still turn a relative path into an
    // absolute one, and the fixtures are made in this order.
    QStringList ports;
    FixtureLine line;          // the PC port's line at the start
    FixtureJob job;
    BenchSetup setup;          // the folder's, this run's options over it
    int passCount = 0;         // --count: stop once so many passed (0: no limit)
    qint64 firstNumber = -1;   // --next: the counter set first (-1: as it is)
};

// --baud, --parity, --data-bits, --stop-bits.
FixtureLine readLine(const CliOptions &o)
{
    const QCommandLineParser &p = o.parser;
    FixtureLine line;
    bool ok = false;
    // A text that is no number leaves ok false; zero and negative rates are refused by the second
    // half of the test.
    line.baud = p.value(o.baud).toInt(&ok);
    if (!ok || line.baud <= 0)
        usage(QStringLiteral("--baud takes a bit rate, not '%1'").arg(p.value(o.baud)));
    const QStringList parities{QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
    // The position in the list is the parity's code: none 0, odd 1, even 2. An unknown word gives
    // -1, and upper case is accepted.
    line.parity = int(parities.indexOf(p.value(o.parity).toLower()));
    if (line.parity < 0)
        usage(QStringLiteral("--parity takes none, odd or even, not '%1'").arg(p.value(o.parity)));
    // No ok flag is needed: toInt gives 0 for a text that is no number, and 0 is neither 7 nor 8.
    // The stop bits below rely on the same.
    line.dataBits = p.value(o.dataBits).toInt();
    if (line.dataBits != 7 && line.dataBits != 8)
        usage(QStringLiteral("--data-bits takes 7 or 8, not '%1'").arg(p.value(o.dataBits)));
    line.stopBits = p.value(o.stopBits).toInt();
    if (line.stopBits != 1 && line.stopBits != 2)
        usage(QStringLiteral("--stop-bits takes 1 or 2, not '%1'").arg(p.value(o.stopBits)));
    return line;
}

// --timeout, --wait-banner, --verify, --loop, --no-speed-search, --count.
void readRunOptions(const CliOptions &o, UnitsRun *run)
{
    const QCommandLineParser &p = o.parser;
    FixtureJob &job = run->job;
    bool ok = false;
    job.timeoutSeconds = p.value(o.timeout).toInt(&ok);
    if (!ok || job.timeoutSeconds <= 0 || job.timeoutSeconds > 86400)
        usage(QStringLiteral("--timeout takes a number of seconds from 1 to 86400, not '%1'").arg(p.value(o.timeout)));
    job.waitBanner = p.isSet(o.waitBanner);
    job.verify = p.isSet(o.verify);
    job.loop = p.isSet(o.loop);
    job.findSpeed = !p.isSet(o.noSpeedSearch);
    // Checked before --count, which itself requires --loop, so --count also needs --wait-banner in
    // the end.
    if (job.loop && !job.waitBanner)
        usage(QStringLiteral("--loop goes with --wait-banner"));
    if (p.isSet(o.json) && job.loop)
        usage(QStringLiteral("--json goes with one read; use --jsonl with --loop"));
    if (p.isSet(o.count)) {
        if (!job.loop)
            usage(QStringLiteral("--count goes with --loop"));
        // passCount stays 0, no limit, unless the option is given; this is why 0 cannot be asked
        // for here.
        run->passCount = p.value(o.count).toInt(&ok);
        if (!ok || run->passCount <= 0)
            usage(QStringLiteral("--count takes a number of units from 1, not '%1'").arg(p.value(o.count)));
    }
}

// --number, --next, --last, --rewind.
void readNumbering(const CliOptions &o, UnitsRun *run)
{
    const QCommandLineParser &p = o.parser;
    BenchSetup &setup = run->setup;
    if (p.isSet(o.number)) {
        // Reads the action from the job, which readUnitsRun must therefore have set before it
        // calls this. The same holds for readIdentity and readProfile.
        if (run->job.action != FixtureJob::Write)
            usage(QStringLiteral("--number goes with write"));
        setup.numbering = true;
        setup.pattern = p.value(o.number);
        if (!isValidUnitPattern(setup.pattern))
            usage(QStringLiteral("--number needs {n} or {n:W} (W from 1 to 18) in its pattern, not '%1'")
                      .arg(setup.pattern));
        // firstNumber stays -1 without --next, and prepareNumbers takes that as leaving the
        // counter alone.
        if (p.isSet(o.next) && !parseNextNumber(p.value(o.next), &run->firstNumber))
            usage(QStringLiteral("--next takes a whole number from 0 to %1, not '%2'")
                      .arg(UnitCounter::kMax - 1).arg(p.value(o.next)));
        if (p.isSet(o.last) && !parseNextNumber(p.value(o.last), &run->job.bench.lastNumber))
            usage(QStringLiteral("--last takes a whole number from 0 to %1, not '%2'")
                      .arg(UnitCounter::kMax - 1).arg(p.value(o.last)));
        // Found here and not at the first unit: with {n:4} in the pattern, --next 12345 has five
        // digits and does not fit.
        if (run->firstNumber >= 0 && !numberFitsPattern(setup.pattern, run->firstNumber))
            usage(QStringLiteral("--next %1 is wider than the pattern '%2' allows").arg(run->firstNumber).arg(setup.pattern));
    } else if (p.isSet(o.next) || p.isSet(o.last)) {
        usage(QStringLiteral("--next and --last go with --number"));
    }
    // Outside the branches above, so that --rewind without --next is refused with or without
    // --number.
    if (p.isSet(o.rewind) && !p.isSet(o.next))
        usage(QStringLiteral("--rewind goes with --next"));
}

// --identity, --identity-pattern, --new-number.
void readIdentity(const CliOptions &o, UnitsRun *run)
{
    const QCommandLineParser &p = o.parser;
    BenchSetup &setup = run->setup;
    if (p.isSet(o.identity)) {
        if (run->job.action == FixtureJob::Read)
            usage(QStringLiteral("--identity goes with write or defaults"));
        // Trimmed before the test, so an identity query of nothing but spaces is refused as well.
        setup.identityQuery = p.value(o.identity).trimmed();
        if (setup.identityQuery.isEmpty())
            usage(QStringLiteral("--identity takes the command that asks the unit its identity (AT+CGSN)"));
    }
    if (p.isSet(o.identityPattern)) {
        QString why;
        if (!p.isSet(o.identity))
            usage(QStringLiteral("--identity-pattern goes with --identity"));
        // The expression is checked on its own first, so that a typing error in it is reported as
        // such and not as a missing rule by the check further down.
        if (!checkIdentityPattern(p.value(o.identityPattern), &why))
            usage(QStringLiteral("--identity-pattern '%1' is no regular expression: %2").arg(p.value(o.identityPattern), why));
        setup.identityPattern = p.value(o.identityPattern);
    }
    if (p.isSet(o.identity)) {
        // An answer is taken for an identity only by a rule: one unit's
        // answer taken for another's would give two units one packet.
        QString why;
        if (!checkIdentityRule(setup.identityQuery, setup.identityPattern, &why))
            usage(QStringLiteral("--identity %1: %2 (--identity-pattern REGEX)").arg(setup.identityQuery, why));
    }
    // Set whether or not the option is given, unlike the settings above, so the command line alone
    // decides it and not the folder's set-up.
    setup.newNumber = p.isSet(o.newNumber);
}

// The profile of write (exit 2 naming its fault), and what it came from.
void readProfile(const QString &path, FixtureJob *job)
{
    const QString host = QStringLiteral(DTU_DEFAULT_SERVER_HOST);
    // Read and defaults stop after this and keep the factory settings; for write they are replaced
    // below by the profile's.
    job->settings = DeviceSettings::factory(host);
    if (job->action != FixtureJob::Write)
        return;
    ProfileError e;
    job->settings = readProfileFile(path, host, &e);
    if (e)
        usage(QStringLiteral("%1: %2").arg(path, describe(e)));
    // The absolute path goes into the bench options, so it still names the file when read from
    // another folder.
    job->bench.profilePath = QFileInfo(path).absoluteFilePath();
    // The hash is taken over the file's raw bytes, not over the settings read from it, so a
    // changed comment or line order changes it too. If this second opening fails, the hash stays
    // as it was and the run goes on.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        job->bench.profileSha256 = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Every option of read, write and defaults, checked before any device is
// touched, over the folder's set-up.
UnitsRun readUnitsRun(const CliOptions &o, FixtureJob::Action action, const QStringList &args)
{
    const QCommandLineParser &p = o.parser;
    UnitsRun run;
    run.action = args.first();
    // The action and the folder's set-up come before the functions below: those check the action
    // and lay this run's options over the set-up.
    run.job.action = action;
    run.setup = folderSetup();
    run.ports = p.values(o.port);
    if (run.ports.isEmpty())
        usage(QStringLiteral("no --port given"));
    // Compares the names as typed. COM1 and the path it stands for pass here and are caught by
    // checkDevices.
    if (run.ports.removeDuplicates() > 0)
        usage(QStringLiteral("a port is given twice"));
    if (p.isSet(o.json) && action != FixtureJob::Read)
        usage(QStringLiteral("--json goes with read"));
    if (p.isSet(o.verify) && action == FixtureJob::Read)
        usage(QStringLiteral("--verify goes with write or defaults"));
    run.line = readLine(o);
    readRunOptions(o, &run);
    readNumbering(o, &run);
    readIdentity(o, &run);
    if (p.isSet(o.list)) {
        if (action != FixtureJob::Write)
            usage(QStringLiteral("--list goes with write"));
        run.setup.listPath = p.value(o.list);
    }
    run.setup.labels = labelOptions(o);
    loadLabels(run.setup.labels, &run.job.bench);
    if (p.isSet(o.log)) {
        run.setup.log = true;
        run.setup.logPath = p.value(o.log);
        QString why;
        // Tested now, so that a log in a missing folder stops the run before a unit has been
        // configured and could not be written down.
        if (!benchLogWritable(run.setup.logPath, &why))
            usage(QStringLiteral("the bench log %1 cannot be written: %2").arg(run.setup.logPath, why));
    }
    // value(1) is empty for read and defaults, which have no profile argument; readProfile returns
    // before it uses the path.
    readProfile(args.value(1), &run.job);
    if (p.isSet(o.stationName))
        run.setup.station = p.value(o.stationName);
    if (p.isSet(o.db))
        run.setup.database = p.value(o.db);
    // Has to stay last: the bench options are filled from the set-up, so an option laid over the
    // set-up after this line would not reach the bench.
    run.setup.applyTo(&run.job.bench);
    return run;
}

// Each port as a path (a relative path names a file here, not a device
// under /dev); the same device under two names would be configured twice
// at once.
void checkDevices(QStringList *ports, const QHash<QString, QString> &portMap)
{
    QHash<QString, QString> devices;
    // Taken by reference: the absolute path replaces the name in the caller's list, and the
    // fixtures are opened with it.
    for (QString &name : *ports) {
        // Names that start with COM are left for the port map, even when a file of that name lies
        // in the current folder.
        if (!name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
            && QFileInfo::exists(name))
            name = QFileInfo(name).absoluteFilePath();
        const QString path = resolvePortName(name, portMap);
        // canonicalFilePath follows symbolic links, so a link to /dev/ttyUSB0 and /dev/ttyUSB0
        // itself are seen as one device. It is empty for a path that does not exist, so an
        // unplugged adapter is compared by its absolute path instead.
        const QFileInfo fi(portDevicePath(path));
        const QString device = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
        if (devices.contains(device))
            usage(QStringLiteral("%1 and %2 are the same device (%3)").arg(devices.value(device), name, device));
        devices.insert(device, name);
    }
}

// The counter set (--next) or checked, and saved, before any device is touched.
void prepareNumbers(RecordsClient &records, const UnitsRun &run, bool rewinding)
{
    const BenchOptions &bench = run.job.bench;
    const qint64 firstNumber = run.firstNumber;
    QString why;
    qint64 now = -1;
    // Starts as the failure, so that only an answer from the records can turn it into a success.
    Records::Set set = Records::Set::NotSaved;
    ask(records, [&](Records &r) {
        // With --next the counter is set; without it, the records are only asked whether they can
        // number with this pattern. The second question knows just yes or no, so Backwards can
        // come from --next alone.
        set = firstNumber >= 0 ? r.setNext(bench.pattern, firstNumber, rewinding, &why, &now)
              : r.canNumber(bench.pattern, &why) ? Records::Set::Ok
                                                  : Records::Set::NotSaved;
        if (set != Records::Set::Backwards)
            r.nextNumber(bench.pattern);
    });
    // With the counter at 50, --next 42 ends here unless --rewind is given, and nothing has been
    // sent to a device yet.
    if (set == Records::Set::Backwards)
        usage(QStringLiteral("--next %1 is below the counter (%2): the numbers from %1 on were handed out "
                             "already; add --rewind to hand them out again")
                  .arg(firstNumber)
                  .arg(now));
    if (set == Records::Set::NotSaved)
        usage(QStringLiteral("the unit counter cannot be kept in %1: %2").arg(records.place(), why));
    records.refreshNext(bench.pattern);
}

// The station of the run's fixtures at work until it is done, each told on
// standard error as the options say (its trace, or a line per attempt and
// its port's comings and goings), each attempt as a JSON line with --jsonl.
// Returns the number of the signal that stopped it, or 0.
int runStation(QCoreApplication &app, const CliOptions &o, const UnitsRun &run, Station &station,
               const std::vector<std::unique_ptr<Fixture>> &fixtures)
{
    const bool quietRun = o.isSet(o.quiet);
    // A run of one unit per port shows the whole trace; with --loop that needs --verbose, and the
    // trace then comes beside the line per unit. --quiet turns both off, but not the JSON lines,
    // which are results.
    const bool traceRun = !quietRun && (!run.job.loop || o.isSet(o.verbose));
    const bool unitLines = !quietRun && run.job.loop;
    const bool jsonLines = o.isSet(o.jsonl);
    const bool several = run.ports.size() > 1;
    for (int i = 0; i < run.ports.size(); ++i) {
        const QString &name = run.ports.at(i);
        // Fixture i belongs to port i; both lists must stay in the same order.
        Fixture *f = fixtures.at(size_t(i)).get();
        // The name is captured by value, as the trace is called long after this loop has moved on.
        // It is put in front of each line only when several ports share standard error.
        if (traceRun)
            f->line().trace = [several, name](const QString &text) {
                if (several)
                    std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(text));
                else
                    std::fprintf(stderr, "%s\n", qPrintable(text));
            };
        if (unitLines) {
            const QByteArray n = name.toLocal8Bit();
            QObject::connect(f, &Fixture::ready, &app, [n] { std::fprintf(stderr, "%s: waiting for power-ups\n", n.constData()); });
            // Said once each, not at every try.
            QObject::connect(f, &Fixture::portWaiting, &app, [n] {
                std::fprintf(stderr, "%s: cannot be opened; waiting for it\n", n.constData());
            });
            QObject::connect(f, &Fixture::portLost, &app, [n] {
                std::fprintf(stderr, "%s: lost; waiting for it to come back\n", n.constData());
            });
            QObject::connect(f, &Fixture::portBack, &app, [n] { std::fprintf(stderr, "%s: back\n", n.constData()); });
            QObject::connect(f, &Fixture::waitingForRecords, &app, [n] {
                std::fprintf(stderr, "%s: waiting for the database\n", n.constData());
            });
        }
    }
    QObject::connect(&station, &Station::unitDone, &app, [&](Fixture *f, const UnitResult &u) {
        if (jsonLines) {
            std::printf("%s\n", QJsonDocument(recordJson(u.record)).toJson(QJsonDocument::Compact).constData());
            // Standard output to a pipe or a file is buffered in blocks; without the flush a
            // program reading the lines would get them late and in batches.
            std::fflush(stdout);
        }
        if (unitLines)
            std::fprintf(stderr, "%s\n", qPrintable(unitLine(*f, u)));
    });
    // A station at work unit after unit shows the line what it does.
    std::unique_ptr<StationLive> live;
    // Lives until this function returns, so for as long as the event loop runs. The first
    // fixture's records stand for all, as runUnits gives every fixture the same client.
    if (run.job.loop && !fixtures.empty())
        live = std::make_unique<StationLive>(&station, fixtures.front()->bench().records());
    return runUntilDone(app, station, run.job.loop);
}

// Why the bench stopped, once per reason; results the log (or the database
// and its spool) did not take, as its lines, so that none is lost.
void reportUnrecorded(const std::vector<std::unique_ptr<Fixture>> &fixtures, RecordsClient &records,
                      const BenchOptions &bench)
{
    QStringList reasons;
    for (auto &f : fixtures) {
        const QString why = f->bench().blockedBy();
        // Several ports often stop for one shared cause, such as the same log; it is then told
        // once.
        if (!why.isEmpty() && !reasons.contains(why)) {
            reasons << why;
            std::fprintf(stderr, "dtu-cli: %s\n", qPrintable(why));
        }
    }
    QList<BenchRecord> unrecorded;
    // The log file is set again, empty when the run keeps none, before the records are asked
    // whether they can record now. Only if they still cannot are the left-over results fetched and
    // printed.
    records.waitLocal([&](Records &r) {
        r.setLogFile(bench.log ? bench.logPath : QString());
        if (!r.canRecord(nullptr))
            unrecorded = r.unrecorded();
    });
    if (!unrecorded.isEmpty()) {
        std::fprintf(stderr, "dtu-cli: not in the bench log %s:\n", qPrintable(bench.log ? bench.logPath : records.place()));
        for (const BenchRecord &r : unrecorded)
            std::fprintf(stderr, "%s\n", benchLogLine(r).toUtf8().constData());
    }
}

// --loop: a summary per port and in total; the exit code of how it ended.
int printSummary(FILE *results, const std::vector<std::unique_ptr<Fixture>> &fixtures, const Station &station)
{
    bool blocked = false, noneLeft = false;
    for (auto &f : fixtures) {
        std::fprintf(results, "%s: %s\n", qPrintable(f->port()), qPrintable(f->tally().plainText()));
        // A port that stopped because the numbers or the list's rows ran out is kept apart from
        // one that stopped on a failure. The expression chooses which of the two flags is set to
        // true.
        if (!f->blockedBy().isEmpty())
            (f->last().record.result == QLatin1String("no number left")
                     || f->last().record.result == QLatin1String("no row left")
                 ? noneLeft
                 : blocked) = true;
    }
    std::fprintf(results, "total: %s\n", qPrintable(station.tally().plainText()));
    // A failure outranks used-up numbers although 2 is less than 7: with one port out of numbers
    // and another unable to write the log, the result is 2. Failed units do not count here; they
    // are in the tallies.
    return blocked ? ExitUsage : noneLeft ? ExitNoNumber : ExitOk;
}

// One unit per port: the settings read (a profile, or JSON), else a line per
// device; the worst exit code of them.
int printUnits(const CliOptions &o, const UnitsRun &run, const std::vector<std::unique_ptr<Fixture>> &fixtures)
{
    const bool several = run.ports.size() > 1;
    int worst = ExitOk;
    for (auto &f : fixtures) {
        const UnitResult &u = f->last();
        const BenchRecord &rec = u.record;
        // A bench that was blocked never ends with 0: a unit that passed but blocked its bench
        // gives 2, while a refused one keeps its 5.
        const int code = f->blockedBy().isEmpty() ? exitCodeFor(u) : qMax(exitCodeFor(u), int(ExitUsage));
        worst = qMax(worst, code);
        if (rec.result == QLatin1String("incomplete"))
            std::fprintf(stderr, "dtu-cli: %s: the device did not report %s\n", qPrintable(f->port()),
                         qPrintable(rec.differences));
        // The record was already printed as JSON when the unit ended. The skip comes after worst
        // is updated, so the exit code still counts this port.
        if (o.isSet(o.jsonl))
            continue;
        // A read that failed has no full settings to show and gets the result line below like any
        // other action.
        if (run.job.action == FixtureJob::Read && code == ExitOk) {
            if (o.isSet(o.json)) {
                QJsonObject obj = toJson(f->readBack().s);
                // The port is added only when there are several, so the object of a single device
                // holds just its profile keys.
                if (several)
                    obj.insert(QStringLiteral("port"), f->port());
                std::printf("%s\n", QJsonDocument(obj).toJson(QJsonDocument::Compact).constData());
            } else {
                // A semicolon line is a comment in a profile, so it separates the devices without
                // becoming a setting.
                if (several)
                    std::printf("; port %s\n", qPrintable(f->port()));
                const QByteArray text = writeProfile(f->readBack().s);
                std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            }
            continue;
        }
        // One result line per device: port, action, result, registration packet, differences.
        const QStringList fields{csvField(rec.port.isEmpty() ? f->port() : rec.port),
                                 csvField(rec.action.isEmpty() ? run.action : rec.action), csvField(rec.result),
                                 csvField(rec.unitId), csvField(rec.differences)};
        // The port and the action fall back to the run's own when the record has none, so each
        // line can be told apart even for a unit that never got started.
        std::printf("%s\n", fields.join(QLatin1Char(',')).toLocal8Bit().constData());
    }
    return worst;
}

// dtu-cli read, write PROFILE, defaults: the unit on each port (or, with
// --loop, unit after unit), numbered, listed, labelled and recorded as the
// options say. The numbers and records (the database, or the counter and
// the log of this settings folder), the list and the labels must work
// before any device is touched.
int runUnits(QCoreApplication &app, const CliOptions &o, FixtureJob::Action action, const QStringList &args)
{
    UnitsRun run = readUnitsRun(o, action, args);
    // COMn resolves as in the window: [Ports] of the tool's program.ini.
    checkDevices(&run.ports, run.setup.portMap);
    std::unique_ptr<RecordsClient> records = openRecords(run.setup);
    // Holds a reference to the local records, so it must be cleared before this function returns.
    // Until then, every usage error from here on stops the records' threads first.
    g_stopRecords = [&records] { records.reset(); };
    BenchOptions &bench = run.job.bench;
    if (o.isSet(o.list))
        bench.list = openList(run.setup.listPath, run.job.settings, records.get());
    // A template's placeholders, the list's columns among them, before any unit.
    QString why;
    // Follows the list, because the list's columns are among the names a template may use.
    if (!BenchOpen::checkLabels(bench, &why))
        usage(QStringLiteral("the label %1: %2").arg(o.value(o.label), why));
    if (bench.numbering)
        prepareNumbers(*records, run, o.isSet(o.rewind));

    // Declared after the records and before the fixtures: locals are destroyed in reverse order,
    // so the fixtures go first, then the station, then the records they both work with.
    Station station;
    station.count = run.passCount;
    const std::vector<std::unique_ptr<Fixture>> fixtures =
        BenchOpen::fixtures(run.ports, run.line, run.setup.portMap, run.job, records.get(), &station);
    const int stoppedBy = runStation(app, o, run, station, fixtures);

    reportUnrecorded(fixtures, *records, bench);
    // Results: a summary of the loop, or a line (or the settings read) per device.
    FILE *results = o.isSet(o.jsonl) ? stderr : stdout;
    // results is standard error with --jsonl, so that standard output carries nothing but JSON
    // lines.
    const int worst = run.job.loop ? printSummary(results, fixtures, station) : printUnits(o, run, fixtures);
    if (bench.numbering) {
        // The number known last is the fallback: if the records do not answer in time, next keeps
        // it and the line is printed all the same.
        qint64 next = records->knownNext(bench.pattern);
        records->wait([&](Records &r) { next = r.nextNumber(bench.pattern); }, 5000);
        std::fprintf(results, "next number: %lld\n", static_cast<long long>(next));
    }
    std::fflush(stdout);
    // records is destroyed at the end of this function; a hook left behind would reach for it
    // afterwards.
    g_stopRecords = nullptr;
    // A signal replaces the units' own exit code, following the shell's convention: 128 + 2 for
    // SIGINT is 130, 128 + 15 for SIGTERM is 143.
    return stoppedBy ? 128 + stoppedBy : worst;
}

} // namespace

// A PDF label draws its text with the fonts of a GUI application; none
// needs a display (the offscreen platform).
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    // Looks through argv by hand, because the kind of application must be settled before there is
    // one whose arguments could be parsed. Both spellings count, with the size as the next
    // argument or after an equals sign. argc is passed by reference, as Qt needs it to stay valid
    // for the application's life.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--label-pdf") == 0 || QByteArray(argv[i]).startsWith("--label-pdf=")) {
            // A platform the user has set is respected. It must be set before QGuiApplication is
            // constructed, which is when Qt loads the platform.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            return std::make_unique<QGuiApplication>(argc, argv);
        }
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Parses the options once, answers --help and --version, sets the files folder and hands over to
// one action. An action is taken only with its exact number of arguments; anything else falls
// through to the usage messages at the end, which exit with 2.
int main(int argc, char **argv)
{
    const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("dtu-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DTU_VERSION));
    LanguageSetting = false;   // messages in English

    CliOptions o;
    QCommandLineParser &p = o.parser;
    // parse() is used and not process(), which would end the program by itself, with Qt's own exit
    // code for an error and without the longer help text.
    if (!p.parse(app.arguments()))
        usage(p.errorText());
    // Comes before the actions are looked at, so --help works without one and next to a wrong one.
    if (p.isSet(QStringLiteral("help"))) {
        std::printf("%s%s", qPrintable(p.helpText()), kHelpTail);
        return ExitOk;
    }
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("dtu-cli %s\n", DTU_VERSION);
        return ExitOk;
    }

    const QStringList args = p.positionalArguments();
    if (args.isEmpty())
        usage(QStringLiteral("no action given (read, write PROFILE or defaults); see --help"));
    const QString action = args.first();
    // Before every action, since they look up program.ini and other files of the folder.
    if (p.isSet(o.configDir))
        setFilesFolder(QDir(p.value(o.configDir)).absolutePath());
    if (action == QLatin1String("history") && args.size() == 1)
        return runHistory(o);
    // Taken with any number of arguments; runDbInit checks them itself and has its own message.
    if (action == QLatin1String("db"))
        return runDbInit(o, args);
    if (action == QLatin1String("serve") && args.size() == 1)
        return runServe({p.isSet(o.db) ? p.value(o.db) : folderSetup().database, p.value(o.listen), p.value(o.tokenFile),
                         p.value(o.shifts)});
    if (action == QLatin1String("label") && args.size() == 1)
        return runReprint(app, o);
    if (action == QLatin1String("read") && args.size() == 1)
        return runUnits(app, o, FixtureJob::Read, args);
    if (action == QLatin1String("write") && args.size() == 2)
        return runUnits(app, o, FixtureJob::Write, args);
    if (action == QLatin1String("defaults") && args.size() == 1)
        return runUnits(app, o, FixtureJob::Defaults, args);
    // Reached when write came without a profile or with too much after it, and gives a clearer
    // message than the general one below.
    if (action == QLatin1String("write"))
        usage(QStringLiteral("write takes one profile file"));
    usage(QStringLiteral("unknown action or extra arguments: %1").arg(args.join(QLatin1Char(' '))));
}
