/*
 * Answers AT command lines against a DeviceConfig and keeps that configuration in a text file of
 * key=value lines. handleCommand writes accepted settings straight into the caller's config, but a
 * change of line settings or a save only comes back as a request in the Response, for the caller
 * to carry out. settingsReport prints the same fields for the AT+CIPSCONT? reply. saveConfig and
 * loadConfig share their key names and field order, so a change to one needs the same change in
 * the other. No state is held between calls; everything lives in the config passed in.
 */
#include "Device.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char *const kOk = "\r\nOK\r\n";
const char *const kError = "\r\nERROR\r\n";
// AT+CIPR= takes a rate only if it is in this list; other numbers get ERROR.
const int kBauds[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

// The argument is a copy, so the caller's text stays as it was. The lambda takes unsigned char
// because toupper is undefined for negative char values.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Digits only, with no sign or blank; an empty string fails. Leading zeros pass and are kept, as
// the callers mostly store the text itself.
bool isNumber(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Two digits make a byte, so an odd count fails. An empty string passes, which lets
// AT+CIPPACK=0,"" clear the heartbeat.
bool isHex(const std::string &s)
{
    return s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Splits "a,"b",c" into fields; a quoted field keeps its quotes off and is
// flagged, so callers can insist on quotes where the command has them.
struct Field {
    std::string text;
    bool quoted = false;
};

// Cuts s at its commas, except those inside quotes: 1,"a,b",80 gives the three fields 1, a,b and
// 80. Fails on an unclosed quote or on text after a closing one. Success leaves at least one
// field, since an empty s yields a single empty unquoted field.
bool splitFields(const std::string &s, std::vector<Field> *out)
{
    out->clear();
    size_t i = 0;
    while (true) {
        Field f;
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i < s.size() && s[i] == '"') {
            // There is no escape for a quote inside a field: the next one ends it.
            const size_t close = s.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            f.text = s.substr(i + 1, close - i - 1);
            f.quoted = true;
            i = close + 1;
            while (i < s.size() && s[i] == ' ')
                ++i;
        } else {
            const size_t comma = s.find(',', i);
            f.text = s.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            // Leading blanks were skipped above; blanks between words stay part of the text.
            while (!f.text.empty() && f.text.back() == ' ')
                f.text.pop_back();
            // Stops on the comma, not past it, so that both branches meet the same separator check
            // below.
            i = comma == std::string::npos ? s.size() : comma;
        }
        out->push_back(f);
        if (i >= s.size())
            return true;
        // Only a quoted field can fail here, as in "a"b; an unquoted one always ends at a comma or
        // at the end.
        if (s[i] != ',')
            return false;
        // After a trailing comma the loop runs once more with i at the end and adds an empty
        // field, so "a," counts as two.
        ++i;
    }
}

std::string quote(const std::string &s)
{
    return "\"" + s + "\"";
}

} // namespace

DeviceConfig factoryConfig()
{
    DeviceConfig c;
    for (int i = 0; i < 4; ++i) {
        c.links[i].host = DTU_DEFAULT_SERVER_HOST;
        // All four links get the default host, but only the first one starts enabled.
        c.links[i].enabled = i == 0;
    }
    return c;
}

std::string settingsReport(const DeviceConfig &c)
{
    std::ostringstream o;
    o << "\r\n+CIPCFG:" << c.cipcfg[0];
    for (int i = 1; i < 6; ++i)
        o << "," << c.cipcfg[i];
    o << "\r\n+CIPPACK:0," << quote(c.heartbeatHex);
    o << "\r\n+CIPPACK:1," << quote(c.idHex) << "," << quote(c.idMode);
    o << "\r\n+CIMOD:" << quote(c.workMode);
    o << "\r\n+CIPMODE:" << c.cipmode;
    o << "\r\n+CIPMUX:" << c.cipmux;
    o << "\r\n+CSTT:" << quote(c.apn) << "," << quote(c.user) << "," << quote(c.password);
    for (int i = 0; i < 4; ++i) {
        const NetLink &l = c.links[i];
        // Links count from 1 here, so links[0] prints as 1. The order and the quoting match what
        // AT+CIPSCONT= accepts: number, "protocol", "host", port, 0 or 1.
        o << "\r\n+CIPSTART:" << i + 1 << "," << quote(l.protocol) << "," << quote(l.host) << "," << l.port << ","
          << (l.enabled ? 1 : 0);
    }
    o << "\r\n\r\nOK\r\n";
    return o.str();
}

// The reply starts as ERROR and turns into OK only in a branch whose checks have all passed. A
// refused command therefore leaves the config untouched.
Response handleCommand(DeviceConfig &c, const std::string &rawLine)
{
    Response r;
    r.text = kError;
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // The two stored raw commands come with blanks around their words.
    std::string compact;
    for (char ch : line)
        if (ch != ' ')
            compact += ch;
    // Commands with a fixed text are compared without blanks and in any case, so "at+cipmux = 1"
    // matches. Those with free values are parsed from line instead, which keeps the blanks inside
    // a quoted value.
    const std::string cu = upper(compact);

    if (cu == "AT") {
        r.text = kOk;
    } else if (cu == "AT+CIPR?") {
        r.text = "\r\n+CIPR:" + std::to_string(c.line.baud) + "\r\n" + kOk;
    } else if (cu == "AT+ICF?") {
        // Packs data and stop bits into one number: 8 and 2 give 1, 8 and 1 give 3, 7 and 2 give
        // 4, 7 and 1 give 5. With no parity, 8N1 reports as +ICF:3,3. The AT+ICF= branch below
        // unpacks the same codes, so both must change together.
        const int fmt = c.line.dataBits == 8 ? (c.line.stopBits == 2 ? 1 : 3) : (c.line.stopBits == 2 ? 4 : 5);
        const int par = c.line.parity == 'O' ? 0 : c.line.parity == 'E' ? 1 : 3;
        r.text = "\r\n+ICF:" + std::to_string(fmt) + "," + std::to_string(par) + "\r\n" + kOk;
    } else if (cu == "AT+CIPSCONT?") {
        r.text = settingsReport(c);
    } else if (cu == "ATW") {
        r.text = kOk;
        r.save = true;
    } else if (cu == "AT+CIPMUX=0" || cu == "AT+CIPMUX=1") {
        c.cipmux = cu.substr(cu.size() - 1);
        r.text = kOk;
    } else if (cu == "AT+CIPMODE=0" || cu == "AT+CIPMODE=1") {
        c.cipmode = cu.substr(cu.size() - 1);
        r.text = kOk;
    } else {
        // Splits at the first '=' only; later ones stay in the value, as in a password "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return r;
        // Blanks are not removed from the name here, so "AT+CSTT =" matches none of the branches
        // below.
        const std::string cmd = upper(line.substr(0, eq));
        std::vector<Field> f;
        if (!splitFields(line.substr(eq + 1), &f))
            return r;
        auto allQuoted = [&f] {
            return std::all_of(f.begin(), f.end(), [](const Field &x) { return x.quoted; });
        };
        if (cmd == "AT+CSTT" && !f.empty() && f.size() <= 3 && allQuoted() && !f[0].text.empty()) {
            c.apn = f[0].text;
            // A field left out is cleared, not kept: AT+CSTT="CMNET" empties both user and
            // password.
            c.user = f.size() > 1 ? f[1].text : "";
            c.password = f.size() > 2 ? f[2].text : "";
            r.text = kOk;
        } else if (cmd == "AT+CIPCFG" && f.size() == 6
                   && std::all_of(f.begin(), f.end(), [](const Field &x) { return !x.quoted && isNumber(x.text); })) {
            for (int i = 0; i < 6; ++i)
                c.cipcfg[i] = f[size_t(i)].text;
            r.text = kOk;
        } else if (cmd == "AT+CIPPACK" && f.size() >= 2 && !f[0].quoted && f[1].quoted && isHex(f[1].text)) {
            // The first field picks what is set: 0 takes just the heartbeat, 1 takes the id and
            // its mode. Other combinations fall through with ERROR still in place.
            if (f[0].text == "0" && f.size() == 2) {
                // Stored in upper case, so 4c4f reads back as 4C4F in the report.
                c.heartbeatHex = upper(f[1].text);
                r.text = kOk;
            } else if (f[0].text == "1" && f.size() == 3 && f[2].quoted && (f[2].text == "0" || f[2].text == "1")) {
                c.idHex = upper(f[1].text);
                c.idMode = f[2].text;
                r.text = kOk;
            }
        } else if (cmd == "AT+CIMOD" && f.size() == 1 && f[0].quoted && f[0].text.size() == 1
                   && f[0].text[0] >= '0' && f[0].text[0] <= '3') {
            c.workMode = f[0].text;
            r.text = kOk;
        } else if (cmd == "AT+CIPSCONT" && f.size() == 5 && !f[0].quoted && f[1].quoted && f[2].quoted
                   && !f[3].quoted && !f[4].quoted && f[0].text.size() == 1 && f[0].text[0] >= '1'
                   && f[0].text[0] <= '4' && (upper(f[1].text) == "TCP" || upper(f[1].text) == "UDP")
                   && !f[2].text.empty() && isNumber(f[3].text) && (f[4].text == "0" || f[4].text == "1")) {
            // The condition has limited this field to one character from '1' to '4', which keeps
            // the index within 0 to 3.
            NetLink &l = c.links[f[0].text[0] - '1'];
            l.protocol = upper(f[1].text);
            l.host = f[2].text;
            l.port = f[3].text;
            l.enabled = f[4].text == "1";
            r.text = kOk;
        } else if (cmd == "AT+ICF" && f.size() == 2 && !f[0].quoted && !f[1].quoted) {
            const std::string &fmt = f[0].text, &par = f[1].text;
            const bool fmtOk = fmt == "1" || fmt == "3" || fmt == "4" || fmt == "5";
            const bool parOk = par == "0" || par == "1" || par == "3";
            if (fmtOk && parOk) {
                // Starts from the current settings so that the baud rate carries over. c.line
                // itself is not changed here. For example, AT+ICF=4,0 asks for 7 data bits, 2 stop
                // bits and odd parity.
                r.newLine = c.line;
                r.newLine.dataBits = (fmt == "1" || fmt == "3") ? 8 : 7;
                r.newLine.stopBits = (fmt == "1" || fmt == "4") ? 2 : 1;
                r.newLine.parity = par == "0" ? 'O' : par == "1" ? 'E' : 'N';
                r.lineChanges = true;
                r.text = kOk;
            }
        } else if (cmd == "AT+CIPR" && f.size() == 1 && !f[0].quoted && isNumber(f[0].text)) {
            const int baud = std::atoi(f[0].text.c_str());
            if (std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds)) {
                // Here the framing carries over and only the rate differs.
                r.newLine = c.line;
                r.newLine.baud = baud;
                r.lineChanges = true;
                r.text = kOk;
            }
        }
    }
    return r;
}

// Returns true only once the new file has replaced the old one. On failure the temporary file is
// removed and path keeps its earlier content.
bool saveConfig(const std::string &path, const DeviceConfig &c)
{
    std::ostringstream o;
    o << "apn=" << c.apn << "\nuser=" << c.user << "\npassword=" << c.password << "\n";
    for (int i = 0; i < 6; ++i)
        o << "cipcfg" << i << "=" << c.cipcfg[i] << "\n";
    o << "heartbeat=" << c.heartbeatHex << "\nid=" << c.idHex << "\nidmode=" << c.idMode << "\nworkmode="
      << c.workMode << "\ncipmux=" << c.cipmux << "\ncipmode=" << c.cipmode << "\n";
    // The host goes last because it may hold commas itself; loadConfig takes three comma-separated
    // parts and then the rest of the line.
    for (int i = 0; i < 4; ++i)
        o << "link" << i + 1 << "=" << c.links[i].protocol << "," << c.links[i].port << ","
          << (c.links[i].enabled ? 1 : 0) << "," << c.links[i].host << "\n";
    o << "line=" << c.line.baud << "," << c.line.dataBits << "," << c.line.parity << "," << c.line.stopBits << "\n";
    const std::string text = o.str();

    // The old state stays whole unless every byte of the new one reached the disk.
    const std::string tmp = path + ".tmp";
    // The temporary file sits beside the target, so the rename stays within one directory and
    // swaps the files in one step.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // write may take only part of the text, so the loop goes on from done. An interrupted call
        // is repeated; another error, or zero bytes, ends it.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // The sync has to come before the rename, or a crash could leave the final name on data that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even after an earlier
    // failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Changes only the keys it finds, so the caller's prior values serve as defaults for the rest.
// Lines without '=' and unknown keys are skipped, and a repeated key takes its last value. Values
// are not checked as handleCommand checks them. False means that the file could not be opened.
bool loadConfig(const std::string &path, DeviceConfig *c)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "apn") c->apn = v;
        else if (k == "user") c->user = v;
        else if (k == "password") c->password = v;
        else if (k.rfind("cipcfg", 0) == 0 && k.size() == 7 && k[6] >= '0' && k[6] <= '5') c->cipcfg[k[6] - '0'] = v;
        else if (k == "heartbeat") c->heartbeatHex = v;
        else if (k == "id") c->idHex = v;
        else if (k == "idmode") c->idMode = v;
        else if (k == "workmode") c->workMode = v;
        else if (k == "cipmux") c->cipmux = v;
        else if (k == "cipmode") c->cipmode = v;
        else if (k.rfind("link", 0) == 0 && k.size() == 5 && k[4] >= '1' && k[4] <= '4') {
            NetLink &l = c->links[k[4] - '1'];
            std::istringstream s(v);
            std::string en;
            std::getline(s, l.protocol, ',');
            std::getline(s, l.port, ',');
            std::getline(s, en, ',');
            std::getline(s, l.host);
            l.enabled = en == "1";
        } else if (k == "line") {
            char p = 'N';
            int b = 115200, d = 8, st = 1;
            // All four parts must parse, or the line settings stay as they were. The file has
            // parity before stop bits, as in 115200,8,N,1, while LineParams has them the other way
            // round.
            if (std::sscanf(v.c_str(), "%d,%d,%c,%d", &b, &d, &p, &st) == 4)
                c->line = LineParams{b, d, st, p};
        }
    }
    return true;
}
