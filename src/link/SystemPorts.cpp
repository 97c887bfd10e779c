/*
 * Lists the machine's serial ports in numeric name order, each with its stable link path where one
 * is found. systemPorts takes the list from the replaceable source or from Qt, fills empty byId
 * fields from the link folder, then sorts with naturalLess. The source and the folder are
 * process-wide, so a change affects later listings everywhere.
 */
#include "SystemPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {
QString &byIdFolder()
{
    static QString folder = QStringLiteral("/dev/serial/by-id");
    return folder;
}

std::function<QList<SystemPort>()> &source()
{
    static std::function<QList<SystemPort>()> s;
    return s;
}

QList<SystemPort> fromSystem()
{
    QList<SystemPort> out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        out.append({info.systemLocation(), QString(), info.description(), info.manufacturer()});
    return out;
}
} // namespace

QString SystemPort::label() const
{
    QString name = QFileInfo(device).fileName();
    // The maker is added only if the description does not contain it: "X UART" by "X" stays as it
    // is, "UART" becomes "UART, X".
    const QString what = description.isEmpty() ? manufacturer
                         : manufacturer.isEmpty() || description.contains(manufacturer) ? description
                                                                                           : description + QStringLiteral(", ") + manufacturer;
    if (!what.isEmpty())
        name += QStringLiteral(" - ") + what;
    return name;
}

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            const QString x = a.mid(i, ei - i), y = b.mid(j, ej - j);
            // More digits (without leading zeros) is the larger number.
            const QString tx = x.mid(x.size() - QString::number(x.toULongLong()).size());
            const QString ty = y.mid(y.size() - QString::number(y.toULongLong()).size());
            // ttyUSB2 comes before ttyUSB10: after the equal letters, tx "2" is shorter than ty
            // "10".
            if (tx.size() != ty.size())
                return tx.size() < ty.size();
            if (tx != ty)
                return tx < ty;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // Two names that end together give 0 < 0, false, as std::sort requires for equal items.
    return a.size() - i < b.size() - j;
}

void setByIdFolder(const QString &folder)
{
    byIdFolder() = folder;
}

// An empty function brings back Qt's own listing, since systemPorts tests the source before
// calling it.
void setSystemPortSource(std::function<QList<SystemPort>()> s)
{
    source() = std::move(s);
}

QList<SystemPort> systemPorts()
{
    QList<SystemPort> ports = source() ? source()() : fromSystem();
    // The stable name of each device, where the system keeps one.
    const QFileInfoList links = QDir(byIdFolder()).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (SystemPort &p : ports) {
        if (!p.byId.isEmpty())
            continue;
        // Both sides are fully resolved, so a relative link to ../../ttyUSB0 still matches
        // /dev/ttyUSB0.
        const QString target = QFileInfo(p.device).canonicalFilePath();
        for (const QFileInfo &l : links)
            if (l.isSymLink() && QFileInfo(l.absoluteFilePath()).canonicalFilePath() == target) {
                p.byId = l.absoluteFilePath();
                break;
            }
    }
    // resolvePortName takes COMn as item n - 1 of this list, so another order would open another
    // device.
    std::sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) { return naturalLess(a.device, b.device); });
    return ports;
}
