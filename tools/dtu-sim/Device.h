#pragma once
#include "LineSpeed.h"

#include <string>

// The device's configuration, as it keeps it.
struct NetLink {
    std::string protocol = "TCP";
    std::string host;
    std::string port = "2317";
    bool enabled = false;
};

struct DeviceConfig {
    std::string apn = "CMNET", user, password;
    std::string cipcfg[6] = {"1", "50", "0", "10", "200", "1800"};
    std::string heartbeatHex = "4C4F47";
    std::string idHex = "4C4F47494E3A31303031";
    std::string idMode = "0";
    std::string workMode = "0";
    std::string cipmux = "0", cipmode = "1";
    NetLink links[4];
    LineParams line;
};

DeviceConfig factoryConfig();
bool loadConfig(const std::string &path, DeviceConfig *cfg);
bool saveConfig(const std::string &path, const DeviceConfig &cfg);

// What the device does with one command line (without its line end).
struct Response {
    std::string text;            // bytes to send after the echo
    bool lineChanges = false;    // new line settings take effect after the reply
    LineParams newLine;
    bool save = false;           // ATW
};

Response handleCommand(DeviceConfig &cfg, const std::string &line);

// The reply to AT+CIPSCONT?, as sent.
std::string settingsReport(const DeviceConfig &cfg);
