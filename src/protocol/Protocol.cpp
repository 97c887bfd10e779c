/*
 * Drives the 14-step write, the three-query read and single queries over one device line. Commands
 * leave through a queue per sequence; a received burst enters at ParseReply, is framed and offered
 * to those queues, and their callbacks judge or decode the reply and send the next command. A
 * sequence's flags are cleared before its ended signal goes out, so a slot sees it as no longer
 * running. m_sequence numbers the port waits, so that one outlived by its sequence sends nothing.
 */
#include "Protocol.h"
#include "AppError.h"
#include "Catalogue.h"
#include "Comm.h"
#include "Commands.h"
#include "DeviceText.h"
#include "ReplyDecoder.h"


// Line ends go first, so a closing OK ends up glued to the value: "+CIPR: 9600", an empty line and
// "OK" become "+CIPR:9600OK". The decoders of read steps 1 and 2 count on those two last
// characters.
static QString stripReply(const QString &text)
{
    return StripQuotes(StripSpaces(StripTerminator(text)));
}

Protocol::Protocol(Comm *comm, PanelAccess *panel, PortSwitcher *switcher,
                   std::function<void(const QString &)> addInfo, QObject *parent)
    : QObject(parent), m_comm(comm), m_panel(panel), m_readTarget(panel), m_switcher(switcher),
      m_addInfo(std::move(addInfo)), m_query(comm), m_write(comm), m_read(comm), m_probe(comm)
{
    // Framing state from before the port opened must not reach into the bursts that follow.
    connect(m_comm, &Comm::portOpened, this, [this] { m_framer.reset(); });
    tmr_SendInfo.setObjectName(QStringLiteral("tmr_SendInfo"));
    tmr_SendInfo.setInterval(1500);
    // Never early: a coarse timer may fire up to 5% before its time.
    tmr_SendInfo.setTimerType(Qt::PreciseTimer);
    connect(&tmr_SendInfo, &QTimer::timeout, this, &Protocol::tmr_SendInfoTimer);
    connect(m_comm, &Comm::replyTimedOut, this, &Protocol::tmr_TimeOutTimer);
    connect(m_comm, &Comm::received, this, &Protocol::ParseReply);
}

void Protocol::StartWrite()
{
    // A port wait left over from an earlier write holds the old number and so sends nothing into
    // this one.
    ++m_sequence;
    m_switchPending = false;
    m_writeInProgress = true;
    m_writeStep = 1;
    m_writeStepsSent = 0;
    m_refused.clear();
    m_refusedSteps.clear();
    m_write.clear();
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
    // The command is formed from the panel as it stands now, before the
    // port switch and its wait.
    const std::optional<QString> text = writeCommandText(step, m_panel->values());
    if (!text) {
        // No APN item to send: say so and end the sequence instead of leaving
        // it marked running with nothing in flight.
        m_addInfo(GetText("lang_Info_APNEmpty"));
        m_writeInProgress = false;
        m_writeStep = 1;
        emit writeEnded(SequenceEnd::Stopped);
        return;
    }
    if (step == 13 || step == 14) {
        // Step 13 takes over the device's line lists without the baud rate and still goes out at
        // the PC port's former speed; step 14 takes the rate too.
        m_switcher->copyDeviceLinesToPc(step == 14);
        m_comm->OpenComm();
        // The port settles before the command goes out. The step goes on from
        // a timer: a nested wait here would let a modal box or another
        // fixture's step hold this one until it ends.
        const quint64 sequence = ++m_sequence;
        m_switchPending = true;
        // Step and command are captured by value, so a panel edited during the wait does not
        // change what is sent. If the wait holds number 7 and StartWrite runs meanwhile,
        // m_sequence is 8 and the timer returns without sending. Even a wait of 0 goes through the
        // event loop.
        QTimer::singleShot(qMax(0, m_switchWaitMs), this, [this, sequence, step, command = *text] {
            if (sequence != m_sequence || !m_writeInProgress || m_writeStep != step)
                return;   // the sequence ended or was abandoned meanwhile
            // Must be cleared before the send: while it is set, ParseReply keeps every burst from
            // the write queue, the reply to this command included.
            m_switchPending = false;
            sendStep(command);
        });
        return;
    }
    sendStep(*text);
}

void Protocol::SendSerialFormat()
{
    sendStep(*writeCommandText(12, m_panel->values()));
}

void Protocol::sendStep(const QString &command)
{
    // Kept because advanceWrite names the command when its reply stops the write or is not an OK.
    m_stepCommand = command;
    m_writeStepsSent = qMax(m_writeStepsSent, m_writeStep);
    send(m_write, deviceBytes(command) + CommandTerminator, [this](const QString &text) { advanceWrite(stripReply(text)); });
    emit stepSent(true, m_writeStep);
}

void Protocol::StartRead()
{
    StartReadInto(m_panel);
}

// The decoders write to the recorder, not to the target itself, and ReadMissing() asks that
// recorder afterwards. A null target means the window's panel. m_sequence is left alone, since a
// write may be in its port wait when a read starts.
void Protocol::StartReadInto(PanelAccess *target)
{
    m_recorder.reset(target ? target : m_panel);
    m_readTarget = &m_recorder;
    m_readInProgress = true;
    m_readStep = 1;
    m_read.clear();
    SendReadQuery(1);
}

void Protocol::SendReadQuery(int n)
{
    const QByteArray q = readQuery(n);
    if (q.isEmpty())
        return;
    send(m_read, q, [this](const QString &text) { decodeAndAdvanceRead(text); });
    emit stepSent(false, n);
}

// The callback gets text only and no word on whether an answer came: with no time-out of its own
// and no `complete`, a command ends with the first burst offered, and the line's time-out ends it
// through clear(), which calls nothing back.
void Protocol::send(CommandQueue &lane, const QByteArray &bytes, std::function<void(const QString &)> then)
{
    CommandQueue::Command c;
    c.bytes = bytes;
    c.done = [then = std::move(then)](const CommandReply &r) { then(deviceText(r.frame.reply)); };
    lane.push(std::move(c));
}

void Protocol::ParseReply(const QByteArray &bytes)
{
    // Both commands are handed over before take(), since this burst may hold their echo.
    m_framer.setEcho(m_comm->LastCommand());
    m_framer.setProbe(m_probe.out());
    const Frame f = m_framer.take(bytes);
    if (f.bannerSeen)
        emit bannerInBurst();
    emit framed(f);
    // The probe is served ahead of the filters below, as its `complete` judges lines gathered
    // across bursts and even a single byte may belong to one. The burst still goes on to the other
    // queues.
    if (m_probe.readsLines())
        m_probe.offer(f);
    if (bytes.size() <= 1)
        return;
    try {
        if (f.echoOnly)
            return;
        const QString text = deviceText(f.reply);
        m_addInfo(GetText("lang_Info_Receive") + m_receiveMask.mask(text));
        if (f.banner) {
            // A banner repeated within the 1500 ms does not push the notice back. The return comes
            // before StopReplyTimeout(), so a command in flight keeps its time-out.
            if (!tmr_SendInfo.isActive())
                tmr_SendInfo.start();
            emit bannerSeen();
            return;
        }
        // Has to come before the offers: their callbacks send the next command, which arms the
        // time-out anew, and stopping it afterwards would leave that command without one.
        m_comm->StopReplyTimeout();
        // A burst the query takes is hidden from the write and the read.
        if (m_query.offer(f))
            return;
        // Nothing of the write is in flight while the port settles: what
        // comes meanwhile is no reply to a command not yet sent.
        if (m_writeInProgress && !m_switchPending)
            m_write.offer(f);
        if (!m_readInProgress) {
            m_readStep = 1;
            return;
        }
        m_read.offer(f);
    } catch (const std::exception &e) {
        // The decoders throw out of m_read.offer(). The flags are copied first because
        // resetSequences() clears them, and the signals below still need to know what was running.
        const bool writing = m_writeInProgress, reading = m_readInProgress;
        resetSequences();
        if (writing || reading) {
            const AppError *app = dynamic_cast<const AppError *>(&e);
            m_addInfo(GetText("lang_Info_ReplyFailed") + (app ? app->message() : QString::fromLocal8Bit(e.what())));
        }
        if (writing)
            emit writeEnded(SequenceEnd::Failed);
        if (reading)
            emit readEnded(SequenceEnd::Failed);
    }
}

// An "O" anywhere is enough to go on: "OK" counts as accepted, "ERROR" is noted as refused and the
// write still moves on, and "FAIL" ends it at this step.
void Protocol::advanceWrite(const QString &reply)
{
    if (!reply.contains(QLatin1Char('O'))) {
        m_writeInProgress = false;
        m_writeStep = 1;
        m_addInfo(GetText("lang_Info_WriteStopped") + maskSecrets(m_stepCommand));
        emit writeEnded(SequenceEnd::Stopped);
        return;
    }
    // Any reply with an "O" moves the sequence on, so that the device and
    // the port switch reach the end; what was not an OK is reported there.
    if (!reply.contains(QLatin1String("OK")) || reply.contains(QLatin1String("ERROR"))) {
        m_refused << maskSecrets(m_stepCommand);
        m_refusedSteps << m_writeStep;
    }
    if (m_writeStep >= 14) {
        m_writeInProgress = false;
        m_writeStep = 1;
        if (m_refused.isEmpty())
            m_addInfo(GetText("lang_Info_SetSuccess"));
        else
            m_addInfo(GetText("lang_Info_SetRefused") + m_refused.join(QStringLiteral("; ")));
        emit writeEnded(m_refused.isEmpty() ? SequenceEnd::Done : SequenceEnd::Refused);
    } else {
        ++m_writeStep;
        SendWriteStep(m_writeStep);
    }
}

// Step 3 drops the closing OK while the line ends still set it apart; once they are gone it would
// be part of the last value. Steps 1 and 2 leave it to keyAndValue(), which cuts two characters. A
// reply with another key changes nothing, yet the read moves on.
void Protocol::decodeAndAdvanceRead(const QString &text)
{
    switch (m_readStep) {
    case 1: decodeSpeedReply(stripReply(text), *m_readTarget); break;
    case 2: decodeFormatReply(stripReply(text), *m_readTarget); break;
    case 3: decodeSettingsReply(stripReply(StripClosingOk(text)), *m_readTarget); break;
    default: break;
    }
    if (m_readStep >= 3) {
        m_readInProgress = false;
        m_readStep = 1;
        m_addInfo(GetText("lang_Info_ReadSuccess"));
        emit readEnded(SequenceEnd::Done);
    } else {
        ++m_readStep;
        SendReadQuery(m_readStep);
    }
}

bool Protocol::PortOpen() const
{
    return m_comm->PortIsOpen();
}

void Protocol::RestorePcLine(const QList<int> &line)
{
    // An empty list is what a switcher without line support gives, so there is nothing to put
    // back. An unchanged line spares the port a reopening.
    if (line.isEmpty() || line == m_switcher->pcLine())
        return;
    m_switcher->setPcLine(line);
    m_comm->OpenComm();
}

void Protocol::AbandonSequences()
{
    resetSequences();
    m_comm->StopReplyTimeout();
}

void Protocol::SendQuery(const QByteArray &command)
{
    m_query.clear();   // a query asked again replaces the one before
    send(m_query, command + CommandTerminator, [this](const QString &text) { emit queryEnded(true, text); });
}

// The bytes go out as given: unlike SendQuery, no terminator is added.
void Protocol::SendProbe(const QByteArray &command, int timeoutMs, std::function<bool(const QList<QByteArray> &)> complete,
                         std::function<void(bool, const QList<QByteArray> &)> done)
{
    CommandQueue::Command c;
    c.bytes = command;
    // At least 1, because 0 would hand the command to the line's shared reply time-out.
    c.timeoutMs = qMax(1, timeoutMs);
    c.complete = std::move(complete);
    c.done = [done = std::move(done)](const CommandReply &r) { done(r.answered, r.lines); };
    m_probe.push(std::move(c));
}

// The probe queue is left out on purpose, since it runs on its own time-out. Raising m_sequence
// also disarms a port wait still pending.
void Protocol::resetSequences()
{
    ++m_sequence;
    m_switchPending = false;
    m_query.clear();
    m_write.clear();
    m_read.clear();
    m_writeInProgress = false;
    m_readInProgress = false;
    m_writeStep = 1;
    m_readStep = 1;
}

void Protocol::tmr_TimeOutTimer()
{
    // Read before the reset, which empties the query queue and clears both flags.
    const bool writing = m_writeInProgress, reading = m_readInProgress, querying = m_query.waiting();
    resetSequences();
    m_addInfo(GetText("lang_receive_Timeout"));
    m_comm->StopReplyTimeout();
    if (querying)
        emit queryEnded(false, QString());
    if (writing)
        emit writeEnded(SequenceEnd::TimedOut);
    if (reading)
        emit readEnded(SequenceEnd::TimedOut);
}

void Protocol::tmr_SendInfoTimer()
{
    m_addInfo(GetText("lang_Info_SendInfo"));
    // The timer repeats, so without the stop the notice would come again every 1500 ms.
    tmr_SendInfo.stop();
}
