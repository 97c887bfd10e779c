/*
 * Checks and fills patterns that hold {n} or {n:W}. patternProblem() looks at widths of any
 * length, while unitId(), numberFitsPattern() and largestNumber() find placeholders of one or two
 * digits. unitId() checks the pattern itself; the other two leave that to the caller.
 */
#include "Numbering.h"

#include "UnitCounter.h"

#include <QRegularExpression>

static const QRegularExpression &placeholder()
{
    static const QRegularExpression re(QStringLiteral("\\{n(?::([0-9]{1,2}))?\\}"));
    return re;
}

PatternProblem patternProblem(const QString &pattern)
{
    // Any width is looked at, so that {n:100} is told as a width and not as no {n}.
    static const QRegularExpression anyWidth(QStringLiteral("\\{n(?::([0-9]+))?\\}"));
    bool any = false;
    auto it = anyWidth.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype digits = m.captured(1).size();
        // A bare {n} has width 1. Three digits or more become 0 and are refused below, so {n:100}
        // and {n:007} are both bad widths and toInt() gets two digits at most.
        const int width = digits == 0 ? 1 : digits > 2 ? 0 : m.captured(1).toInt();
        if (width < 1 || width > 18)
            return PatternProblem::BadWidth;
        any = true;
    }
    return any ? PatternProblem::None : PatternProblem::NoPlaceholder;
}

bool isValidUnitPattern(const QString &pattern)
{
    return patternProblem(pattern) == PatternProblem::None;
}

QString unitId(const QString &pattern, qint64 n)
{
    if (!isValidUnitPattern(pattern) || n < 0)
        return QString();
    QString out;
    qsizetype done = 0;
    auto it = placeholder().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(done, m.capturedStart() - done);
        const int width = m.captured(1).isEmpty() ? 1 : m.captured(1).toInt();
        // The width is a minimum: 12345 in {n:4} comes out whole, not cut.
        out += QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        done = m.capturedEnd();
    }
    out += pattern.mid(done);
    return out;
}

bool numberFitsPattern(const QString &pattern, qint64 n)
{
    const int digits = int(QString::number(n).size());
    auto it = placeholder().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty() && digits > m.captured(1).toInt())
            return false;
    }
    return true;
}

qint64 largestNumber(const QString &pattern)
{
    qint64 largest = UnitCounter::kMax;
    auto it = placeholder().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).isEmpty())
            continue;
        // {n:4} gives 10000 and so a bound of 9999; the narrowest width decides. A valid width, up
        // to 18, stays within qint64.
        qint64 widest = 1;
        for (int i = 0; i < m.captured(1).toInt(); ++i)
            widest *= 10;
        largest = qMin(largest, widest - 1);
    }
    return largest;
}
