// dtu-cli: configures the device from a shell, a script or a test station,
// with the tool's own protocol code; several ports at once.
#include "CliRun.h"
#include "Catalogue.h"
#include "IniFile.h"
#include "Numbering.h"
#include "Paths.h"
#include "Profile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QFileInfo>
#include "UnitCounter.h"
#include "BenchLog.h"
#include "Comm.h"
#include <cstdio>
#include <memory>
#include <csignal>
#include <unistd.h>

namespace {

const char *const kHelpTail =
    "\n"
    "Actions:\n"
    "  read             print the device's settings (a profile; JSON with --json)\n"
    "  write PROFILE    write a profile with the write-all sequence\n"
    "  defaults         write the factory values\n"
    "\n"
    "Unit numbers come from the counter of the settings folder ([Bench] NextNumber\n"
    "of its program.ini), shared under a lock with every window and dtu-cli that\n"
    "uses the same folder; a number is never handed out twice.\n"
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
    "  130, 143  ended by Ctrl-C or SIGTERM (the results so far are printed)\n"
    "\n"
    "Examples:\n"
    "  dtu-cli --port /dev/ttyUSB0 read --json\n"
    "  dtu-cli --port COM1 write unit.ini --verify\n"
    "  dtu-cli --port /dev/ttyUSB0 --port /dev/ttyUSB1 --wait-banner write unit.ini --verify \\\n"
    "          --number 'LOGIN:{n:4}' --next 42 --log bench.csv\n";

[[noreturn]] void usage(const QString &message)
{
    std::fprintf(stderr, "dtu-cli: %s\n", qPrintable(message));
    std::exit(ExitUsage);
}

QJsonObject toJson(const DeviceSettings &s)
{
    QJsonObject o;
    IniFile ini;
    ini.parse(writeProfile(s));
    for (const auto &e : ini.entries(QStringLiteral("DTU"))) {
        bool isNumber = false;
        const int n = e.second.toInt(&isNumber);
        const bool text = e.first.contains(QLatin1String("IP")) || e.first.contains(QLatin1String("Port"))
                          || e.first == QLatin1String("APN Str") || e.first == QLatin1String("DevID")
                          || e.first == QLatin1String("HeartbeatFormat") || e.first.endsWith(QLatin1String("Time"))
                          || e.first == QLatin1String("WaitLength") || e.first.startsWith(QLatin1String("CIP"));
        if (text || !isNumber)
            o.insert(e.first, e.second);
        else if (e.first.startsWith(QLatin1String("enable")) || e.first.endsWith(QLatin1String("Hex")))
            o.insert(e.first, n != 0);
        else
            o.insert(e.first, n);
    }
    return o;
}

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int sig)
{
    const char c = char(sig);
    (void)!::write(g_signalPipe[1], &c, 1);
}

// Runs the event loop until every run is done (the loop quits) or a stop
// signal comes; returns that signal's number, or 0.
int runUntilDoneOrSignal(QCoreApplication &app)
{
    int stoppedBy = 0;
    if (::pipe(g_signalPipe) != 0)
        return app.exec(), 0;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(g_signalPipe[0], &c, 1) == 1)
            stoppedBy = c;
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    app.exec();
    return stoppedBy;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dtu-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DTU_VERSION));
    LanguageSetting = false;   // messages in English

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Reads and configures the DTU over a serial port, without a window."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption port({"p", "port"}, "The serial port (repeat for several devices).", "PORT");
    const QCommandLineOption json("json", "read: print one JSON object per device instead of a profile.");
    const QCommandLineOption verify("verify", "write, defaults: read the device back and compare.");
    const QCommandLineOption waitBanner("wait-banner", "Wait for the device's next power-up banner before acting.");
    const QCommandLineOption timeout("timeout", "Seconds to wait for the banner, 1 to 86400 (60).", "SECONDS", "60");
    const QCommandLineOption baud("baud", "The PC port's bit rate at the start (115200).", "RATE", "115200");
    const QCommandLineOption parity("parity", "none, odd or even (none).", "PARITY", "none");
    const QCommandLineOption dataBits("data-bits", "7 or 8 (8).", "BITS", "8");
    const QCommandLineOption stopBits("stop-bits", "1 or 2 (1).", "BITS", "1");
    const QCommandLineOption number("number", "Unit numbering: the registration packet from a pattern ({n}, {n:4}).",
                                    "PATTERN");
    const QCommandLineOption next("next", "Unit numbering: set the counter to N before the first unit.", "N");
    const QCommandLineOption last("last", "Unit numbering: take no number above M (exit 7 once used up).", "M");
    const QCommandLineOption log("log", "Append a bench-log line per device to this CSV file.", "FILE");
    const QCommandLineOption quiet({"q", "quiet"}, "No progress on standard error.");
    const QCommandLineOption configDir("config-dir", "The window's files folder, for COM1..COM9 ([Ports] of its program.ini).",
                                       "DIR");
    p.addOptions({port, json, verify, waitBanner, timeout, baud, parity, dataBits, stopBits, number, next, last, log,
                  quiet, configDir});
    p.addPositionalArgument("action", "read, write PROFILE or defaults.", "ACTION [PROFILE]");
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    if (!p.parse(app.arguments()))
        usage(p.errorText());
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
    CliJob job;
    const QString action = args.first();
    if (action == QLatin1String("read") && args.size() == 1)
        job.action = CliJob::Read;
    else if (action == QLatin1String("write") && args.size() == 2)
        job.action = CliJob::Write;
    else if (action == QLatin1String("defaults") && args.size() == 1)
        job.action = CliJob::Defaults;
    else if (action == QLatin1String("write"))
        usage(QStringLiteral("write takes one profile file"));
    else
        usage(QStringLiteral("unknown action or extra arguments: %1").arg(args.join(QLatin1Char(' '))));
    QStringList ports = p.values(port);
    if (ports.isEmpty())
        usage(QStringLiteral("no --port given"));
    if (ports.removeDuplicates() > 0)
        usage(QStringLiteral("a port is given twice"));
    if (p.isSet(json) && job.action != CliJob::Read)
        usage(QStringLiteral("--json goes with read"));
    if (p.isSet(verify) && job.action == CliJob::Read)
        usage(QStringLiteral("--verify goes with write or defaults"));

    CliView line;
    bool ok = false;
    line.baud = p.value(baud).toInt(&ok);
    if (!ok || line.baud <= 0)
        usage(QStringLiteral("--baud takes a bit rate, not '%1'").arg(p.value(baud)));
    const QStringList parities{QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
    line.parity = int(parities.indexOf(p.value(parity).toLower()));
    if (line.parity < 0)
        usage(QStringLiteral("--parity takes none, odd or even, not '%1'").arg(p.value(parity)));
    line.dataBits = p.value(dataBits).toInt();
    if (line.dataBits != 7 && line.dataBits != 8)
        usage(QStringLiteral("--data-bits takes 7 or 8, not '%1'").arg(p.value(dataBits)));
    line.stopBits = p.value(stopBits).toInt();
    if (line.stopBits != 1 && line.stopBits != 2)
        usage(QStringLiteral("--stop-bits takes 1 or 2, not '%1'").arg(p.value(stopBits)));
    job.timeoutSeconds = p.value(timeout).toInt(&ok);
    if (!ok || job.timeoutSeconds <= 0 || job.timeoutSeconds > 86400)
        usage(QStringLiteral("--timeout takes a number of seconds from 1 to 86400, not '%1'").arg(p.value(timeout)));
    job.waitBanner = p.isSet(waitBanner);
    job.verify = p.isSet(verify);
    qint64 firstNumber = -1;
    if (p.isSet(number)) {
        if (job.action != CliJob::Write)
            usage(QStringLiteral("--number goes with write"));
        job.bench.numbering = true;
        job.bench.pattern = p.value(number);
        if (!isValidUnitPattern(job.bench.pattern))
            usage(QStringLiteral("--number needs {n} or {n:W} (W from 1 to 18) in its pattern, not '%1'")
                      .arg(job.bench.pattern));
        if (p.isSet(next) && !parseNextNumber(p.value(next), &firstNumber))
            usage(QStringLiteral("--next takes a whole number from 0 to %1, not '%2'")
                      .arg(UnitCounter::kMax - 1).arg(p.value(next)));
        if (p.isSet(last) && !parseNextNumber(p.value(last), &job.bench.lastNumber))
            usage(QStringLiteral("--last takes a whole number from 0 to %1, not '%2'")
                      .arg(UnitCounter::kMax - 1).arg(p.value(last)));
        if (firstNumber >= 0 && !numberFitsPattern(job.bench.pattern, firstNumber))
            usage(QStringLiteral("--next %1 is wider than the pattern '%2' allows").arg(firstNumber).arg(job.bench.pattern));
    } else if (p.isSet(next) || p.isSet(last)) {
        usage(QStringLiteral("--next and --last go with --number"));
    }
    if (p.isSet(log)) {
        job.bench.log = true;
        job.bench.logPath = p.value(log);
        QString why;
        if (!benchLogWritable(job.bench.logPath, &why))
            usage(QStringLiteral("the bench log %1 cannot be written: %2").arg(job.bench.logPath, why));
    }

    const QString host = QStringLiteral(DTU_DEFAULT_SERVER_HOST);
    job.settings = DeviceSettings::factory(host);
    if (job.action == CliJob::Write) {
        ProfileError e;
        job.settings = readProfileFile(args.at(1), host, &e);
        if (e)
            usage(QStringLiteral("%1: %2").arg(args.at(1), describe(e)));
    }

    // COMn resolves as in the window: [Ports] of the tool's program.ini.
    if (p.isSet(configDir))
        setFilesFolder(QDir(p.value(configDir)).absolutePath());
    IniFile settings(fileBesideProgram(QStringLiteral("program.ini")));
    settings.load();
    const QHash<QString, QString> portMap = settings.section(QStringLiteral("Ports"));

    // The same device under two names would be configured twice at once.
    QHash<QString, QString> devices;
    for (QString &name : ports) {
        // A relative path names a file here, not a device under /dev.
        if (!name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
            && QFileInfo::exists(name))
            name = QFileInfo(name).absoluteFilePath();
        const QString path = resolvePortName(name, portMap);
        const QFileInfo fi(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/dev/") + path);
        const QString device = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
        if (devices.contains(device))
            usage(QStringLiteral("%1 and %2 are the same device (%3)").arg(devices.value(device), name, device));
        devices.insert(device, name);
    }

    // The unit counter of this settings folder: it must take a number before any device is touched.
    UnitCounter counter(fileBesideProgram(QStringLiteral("program.ini")));
    if (job.bench.numbering) {
        QString why;
        const bool kept = firstNumber >= 0 ? counter.set(firstNumber, &why) : counter.check(&why);
        if (!kept)
            usage(QStringLiteral("the unit counter cannot be kept in %1: %2").arg(counter.path(), why));
    }

    const bool quietRun = p.isSet(quiet);
    const bool several = ports.size() > 1;
    std::vector<std::unique_ptr<CliRun>> runs;
    int pending = int(ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        const QString name = ports.at(i);
        auto progress = [quietRun, several, name](const QString &text) {
            if (quietRun)
                return;
            if (several)
                std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(text));
            else
                std::fprintf(stderr, "%s\n", qPrintable(text));
        };
        runs.push_back(std::make_unique<CliRun>(name, line, portMap, job, &counter, progress));
        QObject::connect(runs.back().get(), &CliRun::done, &app, [&pending] {
            if (--pending == 0)
                QCoreApplication::quit();
        });
    }
    for (auto &r : runs)
        QTimer::singleShot(0, r.get(), &CliRun::start);
    // Ctrl-C or SIGTERM: the loop ends, and the results so far are printed all the same.
    const int stoppedBy = runUntilDoneOrSignal(app);

    int worst = ExitOk;
    for (auto &r : runs) {
        r->interrupt();   // logged as interrupted, with any number it took
        const BenchRecord &rec = r->record();
        worst = qMax(worst, r->exitCode());
        if (rec.result == QLatin1String("incomplete"))
            std::fprintf(stderr, "dtu-cli: %s: the device did not report %s\n", qPrintable(r->port()),
                         qPrintable(rec.differences));
        if (job.action == CliJob::Read && r->exitCode() == ExitOk) {
            if (p.isSet(json)) {
                QJsonObject o = toJson(r->readBack().s);
                if (several)
                    o.insert(QStringLiteral("port"), r->port());
                std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
            } else {
                if (several)
                    std::printf("; port %s\n", qPrintable(r->port()));
                const QByteArray profile = writeProfile(r->readBack().s);
                std::fwrite(profile.constData(), 1, size_t(profile.size()), stdout);
            }
            continue;
        }
        // One result line per device: port, action, result, registration packet, differences.
        const QStringList fields{csvField(rec.port), csvField(rec.action.isEmpty() ? action : rec.action),
                                 csvField(rec.result), csvField(rec.unitId), csvField(rec.differences)};
        std::printf("%s\n", fields.join(QLatin1Char(',')).toLocal8Bit().constData());
    }
    if (job.bench.numbering)
        std::printf("next number: %lld\n", static_cast<long long>(counter.peek()));
    std::fflush(stdout);
    return stoppedBy ? 128 + stoppedBy : worst;
}
