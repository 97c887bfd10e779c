#include "LineFramer.h"

const QByteArray &LineFramer::banner()
{
    static const QByteArray b("TAV-GPRS232-DTU");
    return b;
}

// A command as its echo's line reads (line ends before and after it gone).
static QByteArray echoLineOf(const QByteArray &command)
{
    QByteArray c = command;
    while (c.endsWith('\r') || c.endsWith('\n'))
        c.chop(1);
    while (c.startsWith('\r') || c.startsWith('\n'))
        c.remove(0, 1);
    return c;
}

Frame LineFramer::take(const QByteArray &burst)
{
    Frame f;
    f.bytes = burst;
    f.reply = burst;
    if (!m_echo.isEmpty() && burst == m_echo) {
        f.echoOnly = true;
        f.reply.clear();
    } else if (!m_echo.isEmpty()) {
        const qsizetype at = f.reply.indexOf(m_echo);
        if (at >= 0)
            f.reply.remove(at, m_echo.size());
    }
    f.banner = f.reply == banner();

    // The tail is shorter than a banner: a banner found is one that ends here.
    const QByteArray joined = m_tail + burst;
    f.bannerSeen = joined.contains(banner());
    m_tail = joined.right(banner().size() - 1);

    for (char c : burst) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\r' && u != '\n') || u >= 0x7F)
            f.noise = true;
    }

    const QByteArray echoLine = echoLineOf(m_echo), probeLine = echoLineOf(m_probe);
    for (char c : burst) {
        if (c != '\r' && c != '\n') {
            // No reply has a line this long: what runs on without an end is noise.
            if (m_partial.size() < kMaxLine)
                m_partial += c;
            continue;
        }
        if (!m_partial.isEmpty() && m_partial != echoLine && m_partial != probeLine)
            f.lines << m_partial;
        m_partial.clear();
    }
    return f;
}

void LineFramer::reset()
{
    m_partial.clear();
    m_tail.clear();
}
