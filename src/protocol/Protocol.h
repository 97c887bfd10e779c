#pragma once
#include "PanelAccess.h"

#include <QObject>
#include <QTimer>
#include <functional>

class Comm;

// What write-all steps 13 and 14 do to the PC port before they send.
class PortSwitcher
{
public:
    virtual ~PortSwitcher() = default;
    // Copies the device's line lists into the PC-port lists without their
    // change reaction; the baud rate too when withBaud is set.
    virtual void copyDeviceLinesToPc(bool withBaud) = 0;
};

// The write-all and read sequences and the reply parser.
class Protocol : public QObject
{
    Q_OBJECT
public:
    Protocol(Comm *comm, PanelAccess *panel, PortSwitcher *switcher,
             std::function<void(const QString &)> addInfo, QObject *parent = nullptr);

    void StartWrite();
    void SendWriteStep(int step);
    void SendSerialFormat();
    void StartRead();
    void SendReadQuery(int n);
    void ParseReply(const QByteArray &bytes);

    void tmr_TimeOutTimer();
    void tmr_SendInfoTimer();

    // Waits while window events keep being handled.
    static void Delay(int ms);

    bool WriteInProgress = false;
    int WriteStep = 0;
    bool ReadInProgress = false;
    int ReadStep = 0;

    QTimer tmr_SendInfo;

private:
    void advanceWrite(const QString &reply);
    void decodeAndAdvanceRead(const QString &reply);
    void resetSequences();

    Comm *m_comm;
    PanelAccess *m_panel;
    PortSwitcher *m_switcher;
    std::function<void(const QString &)> m_addInfo;
};
