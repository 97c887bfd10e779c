#include "SecretMask.h"

#include <QVector>

namespace {

struct Range {
    qsizetype from, to;   // [from, to)
};

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The password part of every APN line in s.
QVector<Range> secretRanges(const QString &s)
{
    QVector<Range> out;
    qsizetype at = 0;
    while ((at = s.indexOf(QLatin1String("+CSTT"), at, Qt::CaseInsensitive)) >= 0) {
        qsizetype p = at + 5;
        at = p;
        while (p < s.size() && s.at(p) == QLatin1Char(' '))
            ++p;
        if (p >= s.size() || (s.at(p) != QLatin1Char('=') && s.at(p) != QLatin1Char(':')))
            continue;
        ++p;
        // Pass over the APN name and the account.
        bool third = true;
        for (int item = 0; item < 2 && third; ++item) {
            while (p < s.size() && (s.at(p) == QLatin1Char(' ') || s.at(p) == QLatin1Char('\t')))
                ++p;
            if (p < s.size() && s.at(p) == QLatin1Char('"')) {
                ++p;
                while (p < s.size() && s.at(p) != QLatin1Char('"') && !isLineEnd(s.at(p)))
                    ++p;
                if (p < s.size() && s.at(p) == QLatin1Char('"'))
                    ++p;
            }
            while (p < s.size() && s.at(p) != QLatin1Char(',') && !isLineEnd(s.at(p)))
                ++p;
            if (p >= s.size() || s.at(p) != QLatin1Char(','))
                third = false;
            else
                ++p;
        }
        if (!third)
            continue;
        qsizetype end = p;
        while (end < s.size() && !isLineEnd(s.at(end)))
            ++end;
        const QString secret = s.mid(p, end - p).trimmed();
        if (!secret.isEmpty() && secret != QLatin1String("\"\""))
            out.append({p, end});
        at = end;
    }
    return out;
}

// Replaces the parts of s from offset base on that the ranges of the longer
// text (prefix + s) cover.
QString applyRanges(const QString &s, const QVector<Range> &ranges, qsizetype base)
{
    QString out;
    qsizetype done = 0;
    for (const Range &r : ranges) {
        const qsizetype from = qMax(r.from - base, qsizetype(0));
        const qsizetype to = r.to - base;
        if (to <= 0 || from < done)
            continue;
        out += s.mid(done, from - done);
        out += r.from >= base ? QStringLiteral("\"****\"") : QStringLiteral("****");
        done = to;
    }
    out += s.mid(done);
    return out;
}

} // namespace

QString maskSecrets(const QString &text)
{
    return applyRanges(text, secretRanges(text), 0);
}

QString ReceiveMask::mask(const QString &text)
{
    const QString whole = m_openLine + text;
    const QString shown = applyRanges(text, secretRanges(whole), m_openLine.size());
    // Keep the line that has not ended yet: the next receive may continue it
    // (even the "+CSTT" that opens it may be cut).
    qsizetype lineStart = whole.size();
    while (lineStart > 0 && !isLineEnd(whole.at(lineStart - 1)))
        --lineStart;
    m_openLine = whole.size() - lineStart < 4096 ? whole.mid(lineStart) : QString();
    return shown;
}
