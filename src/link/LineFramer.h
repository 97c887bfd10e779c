#pragma once
#include <QByteArray>
#include <QList>

// What one received burst holds for the reader of replies.
struct Frame {
    QByteArray bytes;         // the burst as it came
    QByteArray reply;         // the same with the first copy of the echo taken out
    bool echoOnly = false;    // the burst was the echo and nothing else
    bool banner = false;      // the burst is the start-up banner and nothing else
    bool bannerSeen = false;  // a banner ends in this burst: whole in it, or begun in the bursts before
    bool noise = false;       // a byte no banner and no reply holds (what a UART on another speed makes of them)
    QList<QByteArray> lines;  // lines ended in this burst (begun maybe before), without line ends;
                              // blank lines and the echo's line left out
};

// Turns the link's bursts into what replies are read from: lines across
// bursts, the echo of the command sent, and the unit's start-up banner.
// A line ends at CR, LF or both; zero bytes are data; a line keeps at most
// kMaxLine bytes.
class LineFramer
{
public:
    static constexpr int kMaxLine = 4096;
    static const QByteArray &banner();

    // The command whose echo the device may send back (its line end included).
    void setEcho(const QByteArray &command) { m_echo = command; }
    // A command sent besides (a probe of its own): its echo is left out of the lines too.
    void setProbe(const QByteArray &command) { m_probe = command; }
    Frame take(const QByteArray &burst);
    // The line starts anew (the port was opened again): nothing begun before counts.
    void reset();

private:
    QByteArray m_echo, m_probe;
    QByteArray m_partial;   // a line not ended yet
    QByteArray m_tail;      // the last bytes, for a banner cut between bursts
};
