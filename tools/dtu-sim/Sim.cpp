#include "Sim.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string escape(const std::string &b)
{
    std::string o;
    for (unsigned char c : b) {
        if (c == '\r') o += "\\r";
        else if (c == '\n') o += "\\n";
        else if (c == '\\') o += "\\\\";
        else if (c == '"') o += "\\\"";
        else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            o += buf;
        } else o += char(c);
    }
    return o;
}

} // namespace

bool Sim::start()
{
    m_imei = m_opt.imei;
    m_saved = factoryConfig();
    if (!m_opt.stateFile.empty())
        loadConfig(m_opt.stateFile, &m_saved);
    if (!m_opt.traceFile.empty()) {
        m_trace = std::fopen(m_opt.traceFile.c_str(), "w");
        if (!m_trace) {
            std::fprintf(stderr, "dtu-sim: cannot write %s: %s\n", m_opt.traceFile.c_str(), std::strerror(errno));
            return false;
        }
        std::setvbuf(m_trace, nullptr, _IOLBF, 0);
    }
    if (!m_opt.port.empty()) {
        m_fd = ::open(m_opt.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            std::fprintf(stderr, "dtu-sim: cannot open %s: %s\n", m_opt.port.c_str(), std::strerror(errno));
            return false;
        }
    } else if (!openPty()) {
        return false;
    }
    powerOn();
    return true;
}

bool Sim::openPty()
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        std::perror("dtu-sim: pseudo-terminal");
        return false;
    }
    const char *name = ptsname(m_fd);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        std::perror("dtu-sim: pseudo-terminal port");
        return false;
    }
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // The line is set up before the port shows: the tool may open it at once.
    writeLineParams(m_slave, m_saved.line);
    ::unlink(m_opt.link.c_str());
    if (::symlink(name, m_opt.link.c_str()) != 0) {
        std::fprintf(stderr, "dtu-sim: cannot create %s: %s\n", m_opt.link.c_str(), std::strerror(errno));
        return false;
    }
    std::printf("%s -> %s\n", m_opt.link.c_str(), name);
    std::fflush(stdout);
    return true;
}

// The cable pulled: the pseudo-terminal goes away with its link.
void Sim::unplug()
{
    if (m_fd < 0 || m_opt.link.empty())
        return;
    trace("unplug", "");
    ::close(m_fd);
    ::close(m_slave);
    m_fd = m_slave = -1;
    ::unlink(m_opt.link.c_str());
    m_out.clear();
}

// N random bytes, as fast as the line takes them (a device gone mad).
void Sim::flood(long n)
{
    std::string junk;
    junk.reserve(size_t(n));
    for (long i = 0; i < n; ++i)
        junk += char(m_rng() % 256);
    trace("flood", std::to_string(n));
    size_t done = 0;
    while (done < junk.size() && m_fd >= 0 && !g_stop) {
        const ssize_t k = ::write(m_fd, junk.data() + done, junk.size() - done);
        if (k > 0) {
            done += size_t(k);
        } else if (k < 0 && errno == EAGAIN) {
            struct pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            break;
        }
    }
}

void Sim::applyOwnLine(const LineParams &p)
{
    m_cfg.line = p;
    // On a real port the settings are ours to make. A pty's termios belong to
    // the PC side; they are only set up once, before anyone opens it.
    if (m_slave < 0)
        writeLineParams(m_fd, p);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %d%c%d", p.baud, p.dataBits, p.parity, p.stopBits);
    trace("line", buf);
}

namespace {
// The Luhn check digit of an IMEI's first fourteen digits.
char imeiCheckDigit(const std::string &body)
{
    int sum = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        int d = body[body.size() - 1 - i] - '0';
        if (i % 2 == 0) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return char('0' + (10 - sum % 10) % 10);
}

bool isImei(const std::string &s)
{
    return s.size() == 15 && s.find_first_not_of("0123456789") == std::string::npos
           && imeiCheckDigit(s.substr(0, 14)) == s[14];
}

// The number one up, carried as a person counts.
void countUp(std::string &digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
}
} // namespace

void Sim::nextUnit()
{
    // An IMEI stays one: the next serial number with its own check digit.
    if (isImei(m_imei)) {
        std::string body = m_imei.substr(0, 14);
        countUp(body);
        m_imei = body + imeiCheckDigit(body);
        return;
    }
    countUp(m_imei);
}

void Sim::powerOn()
{
    m_cfg = m_saved;
    m_out.clear();
    m_lineFree = Clock::time_point();
    m_line.clear();
    m_commandNo = 0;
    m_powerOn = Clock::now();
    applyOwnLine(m_cfg.line);
    trace("power-on", "");
    queue(Clock::now(), "TAV-GPRS232-DTU");
}

double Sim::byteSeconds() const
{
    const LineParams &p = m_cfg.line;
    const int bits = 1 + p.dataBits + (p.parity == 'N' ? 0 : 1) + p.stopBits;
    return double(bits) / double(p.baud);
}

bool Sim::pcMatches()
{
    if (m_slave < 0)
        return true;
    LineParams pc;
    if (!readLineParams(m_slave, &pc))
        return true;
    // A Linux pseudo-terminal keeps eight data bits and no parity whatever
    // the PC side asks for, so only speed and stop bits can be compared.
    return pc.baud == m_cfg.line.baud && pc.stopBits == m_cfg.line.stopBits;
}

void Sim::trace(const char *what, const std::string &bytes)
{
    if (!m_trace)
        return;
    const double t = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::fprintf(m_trace, "%.6f %s \"%s\"\n", t, what, escape(bytes).c_str());
}

void Sim::queue(Clock::time_point at, const std::string &bytes, bool garbage)
{
    // The line carries one thing at a time.
    at = std::max(at, m_lineFree);
    if (!m_opt.pace) {
        m_out.push_back({at, bytes, false, {}, garbage});
        m_lineFree = at;
        return;
    }
    // Paced: the bytes go out in small pieces, each when its last bit would
    // have reached the far end at the line's speed.
    const auto perByte = std::chrono::duration<double>(byteSeconds());
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const std::string piece = bytes.substr(i, 8);
        at += std::chrono::duration_cast<Clock::duration>(perByte * double(piece.size()));
        m_out.push_back({at, piece, false, {}, garbage});
    }
    m_lineFree = at;
}

void Sim::onInput(const std::string &bytes)
{
    const auto now = Clock::now();
    if (now - m_powerOn > std::chrono::milliseconds(m_opt.windowMs)) {
        trace("rx-late", bytes);
        return;
    }
    if (!pcMatches()) {
        // A UART on other settings only sees noise; it stays in the line
        // until a line end, as on a real device.
        LineParams pc;
        if (readLineParams(m_slave, &pc)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d stop %d", pc.baud, pc.stopBits);
            trace("pc-line", buf);
        }
        trace("rx-garbled", bytes);
        m_line += garble(bytes, false);
        return;
    }
    trace("rx", bytes);
    // New input ends any garbage still waiting.
    for (auto it = m_out.begin(); it != m_out.end();)
        it = it->garbage ? m_out.erase(it) : it + 1;
    if (m_out.empty())
        m_lineFree = std::min(m_lineFree, now);
    for (char c : bytes) {
        if (m_line.empty())
            m_firstByte = now;
        m_line += c;
        if (c == '\n') {
            const std::string raw = m_line;
            m_line.clear();
            if (m_restartOnCommand && raw.find_first_not_of("\r\n") != std::string::npos) {
                // Restarted as it arrived: the command and the rest of its burst are lost.
                m_restartOnCommand = false;
                trace("restart-on-command", raw);
                powerOn();
                return;
            }
            onCommand(raw);
        }
    }
}

std::string Sim::garble(const std::string &bytes, bool toPc)
{
    LineParams pc;
    if (m_slave < 0 || !readLineParams(m_slave, &pc) || pc.baud <= 0)
        return bytes;
    const double from = toPc ? m_cfg.line.baud : pc.baud;
    const double to = toPc ? pc.baud : m_cfg.line.baud;
    // Framing errors and stray bits: never a character of a banner or a reply.
    static const unsigned char junk[] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0x9F, 0x87};
    std::string out;
    if (to >= from) {
        const int each = std::clamp(int(to / from + 0.5), 1, 4);
        for (size_t i = 0; i < bytes.size() * size_t(each); ++i)
            out += char(junk[m_rng() % sizeof junk]);
    } else {
        const size_t n = std::max<size_t>(1, size_t(double(bytes.size()) * to / from));
        for (size_t i = 0; i < n; ++i)
            out += char(junk[m_rng() % sizeof junk]);
    }
    return out;
}

void Sim::onCommand(const std::string &line)
{
    // What came in garbled before the command is no part of it.
    size_t start = 0;
    while (start < line.size() && (static_cast<unsigned char>(line[start]) >= 0x80 || line[start] == '\0'))
        ++start;
    const std::string raw = line.substr(start);
    ++m_commandNo;
    if (m_opt.silentFrom > 0 && m_commandNo >= m_opt.silentFrom) {
        trace("silent", raw);
        return;
    }
    auto at = Clock::now();
    if (m_opt.pace) {
        // The command itself took its time on the wire.
        const auto wire = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(byteSeconds() * double(raw.size())));
        at = std::max(at, m_firstByte + wire);
    }
    Response r = handleCommand(m_cfg, raw);
    // The unit's identity, as a modem gives its IMEI.
    std::string compact;
    for (char c : raw)
        if (c != ' ' && c != '\r' && c != '\n')
            compact += char(std::toupper(static_cast<unsigned char>(c)));
    if (!m_imei.empty() && compact == "AT+CGSN")
        r.text = "\r\n" + m_imei + "\r\n\r\nOK\r\n";
    if (!m_opt.misstore.empty())
        misstore(raw, r);
    if (!m_opt.omit.empty()) {
        // A device whose firmware does not report that setting.
        const std::string tag = "\r\n+" + m_opt.omit + ":";
        for (size_t at; (at = r.text.find(tag)) != std::string::npos;) {
            const size_t end = r.text.find("\r\n", at + 2);
            r.text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    if (m_opt.errorAt > 0 && m_commandNo == m_opt.errorAt) {
        r = Response();
        r.text = "\r\nERROR\r\n";
    }
    if (r.save) {
        m_saved = m_cfg;
        if (!m_opt.stateFile.empty() && !saveConfig(m_opt.stateFile, m_saved))
            std::fprintf(stderr, "dtu-sim: cannot save %s\n", m_opt.stateFile.c_str());
    }
    if (m_opt.echo)
        queue(at, raw);
    at += std::chrono::milliseconds(m_opt.replyDelayMs);
    if (m_opt.splitReplyMs > 0 && r.text.size() > 1) {
        const size_t half = r.text.size() / 2;
        queue(at, r.text.substr(0, half));
        queue(at + std::chrono::milliseconds(m_opt.splitReplyMs), r.text.substr(half));
    } else {
        queue(at, r.text);
    }
    if (r.lineChanges) {
        m_out.back().applyLine = true;
        m_out.back().line = r.newLine;
    }
    if (m_opt.garbage) {
        std::string junk;
        const int n = 3 + int(m_rng() % 12);
        for (int i = 0; i < n; ++i)
            junk += char(m_rng() % 256);
        queue(m_out.back().at + std::chrono::milliseconds(m_opt.garbageGapMs), junk, true);
    }
}

// A faulty device: a value written is kept changed (the last character of
// the field replaced, a flag or a choice turned to the other one), so that
// only a read-back notices. The serial line's settings are kept as written
// (the line must go on working) but reported otherwise. FIELD is named as
// in a profile (DevID, HeartbeatTime, IP2, Protocol3, BaudRate...); id,
// heartbeat, cipcfg and link1..link4 are older names of some of them.
void Sim::misstore(const std::string &raw, Response &r)
{
    if (r.text.find("OK") == std::string::npos)
        return;
    auto spoil = [](std::string &v) {
        if (v.empty())
            v = "0";
        else
            v.back() = v.back() == '0' ? '1' : '0';
    };
    auto other = [](std::string &v, const std::string &a, const std::string &b) { v = v == a ? b : a; };
    std::string f = m_opt.misstore;
    if (f == "id")
        f = "DevID";
    else if (f == "heartbeat")
        f = "HeartbeatFormat";
    else if (f == "cipcfg")
        f = "HeartbeatTime";
    else if (f.size() == 5 && f.rfind("link", 0) == 0)
        f = "Port" + f.substr(4);
    std::string cmd;
    for (char c : raw)
        if (c != ' ' && c != '\r' && c != '\n')
            cmd += char(std::toupper(static_cast<unsigned char>(c)));
    const auto is = [&cmd](const char *prefix) { return cmd.rfind(prefix, 0) == 0; };
    const int link = f.empty() ? 0 : f.back() - '0';
    const bool linkField = link >= 1 && link <= 4 && is(("AT+CIPSCONT=" + std::to_string(link)).c_str());
    const std::string name = linkField ? f.substr(0, f.size() - 1) : f;
    if (f == "APN Str" && is("AT+CSTT="))
        spoil(m_cfg.apn);
    else if (is("AT+CIPCFG=") && (f == "HeartbeatTime" || f == "WaitTime" || f == "WaitLength" || f == "RestartTime"))
        spoil(m_cfg.cipcfg[f == "HeartbeatTime" ? 1 : f == "WaitTime" ? 3 : f == "WaitLength" ? 4 : 5]);
    else if (f == "HeartbeatFormat" && is("AT+CIPPACK=0"))
        spoil(m_cfg.heartbeatHex);
    else if (f == "DevID" && is("AT+CIPPACK=1"))
        spoil(m_cfg.idHex);
    else if (f == "RegMode" && is("AT+CIPPACK=1"))
        other(m_cfg.idMode, "0", "1");
    else if (f == "WorkMode" && is("AT+CIMOD="))
        other(m_cfg.workMode, "0", "1");
    else if (linkField && name == "enable")
        m_cfg.links[link - 1].enabled = !m_cfg.links[link - 1].enabled;
    else if (linkField && name == "IP")
        spoil(m_cfg.links[link - 1].host);
    else if (linkField && name == "Port")
        spoil(m_cfg.links[link - 1].port);
    else if (linkField && name == "Protocol")
        other(m_cfg.links[link - 1].protocol, "TCP", "UDP");
    else if (f == "BaudRate" && cmd == "AT+CIPR?")
        r.text = "\r\n+CIPR:" + std::to_string(m_cfg.line.baud == 115200 ? 57600 : 115200) + "\r\nOK\r\n";
    else if ((f == "Parity" || f == "Byte" || f == "Stop") && cmd == "AT+ICF?") {
        // +ICF:<format>,<parity>: 1 8 data 2 stop, 3 8 data 1 stop, 4 7 data 2 stop, 5 7 data 1 stop.
        const size_t colon = r.text.find(':'), comma = r.text.find(',', colon);
        int fmt = std::atoi(r.text.c_str() + colon + 1), par = std::atoi(r.text.c_str() + comma + 1);
        if (f == "Parity")
            par = par == 3 ? 1 : 3;
        else if (f == "Byte")
            fmt = fmt == 1 ? 4 : fmt == 3 ? 5 : fmt == 4 ? 1 : 3;
        else
            fmt = fmt == 1 ? 3 : fmt == 3 ? 1 : fmt == 4 ? 5 : 4;
        r.text = "\r\n+ICF:" + std::to_string(fmt) + "," + std::to_string(par) + "\r\nOK\r\n";
    }
}

void Sim::flushDue()
{
    const auto now = Clock::now();
    while (!m_out.empty() && m_out.front().at <= now) {
        // Sent at our speed to a PC on another one: it receives noise. A PC
        // port being opened passes through other settings for a moment; only
        // a PC that stays on another line gets noise.
        const bool mismatch = !pcMatches();
        if (!mismatch) {
            m_mismatchSince = Clock::time_point();
        } else if (m_mismatchSince == Clock::time_point()) {
            m_mismatchSince = now;
            return;
        } else if (now - m_mismatchSince < std::chrono::milliseconds(50)) {
            return;
        }
        Out o = m_out.front();
        m_out.pop_front();
        if (mismatch) {
            trace("tx-garbled", o.bytes);
            o.bytes = garble(o.bytes, true);
        }
        size_t done = 0;
        while (done < o.bytes.size()) {
            const ssize_t n = ::write(m_fd, o.bytes.data() + done, o.bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                struct pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                break;
            }
        }
        trace(o.garbage ? "tx-garbage" : "tx", o.bytes);
        if (o.applyLine) {
            if (m_slave < 0)
                ::tcdrain(m_fd);
            applyOwnLine(o.line);
        }
    }
}

// How long to wait for input before the next queued bytes are due. Exact to
// the microsecond: paced bytes at 115200 bit/s are due every 0.7 ms.
timespec Sim::untilNext() const
{
    if (m_out.empty())
        return timespec{1, 0};
    if (m_mismatchSince != Clock::time_point())
        return timespec{0, 5000000};   // look at the PC's line again soon
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(m_out.front().at - Clock::now()).count();
    if (us <= 0)
        return timespec{0, 0};
    return timespec{time_t(us / 1000000), long(us % 1000000) * 1000};
}
