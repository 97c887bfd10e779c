// The simulator's event loop: the line, standard input and the signals.
#include "Sim.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

// A signal handler may write this type, so the real work waits until the loop sees the flag.
volatile sig_atomic_t g_hup = 0;
volatile sig_atomic_t g_stop = 0;

int Sim::run()
{
    bool stdinOpen = true;
    std::string stdinLine;
    char buf[4096];
    while (!g_stop) {
        if (g_hup) {
            g_hup = 0;
            if (m_fd >= 0)
                powerOn();
        }
        if (m_fd >= 0)
            flushDue();
        struct pollfd fds[2] = {{m_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const timespec wait = untilNext();
        const int n = ::ppoll(fds, stdinOpen ? 2 : 1, &wait, nullptr);
        if (n < 0 && errno != EINTR)
            return 1;
        if (n <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(m_fd, buf, sizeof buf);
            if (got > 0)
                onInput(std::string(buf, size_t(got)));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // The tool closed a real port's far end; wait for it to come back.
            ::usleep(20000);
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                stdinOpen = false;
                continue;
            }
            stdinLine.append(buf, size_t(got));
            size_t nl;
            while ((nl = stdinLine.find('\n')) != std::string::npos) {
                const std::string cmd = stdinLine.substr(0, nl);
                stdinLine.erase(0, nl + 1);
                if (cmd == "restart" && m_fd >= 0) {
                    powerOn();
                } else if (cmd == "restart new" && m_fd >= 0) {
                    // Another unit on the fixture: another identity.
                    nextUnit();
                    powerOn();
                } else if (cmd == "restart noise" && m_fd >= 0) {
                    // Line noise as the power comes on, in the banner's burst.
                    powerOn();
                    m_out.clear();
                    queue(Clock::now(), std::string("\xF8\x80\x00", 3) + "TAV-GPRS232-DTU");
                } else if (cmd.rfind("bounce ", 0) == 0 && m_fd >= 0) {
                    // A bouncing contact: the device starts twice, MS apart.
                    powerOn();
                    queue(Clock::now() + std::chrono::milliseconds(std::atol(cmd.c_str() + 7)), "TAV-GPRS232-DTU");
                } else if (cmd == "restart on command") {
                    // The device restarts just as its next command arrives.
                    m_restartOnCommand = true;
                } else if (cmd == "quit") {
                    g_stop = 1;
                } else if (cmd == "unplug") {
                    unplug();
                } else if (cmd == "plug" && m_fd < 0 && !m_opt.link.empty()) {
                    if (openPty())
                        powerOn();
                } else if (cmd.rfind("flood ", 0) == 0) {
                    flood(std::atol(cmd.c_str() + 6));
                }
            }
        }
    }
    if (!m_opt.link.empty())
        ::unlink(m_opt.link.c_str());
    return 0;
}
