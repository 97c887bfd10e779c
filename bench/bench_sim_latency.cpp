// How long dtu-sim takes from a command's line end to the end of its reply,
// measured from the far side of the pseudo-terminal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Forks the simulator, opens the terminal link it creates, then sends one query at a time and
// waits for the full reply before the next, so round trips do not overlap. The sorted times give
// the median, p99 and maximum.
int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    char dir[] = "/tmp/dtu-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string link = std::string(dir) + "/tty";
    const pid_t pid = fork();
    if (pid == 0) {
        execl(DTU_SIM_PATH, "dtu-sim", "--link", link.c_str(), "--window-ms", "100000000", (char *)nullptr);
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int fd = -1;
    // The link appears some time after the fork, so opening is retried every 10 ms for about 2 s.
    for (int i = 0; i < 200 && fd < 0; ++i) {
        usleep(10000);
        fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    }
    if (fd < 0)
        return 1;
    termios t;
    tcgetattr(fd, &t);
    // Without raw mode the terminal would echo replies back to the simulator and translate line
    // ends.
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    usleep(100000);
    // Bytes sent during start-up would otherwise count towards the first reply.
    tcflush(fd, TCIOFLUSH);

    std::vector<double> us;
    const std::string cmd = "AT+CIPR?\r\n";
    const std::string expect = "AT+CIPR?\r\n\r\n+CIPR:115200\r\n\r\nOK\r\n";
    char buf[256];
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        if (write(fd, cmd.data(), cmd.size()) != ssize_t(cmd.size()))
            return 1;
        std::string got;
        // Only the length ends the wait: 32 bytes, echo included, possibly over several reads.
        while (got.size() < expect.size()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                return 1;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::sort(us.begin(), us.end());
    std::printf("dtu-sim reply latency over %d round trips (command written -> whole reply read):\n", rounds);
    // With 2000 rounds these are elements 1000 and 1980.
    std::printf("  median %.0f us, p99 %.0f us, max %.0f us\n", us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    return 0;
}
