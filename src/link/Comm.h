#pragma once
#include "SerialLink.h"

#include <QHash>
#include <QObject>
#include <QTimer>

// What the serial-port toggle needs of the window that shows it.
class CommView
{
public:
    virtual ~CommView() = default;
    // The PC-port lists: item texts, or -1 indexes when nothing is selected.
    virtual QString comNameText() const = 0;
    virtual QString baudRateText() const = 0;
    virtual int parityIndex() const = 0;
    virtual int byteIndex() const = 0;
    virtual int stopIndex() const = 0;
    virtual void setComCaption(const QString &caption) = 0;
    virtual void setComPicture(bool open) = 0;
    virtual void addInfo(const QString &text) = 0;
};

// Resolves "COMn" to a device path on POSIX systems: the [Ports] mapping
// first, then the n-th serial port the system lists. Other names pass as they are.
QString resolvePortName(const QString &comName, const QHash<QString, QString> &portMap);
// The device file a resolved port name stands for ("ttyUSB0" is /dev/ttyUSB0).
QString portDevicePath(const QString &portName);

// The PC's serial port as the tool uses it: open/close with the window's
// lists, send one command, and the reply time-out that every send arms.
class Comm : public QObject
{
    Q_OBJECT
public:
    explicit Comm(CommView *view, QObject *parent = nullptr);

    void OpenComm();
    void CloseComm();
    void SendCommand(const QByteArray &text);

    bool PortIsOpen() const { return m_portIsOpen; }
    const QByteArray &LastCommand() const { return m_lastCommand; }

    // The reply time-out (tmr_TimeOut): armed by every send, stopped by a
    // reply or by its own expiry; its interval follows the bit rate.
    void StopReplyTimeout() { tmr_TimeOut.stop(); }
    bool replyTimeoutActive() const { return tmr_TimeOut.isActive(); }
    int replyTimeoutMs() const { return tmr_TimeOut.interval(); }
    int replyTimeoutRemainingMs() const { return tmr_TimeOut.remainingTime(); }

    const SerialLink &link() const { return m_link; }
    // Bytes straight onto the line: no reply time-out, no information line
    // (a station trying speeds with a query of its own).
    bool WriteRaw(const QByteArray &bytes) { return m_portIsOpen && m_link.write(bytes); }
    // Opens with the view's lists without a word on failure.
    void OpenQuietly();
    // A port lost under us (adapter unplugged) is reopened as soon as its
    // device is back, without a click; said once when lost and once when back.
    void setReopen(bool on);
    // Starts waiting for the port to come back (a port that did not open).
    void KeepTrying();
    void setPortMap(const QHash<QString, QString> &map) { m_portMap = map; }

signals:
    // One received burst, 1 to 1024 bytes.
    void received(const QByteArray &bytes);
    // Bytes came in (the burst they belong to may not be over yet).
    void arriving();
    void replyTimedOut();
    // The port has just been opened (also each reopen by OpenComm).
    void portOpened();
    // The open port was lost (adapter unplugged); and back again by itself.
    void portLost();
    void portBack();

public:
    // What a port's path stood for at a moment: the link (if it is one) and
    // whether the device it leads to was there.
    struct PathIdentity {
        QString path;
        bool isLink = false;
        quint64 linkInode = 0;
        qint64 linkChanged = 0;   // ns
        QString target;           // where the link points, as written in it
        bool deviceThere = false;
    };
    static PathIdentity identityOf(const QString &path);

private:
    void onLost();
    void retry();
    void info(const QString &text);
    // Whether the device the path leads to now may be the one that was lost.
    bool mayBeTheLostDevice(const PathIdentity &now) const;

    CommView *m_view;
    SerialLink m_link;
    QTimer tmr_TimeOut;
    bool m_portIsOpen = false;
    QByteArray m_lastCommand;
    QHash<QString, QString> m_portMap;
    QString m_announced;   // the device a COMn was last said to be
    bool m_reopen = false;
    PathIdentity m_lostAs;      // the port's path when it was lost
    bool m_lostVanished = false;  // its device was gone at some moment since
    bool m_staleSaid = false;
    bool m_quiet = false;
    QTimer m_retry;
};
