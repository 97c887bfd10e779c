#include "SystemPorts.h"

#include <QCollator>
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
    const QString what = description.isEmpty() ? manufacturer
                         : manufacturer.isEmpty() || description.contains(manufacturer) ? description
                                                                                           : description + QStringLiteral(", ") + manufacturer;
    if (!what.isEmpty())
        name += QStringLiteral(" - ") + what;
    return name;
}

bool naturalLess(const QString &a, const QString &b)
{
    QCollator c(QLocale::c());
    c.setNumericMode(true);
    return c.compare(a, b) < 0;
}

void setByIdFolder(const QString &folder)
{
    byIdFolder() = folder;
}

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
        const QString target = QFileInfo(p.device).canonicalFilePath();
        for (const QFileInfo &l : links)
            if (l.isSymLink() && QFileInfo(l.absoluteFilePath()).canonicalFilePath() == target) {
                p.byId = l.absoluteFilePath();
                break;
            }
    }
    std::sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) { return naturalLess(a.device, b.device); });
    return ports;
}
