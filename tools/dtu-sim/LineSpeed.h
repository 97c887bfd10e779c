#pragma once

// Line settings as a UART sees them.
struct LineParams {
    int baud = 115200;
    int dataBits = 8;
    int stopBits = 1;
    char parity = 'N';   // 'N', 'O' or 'E'
    bool operator==(const LineParams &o) const
    {
        return baud == o.baud && dataBits == o.dataBits && stopBits == o.stopBits && parity == o.parity;
    }
    bool operator!=(const LineParams &o) const { return !(*this == o); }
};

// Reads the line settings of a terminal (any speed, standard or not).
bool readLineParams(int fd, LineParams *out);
// Puts a terminal into raw mode with the given settings.
bool writeLineParams(int fd, const LineParams &p);
