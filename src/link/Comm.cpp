#include "Comm.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "SecretMask.h"

#include <QSerialPortInfo>
#include <algorithm>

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
            QStringList locations;
            for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
                locations << info.systemLocation();
            std::sort(locations.begin(), locations.end());
            if (n <= locations.size())
                return locations.at(n - 1);
        }
    }
    return comName;
#endif
}

Comm::Comm(CommView *view, QObject *parent) : QObject(parent), m_view(view)
{
    tmr_TimeOut.setObjectName(QStringLiteral("tmr_TimeOut"));
    tmr_TimeOut.setInterval(3000);
    connect(&m_link, &SerialLink::burst, this, &Comm::received);
    connect(&m_link, &SerialLink::lost, this, &Comm::onLost);
    connect(&tmr_TimeOut, &QTimer::timeout, this, &Comm::replyTimedOut);
    // A reply still coming in is not overdue: at 1200 bit/s the settings
    // reply alone takes longer than the reply time-out to arrive, and the
    // burst is handed on only once it is over.
    connect(&m_link, &SerialLink::arriving, this, [this] {
        if (tmr_TimeOut.isActive())
            tmr_TimeOut.start();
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
        m_view->addInfo(GetText("lang_Info_ComInuse"));
        return;
    }
    m_view->setComPicture(true);
    m_portIsOpen = true;
    emit portOpened();
}

void Comm::CloseComm()
{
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
    CloseComm();
    m_view->addInfo(GetText("lang_Info_ComInuse"));
}

