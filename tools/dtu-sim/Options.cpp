/*
 * Turns the simulator's command line into an Options value, or ends the process. parseOptions()
 * walks the arguments once, and two local helpers fetch and check the value that follows an
 * option. Mistakes end with exit code 2 and a message or the usage text, while help and version
 * end with 0. A caller that gets a result back can therefore rely on exactly one of link and port
 * being set.
 */
#include "Options.h"

#include <cstdlib>

namespace {

// Takes a whole decimal number from 0 to 100000000 and leaves *out untouched on failure, so a
// default there survives.
bool parseInt(const char *s, int *out)
{
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // An empty text is refused, and so is anything after the digits: "12x" stops at the x. A
    // number too large for long comes back from strtol as the largest long, which the upper bound
    // catches.
    if (!s[0] || *end || v < 0 || v > 100000000)
        return false;
    *out = int(v);
    return true;
}

} // namespace

// The caller picks the stream: help that was asked for goes to standard output with exit code 0.
void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: dtu-sim (--link PATH | --port DEVICE) [options]\n"
                 "  --link PATH        create a pseudo-terminal; PATH becomes a link to its port\n"
                 "  --port DEVICE      play the device on a real serial port instead\n"
                 "  --window-ms N      configuration window after power-on (15000)\n"
                 "  --no-echo          do not echo commands\n"
                 "  --state FILE       keep the saved configuration (ATW) in FILE\n"
                 "  --split-reply MS   pause MS in the middle of every reply\n"
                 "  --reply-delay MS   wait MS after the echo before the reply\n"
                 "  --silent-from N    say nothing from the N-th command after power-on\n"
                 "  --error-at N       answer ERROR to the N-th command after power-on\n"
                 "  --garbage          random bytes between replies\n"
                 "  --garbage-gap MS   the pause before those random bytes (200)\n"
                 "  --misstore FIELD   keep a written value changed (its report, for the line's own\n"
                 "                     settings): a profile key, DevID, HeartbeatTime, IP2, Protocol3,\n"
                 "                     BaudRate, Stop...; also id, heartbeat, cipcfg, link1..link4\n"
                 "  --omit KEY         leave the +KEY lines out of the settings reply (e.g. CIPCFG)\n"
                 "  --pace             send and take bytes at the line's real speed\n"
                 "  --imei N           answer AT+CGSN with the identity N (digits); 'restart new'\n"
                 "                     powers up another unit (the next identity: an IMEI's next\n"
                 "                     serial number with its check digit)\n"
                 "  --trace FILE       log every byte in both directions\n"
                 "  -h, --help         this help\n"
                 "  -v, --version      the version\n"
                 "Standard input: 'restart' power-cycles the device ('restart noise' with noise before the\n"
                 "banner, 'bounce MS' with a second banner MS later, 'restart new' another unit with --imei,\n"
                 "'restart on command' as the next command arrives, which is lost),\n"
                 "'unplug' and 'plug' pull and put back\n"
                 "the cable (the pseudo-terminal goes and comes back), 'flood N' sends N random bytes,\n"
                 "'quit' ends. SIGHUP power-cycles too.\n");
}

Options parseOptions(int argc, char **argv)
{
    // Starts from the defaults of Options. If an option that takes a value is repeated, the last
    // one wins.
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves the loop's own index on, so the value is not read as an option in the next round.
        // The next argument is taken whatever it looks like: "--link --pace" sets the link to
        // "--pace".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dtu-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Calls value() first, so a missing number and a malformed one get different messages.
        // Both end the process.
        auto number = [&](int *out) {
            const char *v = value();
            if (!parseInt(v, out)) {
                std::fprintf(stderr, "dtu-sim: %s takes a whole number, not '%s'\n", a.c_str(), v);
                std::exit(2);
            }
        };
        if (a == "--link") o.link = value();
        else if (a == "--port") o.port = value();
        else if (a == "--state") o.stateFile = value();
        else if (a == "--trace") o.traceFile = value();
        else if (a == "--window-ms") number(&o.windowMs);
        else if (a == "--split-reply") number(&o.splitReplyMs);
        else if (a == "--reply-delay") number(&o.replyDelayMs);
        else if (a == "--silent-from") number(&o.silentFrom);
        else if (a == "--error-at") number(&o.errorAt);
        else if (a == "--misstore") o.misstore = value();
        else if (a == "--omit") o.omit = value();
        else if (a == "--garbage-gap") number(&o.garbageGapMs);
        else if (a == "--no-echo") o.echo = false;
        else if (a == "--garbage") o.garbage = true;
        else if (a == "--pace") o.pace = true;
        else if (a == "--imei") {
            // The identity stays text, so leading zeros are kept. An empty one is refused here,
            // which leaves an empty imei to mean that the option was not given.
            o.imei = value();
            if (o.imei.empty() || o.imei.size() > 18
                || o.imei.find_first_not_of("0123456789") != std::string::npos) {
                std::fprintf(stderr, "dtu-sim: --imei takes up to 18 digits, not '%s'\n", o.imei.c_str());
                std::exit(2);
            }
        }
        else if (a == "-h" || a == "--help") { usage(stdout); std::exit(0); }
        else if (a == "-v" || a == "--version") { std::printf("dtu-sim %s\n", DTU_VERSION); std::exit(0); }
        else {
            // Reached by stray words as well as by misspelt options, since there are no positional
            // arguments.
            std::fprintf(stderr, "dtu-sim: unknown option %s\n", a.c_str());
            usage();
            std::exit(2);
        }
    }
    // The two sides are equal when both are empty or both are set, so this refuses neither and
    // both in one test. It must wait until the loop ends, because the options may come in any
    // order.
    if (o.link.empty() == o.port.empty()) {
        usage();
        std::exit(2);
    }
    return o;
}
