#pragma once
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

// Line settings for one open. A negative parity, data-bit or stop-bit value
// keeps whatever the previous open used.
struct LineSettings {
    QString portName;      // system name or device path
    qint32 baud = 0;       // bits per second
    int parity = -1;       // 0 none, 1 odd, 2 even
    int dataBits = -1;     // 7 or 8
    int stopBits = -1;     // 1 or 2
};

// Why a port did not open.
enum class OpenFailure { None, Missing, Denied, Busy, Other };

// Pause that ends a received burst, and the reply time-out, by bit rate.
int readIntervalForBaud(qint32 baud);
int replyTimeoutForBaud(qint32 baud);

// The serial line: exclusive open, no flow control, DTR and RTS inactive,
// received bytes handed on in bursts ended by a pause or by 1024 bytes.
class SerialLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxBurst = 1024;

    explicit SerialLink(QObject *parent = nullptr);

    // Closes first, then opens with the settings; false with a reason on failure.
    bool open(const LineSettings &settings, QString *error = nullptr);
    OpenFailure lastFailure() const { return m_failure; }
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    // Queues the bytes; false when the port is closed or there is nothing to send.
    bool write(const QByteArray &bytes);

    int readIntervalMs() const { return m_readInterval; }
    // The port as it was last opened (a device path on POSIX systems).
    QString portName() const { return m_portName; }
    // The line settings of the open port, as the port reports them.
    qint32 baudRate() const { return m_port.baudRate(); }
    QSerialPort::Parity parity() const { return m_port.parity(); }
    QSerialPort::DataBits dataBits() const { return m_port.dataBits(); }
    QSerialPort::StopBits stopBits() const { return m_port.stopBits(); }

signals:
    void burst(const QByteArray &bytes);
    // Bytes came in (the burst they belong to may not be over yet).
    void arriving();
    // The open port failed under us (adapter unplugged, peer gone).
    void lost();

private:
    void onReadyRead();
    void flushBurst();
    void onError(QSerialPort::SerialPortError e);

    QSerialPort m_port;
    QTimer m_interval;
    QByteArray m_pending;
    int m_readInterval = 50;
    QString m_portName;
    OpenFailure m_failure = OpenFailure::None;
    qint32 m_baud = 115200;
    QSerialPort::Parity m_parity = QSerialPort::NoParity;
    QSerialPort::DataBits m_dataBits = QSerialPort::Data8;
    QSerialPort::StopBits m_stopBits = QSerialPort::OneStop;
};
