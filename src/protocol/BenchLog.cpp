/*
 * Appends finished bench actions to a CSV file, one line per record, with each value passed
 * through csvField.
 */
#include "BenchLog.h"

#include <QFile>

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the outer ones are added: a"b,c becomes "a""b,c".
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

bool appendBenchLog(const QString &path, const BenchRecord &r, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QString out;
    if (f.size() == 0)
        out = QStringLiteral("time,port,action,result,registration packet,differences\r\n");
    out += QStringList{csvField(r.when.toString(Qt::ISODate)), csvField(r.port), csvField(r.action), csvField(r.result),
                       csvField(r.unitId), csvField(r.differences)}
               .join(QLatin1Char(','))
           + QLatin1String("\r\n");
    const QByteArray bytes = out.toUtf8();
    // flush() hands Qt's buffer to the system, so a write error such as a full disk shows here
    // while it can still be returned.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    if (!ok && error)
        *error = f.errorString();
    f.close();
    return ok;
}
