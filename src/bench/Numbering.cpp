#include "Numbering.h"

#include <QRegularExpression>

static const QRegularExpression &placeholder()
{
    static const QRegularExpression re(QStringLiteral("\\{n(?::([0-9]{1,2}))?\\}"));
    return re;
}

bool isValidUnitPattern(const QString &pattern)
{
    bool any = false;
    auto it = placeholder().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int width = m.captured(1).isEmpty() ? 1 : m.captured(1).toInt();
        if (width < 1 || width > 18)
            return false;
        any = true;
    }
    return any;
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
