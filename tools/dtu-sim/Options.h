#pragma once
// dtu-sim's command line.
#include <cstdio>
#include <string>

struct Options {
    std::string link, port, stateFile, traceFile;
    int windowMs = 15000;
    bool echo = true;
    int splitReplyMs = 0;
    int replyDelayMs = 0;
    int silentFrom = 0;
    int errorAt = 0;
    std::string misstore;   // a value the device keeps otherwise than it was written
    std::string omit;       // a report the settings reply leaves out ("CIPCFG", "CIPSTART", ...)
    bool garbage = false;
    int garbageGapMs = 200;
    bool pace = false;
    std::string imei;       // the identity AT+CGSN answers; empty: the command is unknown
};

void usage(FILE *to = stderr);
// The options of the command line; ends the program on a bad one, and after --help or --version.
Options parseOptions(int argc, char **argv);
