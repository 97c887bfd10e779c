#include "BenchLog.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString csvField(const QString &text)
{
    QString t = text;
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0)))
        t.prepend(QLatin1Char('\''));
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n'))
        && !t.contains(QLatin1Char('\r')))
        return t;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString numberCell(const BenchRecord &r)
{
    if (r.number < 0)
        return QString();
    const QString n = QString::number(r.number);
    return r.numberFate.isEmpty() || r.numberFate == QLatin1String("used") ? n : n + QLatin1Char(' ') + r.numberFate;
}

static bool openForAppend(QFile &f, QString *error)
{
    if (QFileInfo(f.fileName()).isDir()) {
        if (error)
            *error = QStringLiteral("it is a folder");
        return false;
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool benchLogWritable(const QString &path, QString *error)
{
    if (path.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("no file given");
        return false;
    }
    QFile f(path);
    return openForAppend(f, error);
}

bool appendBenchLog(const QString &path, const BenchRecord &r, QString *error)
{
    QFile f(path);
    if (!openForAppend(f, error))
        return false;
    QString out;
    if (f.size() == 0)
        out = QStringLiteral("time,port,action,result,number,registration packet,differences\r\n");
    // Local time with its offset from UTC, so lines from several PCs sort.
    const QDateTime when = r.when.toOffsetFromUtc(r.when.offsetFromUtc());
    out += QStringList{csvField(when.toString(Qt::ISODate)), csvField(r.port), csvField(r.action), csvField(r.result),
                       csvField(numberCell(r)), csvField(r.unitId), csvField(r.differences)}
               .join(QLatin1Char(','))
           + QLatin1String("\r\n");
    const QByteArray bytes = out.toUtf8();
    const bool ok = f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0;
    if (!ok && error)
        *error = f.errorString().isEmpty() ? QStringLiteral("write failed") : f.errorString();
    f.close();
    return ok;
}
