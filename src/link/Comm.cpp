#include "Comm.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "SecretMask.h"

#include "SystemPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QString resolvePortName(const QString &comName, const QHash<QString, QString> &portMap)
{
#ifdef Q_OS_WIN
    Q_UNUSED(portMap);
    return comName;
#else
    for (auto it = portMap.cbegin(); it != portMap.cend(); ++it)
        if (it.key().compare(comName, Qt::CaseInsensitive) == 0 && !it.value().isEmpty())
            return it.value();
    if (comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = comName.mid(3).toInt(&ok);
        if (ok && n >= 1) {
            const QList<SystemPort> ports = systemPorts();
            if (n <= ports.size())
                return ports.at(n - 1).device;
        }
    }
    return comName;
#endif
}

QString portDevicePath(const QString &portName)
{
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

Comm::Comm(CommView *view, QObject *parent) : QObject(parent), m_view(view)
{
    tmr_TimeOut.setObjectName(QStringLiteral("tmr_TimeOut"));
    tmr_TimeOut.setInterval(3000);
    connect(&m_link, &SerialLink::burst, this, &Comm::received);
    connect(&m_link, &SerialLink::lost, this, &Comm::onLost);
    connect(&tmr_TimeOut, &QTimer::timeout, this, &Comm::replyTimedOut);
    m_retry.setInterval(500);
    connect(&m_retry, &QTimer::timeout, this, &Comm::retry);
    // A reply still coming in is not overdue: at 1200 bit/s the settings
    // reply alone takes longer than the reply time-out to arrive, and the
    // burst is handed on only once it is over.
    connect(&m_link, &SerialLink::arriving, this, [this] {
        if (tmr_TimeOut.isActive())
            tmr_TimeOut.start();
        emit arriving();
    });
}

void Comm::OpenComm()
{
    m_view->setComCaption(GetText("lang_Command_Close"));
    m_link.close();

    const int parity = m_view->parityIndex();
    const int byteIdx = m_view->byteIndex();
    const int stopIdx = m_view->stopIndex();
    LineSettings s;
    s.portName = resolvePortName(m_view->comNameText(), m_portMap);
    s.parity = (parity >= 0 && parity <= 2) ? parity : -1;
    s.dataBits = byteIdx == 0 ? 7 : byteIdx == 1 ? 8 : -1;
    s.stopBits = stopIdx == 0 ? 1 : stopIdx == 1 ? 2 : -1;

    // A bit rate that is no number fails before the reply time-out is touched.
    bool baudOk = false;
    s.baud = m_view->baudRateText().toInt(&baudOk);
    if (baudOk) {
        tmr_TimeOut.stop();
        tmr_TimeOut.setInterval(replyTimeoutForBaud(s.baud));
    }
    if (!baudOk || !m_link.open(s)) {
        m_view->setComCaption(GetText("lang_Command_Open"));
        m_view->setComPicture(false);
        m_portIsOpen = false;
        const OpenFailure why = baudOk ? m_link.lastFailure() : OpenFailure::Other;
        const QString path = QDir::toNativeSeparators(s.portName);
        // A port the user may not open is no port in use or missing: say so,
        // and how to mend it. The others get the port-in-use line and what it was.
        if (why == OpenFailure::Denied) {
            info(GetText("lang_Info_PortDenied") + path + QStringLiteral(". ") + GetText("lang_Info_PortDeniedFix"));
            return;
        }
        info(GetText("lang_Info_ComInuse"));
        if (why == OpenFailure::Busy)
            info(GetText("lang_Info_PortBusy") + path);
        else if (why == OpenFailure::Missing && !s.portName.isEmpty())
            info(GetText("lang_Info_PortMissing") + path);
        return;
    }
    m_view->setComPicture(true);
    m_portIsOpen = true;
    m_retry.stop();   // opened by a click while it was waiting to come back
    m_lostAs = PathIdentity();
    m_lostVanished = false;
    // A COMn found through the system's list: which device that is.
    const QString name = m_view->comNameText();
    if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && s.portName != name && !m_portMap.contains(name)
        && m_announced != s.portName) {
        m_announced = s.portName;
        QString what = s.portName;
        for (const SystemPort &p : systemPorts())
            if (p.device == s.portName)
                what = p.label() + QStringLiteral(" (") + p.stablePath() + QLatin1Char(')');
        info(GetText("lang_Info_PortIs") + name + QStringLiteral(" = ") + what);
    }
    emit portOpened();
}

void Comm::info(const QString &text)
{
    if (!m_quiet)
        m_view->addInfo(text);
}

void Comm::OpenQuietly()
{
    m_quiet = true;
    OpenComm();
    m_quiet = false;
}

void Comm::setReopen(bool on)
{
    m_reopen = on;
    if (!on)
        m_retry.stop();
}

void Comm::KeepTrying()
{
    if (!m_portIsOpen)
        m_retry.start();
}

Comm::PathIdentity Comm::identityOf(const QString &path)
{
    PathIdentity id;
    id.path = path;
#ifdef Q_OS_UNIX
    const QByteArray p = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(p.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        id.isLink = true;
        id.linkInode = st.st_ino;
        id.linkChanged = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        id.target = QFileInfo(path).symLinkTarget();
    }
#endif
    id.deviceThere = QFileInfo::exists(path);
    return id;
}

// A pseudo-terminal that went away never comes back: its number is given to
// the next program that asks for one. A link left pointing at it (its maker
// died) leads to that other program's terminal; only a link made anew, or
// a device that never went away, is the lost port again.
bool Comm::mayBeTheLostDevice(const PathIdentity &now) const
{
    if (m_lostAs.path != now.path || !m_lostVanished)
        return true;
    if (now.isLink)
        return !(m_lostAs.isLink && now.linkInode == m_lostAs.linkInode && now.linkChanged == m_lostAs.linkChanged
                 && now.target == m_lostAs.target && now.target.startsWith(QLatin1String("/dev/pts/")));
    return !now.path.startsWith(QLatin1String("/dev/pts/"));
}

void Comm::retry()
{
    // A sequence in flight ends by its reply time-out first (opening would stop it).
    if (tmr_TimeOut.isActive())
        return;
    // The name is resolved again at each try: COMn may stand for another path now.
    const PathIdentity now = identityOf(portDevicePath(resolvePortName(m_view->comNameText(), m_portMap)));
    if (!now.deviceThere) {
        m_lostVanished = true;
        return;   // only a device that is there is tried: no line per attempt
    }
    if (!mayBeTheLostDevice(now)) {
        if (!m_staleSaid)
            m_view->addInfo(GetText("lang_Info_PortStale").arg(QDir::toNativeSeparators(now.path)));
        m_staleSaid = true;
        return;
    }
    OpenQuietly();
    if (!m_portIsOpen)
        return;
    m_view->addInfo(GetText("lang_Info_PortBack") + QDir::toNativeSeparators(m_link.portName()));
    emit portBack();
}

void Comm::CloseComm()
{
    m_retry.stop();
    m_link.close();
    m_view->setComPicture(false);
    m_view->setComCaption(GetText("lang_Command_Open"));
    m_portIsOpen = false;
}

void Comm::SendCommand(const QByteArray &text)
{
    if (!m_portIsOpen) {
        m_view->addInfo(GetText("lang_Info_ComIsOpen"));
        return;
    }
    m_lastCommand = text;
    if (!tmr_TimeOut.isActive())
        tmr_TimeOut.start();
    m_link.write(text);
    m_view->addInfo(GetText("lang_Info_Send") + maskSecrets(deviceText(text)));
}

void Comm::onLost()
{
    m_lostAs = identityOf(portDevicePath(m_link.portName()));
    m_lostVanished = !m_lostAs.deviceThere;
    m_staleSaid = false;
    CloseComm();
    m_view->addInfo(GetText("lang_Info_ComInuse"));
    emit portLost();
    if (m_reopen) {
        m_view->addInfo(GetText("lang_Info_PortWaiting"));
        m_retry.start();
    }
}

