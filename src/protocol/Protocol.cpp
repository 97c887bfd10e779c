#include "Protocol.h"
#include "AppError.h"
#include "Catalogue.h"
#include "Comm.h"
#include "Commands.h"
#include "ReplyDecoder.h"
#include "TextCodec.h"

#include <QEventLoop>

static const QByteArray kBanner("TAV-GPRS232-DTU");

Protocol::Protocol(Comm *comm, PanelAccess *panel, PortSwitcher *switcher,
                   std::function<void(const QString &)> addInfo, QObject *parent)
    : QObject(parent), m_comm(comm), m_panel(panel), m_switcher(switcher), m_addInfo(std::move(addInfo))
{
    tmr_SendInfo.setObjectName(QStringLiteral("tmr_SendInfo"));
    tmr_SendInfo.setInterval(1500);
    connect(&tmr_SendInfo, &QTimer::timeout, this, &Protocol::tmr_SendInfoTimer);
    connect(&m_comm->tmr_TimeOut, &QTimer::timeout, this, &Protocol::tmr_TimeOutTimer);
    connect(m_comm, &Comm::received, this, &Protocol::ParseReply);
}

void Protocol::StartWrite()
{
    WriteInProgress = true;
    WriteStep = 1;
    SendWriteStep(1);
}

void Protocol::SendWriteStep(int step)
{
    if (step < 1 || step > 14)
        return;
    if (step == 12) {
        SendSerialFormat();
        return;
    }
    if (step == 13 || step == 14) {
        m_switcher->copyDeviceLinesToPc(step == 14);
        m_comm->OpenComm();
        Delay(200);
    }
    const std::optional<QString> text = writeCommandText(step, m_panel->values());
    if (!text) {
        // No APN item to send: say so and end the sequence instead of leaving
        // it marked running with nothing in flight.
        m_addInfo(GetText("lang_Info_APNEmpty"));
        WriteInProgress = false;
        WriteStep = 1;
        return;
    }
    m_comm->SendCommand(toDeviceBytes(*text) + CommandTerminator);
}

void Protocol::SendSerialFormat()
{
    m_comm->SendCommand(toDeviceBytes(*writeCommandText(12, m_panel->values())) + CommandTerminator);
}

void Protocol::StartRead()
{
    ReadInProgress = true;
    ReadStep = 1;
    SendReadQuery(1);
}

void Protocol::SendReadQuery(int n)
{
    const QByteArray q = readQuery(n);
    if (!q.isEmpty())
        m_comm->SendCommand(q);
}

void Protocol::ParseReply(const QByteArray &bytes)
{
    if (bytes.size() <= 1)
        return;
    try {
        QByteArray raw = bytes;
        const QByteArray &last = m_comm->LastCommand;
        if (raw == last)
            return;
        if (!last.isEmpty()) {
            const qsizetype at = raw.indexOf(last);
            if (at >= 0)
                raw.remove(at, last.size());
        }
        const QString text = fromDeviceBytes(raw);
        m_addInfo(GetText("lang_Info_Receive") + maskSecrets(text));
        if (raw == kBanner) {
            if (!tmr_SendInfo.isActive())
                tmr_SendInfo.start();
            return;
        }
        m_comm->tmr_TimeOut.stop();
        const QString reply = StripQuotes(StripSpaces(StripTerminator(text)));
        if (WriteInProgress)
            advanceWrite(reply);
        if (!ReadInProgress) {
            ReadStep = 1;
            return;
        }
        decodeAndAdvanceRead(reply);
    } catch (const std::exception &) {
        resetSequences();
    }
}

void Protocol::advanceWrite(const QString &reply)
{
    if (reply.contains(QLatin1Char('O'))) {
        if (WriteStep >= 14) {
            WriteInProgress = false;
            WriteStep = 1;
            m_addInfo(GetText("lang_Info_SetSuccess"));
        } else {
            ++WriteStep;
            SendWriteStep(WriteStep);
        }
    } else {
        WriteInProgress = false;
        WriteStep = 1;
    }
}

void Protocol::decodeAndAdvanceRead(const QString &reply)
{
    switch (ReadStep) {
    case 1: decodeSpeedReply(reply, *m_panel); break;
    case 2: decodeFormatReply(reply, *m_panel); break;
    case 3: decodeSettingsReply(reply, *m_panel); break;
    default: break;
    }
    if (ReadStep >= 3) {
        ReadInProgress = false;
        ReadStep = 1;
        m_addInfo(GetText("lang_Info_ReadSuccess"));
    } else {
        ++ReadStep;
        SendReadQuery(ReadStep);
    }
}

void Protocol::resetSequences()
{
    WriteInProgress = false;
    ReadInProgress = false;
    WriteStep = 1;
    ReadStep = 1;
}

void Protocol::tmr_TimeOutTimer()
{
    resetSequences();
    m_addInfo(GetText("lang_receive_Timeout"));
    m_comm->tmr_TimeOut.stop();
}

void Protocol::tmr_SendInfoTimer()
{
    m_addInfo(GetText("lang_Info_SendInfo"));
    tmr_SendInfo.stop();
}

void Protocol::Delay(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
