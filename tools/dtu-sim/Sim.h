#pragma once
// The simulated device on its line: what it receives and sends, at its speed.
#include "Device.h"
#include "LineSpeed.h"
#include "Options.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <random>
#include <string>
#include <time.h>

using Clock = std::chrono::steady_clock;

// Set by SIGHUP (power cycle) and by SIGINT or SIGTERM (end).
extern volatile sig_atomic_t g_hup;
extern volatile sig_atomic_t g_stop;

class Sim
{
public:
    explicit Sim(const Options &o) : m_opt(o), m_rng(std::random_device{}()) {}

    bool start();
    int run();

private:
    struct Out {
        Clock::time_point at;
        std::string bytes;
        bool applyLine = false;
        LineParams line;
        bool garbage = false;
    };

    bool openPty();
    void unplug();
    void flood(long n);
    void powerOn();
    void nextUnit();
    void onInput(const std::string &bytes);
    void onCommand(const std::string &raw);
    void misstore(const std::string &raw, Response &r);
    void queue(Clock::time_point at, const std::string &bytes, bool garbage = false);
    void flushDue();
    void trace(const char *what, const std::string &bytes);
    double byteSeconds() const;
    bool pcMatches();
    // What a UART on the PC's speed makes of bytes sent at ours, or ours of the PC's.
    std::string garble(const std::string &bytes, bool toPc);
    void applyOwnLine(const LineParams &p);
    timespec untilNext() const;

    Options m_opt;
    std::string m_imei;     // this unit's identity
    int m_fd = -1;       // master side (or the real port)
    int m_slave = -1;    // kept open so the tool's close does not hang us up
    FILE *m_trace = nullptr;
    DeviceConfig m_cfg;
    DeviceConfig m_saved;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_powerOn;
    Clock::time_point m_firstByte;
    Clock::time_point m_lineFree;
    Clock::time_point m_mismatchSince;   // since when the PC's line differs (zero: it does not)
    std::string m_line;
    int m_commandNo = 0;
    bool m_restartOnCommand = false;   // 'restart on command': at the next command, once
    std::deque<Out> m_out;
    std::mt19937 m_rng;
};
