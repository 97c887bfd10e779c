#include "SerialLink.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int readIntervalForBaud(qint32 baud)
{
    switch (baud) {
    case 300: return 500;
    case 600: return 300;
    case 1200:
    case 2400: return 150;
    case 4800: return 80;
    default: return 50;
    }
}

int replyTimeoutForBaud(qint32 baud)
{
    switch (baud) {
    case 300: return 8000;
    case 600: return 5000;
    default: return 3000;
    }
}

SerialLink::SerialLink(QObject *parent) : QObject(parent)
{
    m_interval.setSingleShot(true);
    // The pause that ends a burst is part of every reply's time; keep it exact.
    m_interval.setTimerType(Qt::PreciseTimer);
    connect(&m_interval, &QTimer::timeout, this, &SerialLink::flushBurst);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

// Tells a port the user may not open from one another program holds: the
// serial port reports both as a permission error.
static OpenFailure failureOf(const QString &path, QSerialPort::SerialPortError e)
{
    if (e == QSerialPort::DeviceNotFoundError)
        return OpenFailure::Missing;
    if (e != QSerialPort::PermissionError)
        return OpenFailure::Other;
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(path))
        return OpenFailure::Missing;
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return OpenFailure::Denied;
#else
    Q_UNUSED(path);
#endif
    return OpenFailure::Busy;
}

bool SerialLink::open(const LineSettings &s, QString *error)
{
    close();
    m_failure = OpenFailure::Other;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        m_port.close();
        return false;
    };
    if (s.portName.isEmpty())
        return fail(QStringLiteral("no port name"));
    if (s.baud <= 0)
        return fail(QStringLiteral("no bit rate"));
    m_baud = s.baud;
    switch (s.parity) {
    case 0: m_parity = QSerialPort::NoParity; break;
    case 1: m_parity = QSerialPort::OddParity; break;
    case 2: m_parity = QSerialPort::EvenParity; break;
    default: break;
    }
    if (s.dataBits == 7 || s.dataBits == 8)
        m_dataBits = s.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8;
    if (s.stopBits == 1 || s.stopBits == 2)
        m_stopBits = s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    m_readInterval = readIntervalForBaud(m_baud);

    m_portName = s.portName;
    m_port.setPortName(s.portName);
    m_port.setBaudRate(m_baud);
    m_port.setParity(m_parity);
    m_port.setDataBits(m_dataBits);
    m_port.setStopBits(m_stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_failure = failureOf(s.portName, m_port.error());
        return fail(m_port.errorString());
    }
    m_failure = OpenFailure::None;
    // Pseudo-terminals refuse the modem lines; that is not a failure to open.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    m_port.clear();
    m_port.clearError();
    return true;
}

void SerialLink::close()
{
    // Bytes of a burst not yet ended belong to the line as it was; none of
    // them may reach the reader after the close.
    m_interval.stop();
    m_pending.clear();
    if (m_port.isOpen())
        m_port.close();
}

bool SerialLink::write(const QByteArray &bytes)
{
    if (!m_port.isOpen() || bytes.isEmpty())
        return false;
    const bool queued = m_port.write(bytes) == bytes.size();
    // Hand the bytes to the driver now rather than on the next event loop turn.
    m_port.flush();
    return queued;
}

void SerialLink::onReadyRead()
{
    const QByteArray got = m_port.readAll();
    if (got.isEmpty())
        return;
    m_pending.append(got);
    emit arriving();
    while (m_pending.size() >= kMaxBurst) {
        const QByteArray chunk = m_pending.left(kMaxBurst);
        m_pending.remove(0, kMaxBurst);
        emit burst(chunk);
    }
    if (m_pending.isEmpty())
        m_interval.stop();
    else
        m_interval.start(m_readInterval);
}

void SerialLink::flushBurst()
{
    if (m_pending.isEmpty())
        return;
    const QByteArray b = m_pending;
    m_pending.clear();
    emit burst(b);
}

void SerialLink::onError(QSerialPort::SerialPortError e)
{
    // An unplugged adapter reports a resource error; a pseudo-terminal whose
    // far end went away keeps failing its reads. Either way the port is dead.
    if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && m_port.isOpen()) {
        m_interval.stop();
        m_pending.clear();
        m_port.close();
        emit lost();
    }
}
