#pragma once
#include "CommandQueue.h"
#include "LineFramer.h"
#include "PanelAccess.h"
#include "RecordingPanel.h"
#include "SecretMask.h"

#include <QObject>
#include <QStringList>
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
    // The PC port's line as it stands, and putting it back (a station starts
    // every unit from its own line, whatever the last unit moved it to).
    virtual QList<int> pcLine() const { return {}; }
    virtual void setPcLine(const QList<int> &) {}
};

// How a sequence ended: every step accepted (Done), a step answered with
// something else than OK (Refused: the write ran to its end all the same),
// a reply without "O" (Stopped; also a write with no APN to send), no reply
// in time (TimedOut), or a reply that could not be read (Failed).
enum class SequenceEnd { Done, Refused, Stopped, TimedOut, Failed };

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
    // A read whose replies fill another panel than the window's (a check of
    // a write reads the device back into one).
    void StartReadInto(PanelAccess *target);
    void SendReadQuery(int n);
    void ParseReply(const QByteArray &bytes);
    // Ends a running sequence without a word (the device restarted under it).
    void AbandonSequences();
    // A command of the bench's own outside the two sequences (the unit's
    // identity query): its reply, or its time-out, comes by queryEnded.
    void SendQuery(const QByteArray &command);
    // A query with a time-out of its own, sent without a word (a station
    // trying speeds): its reply is every line up to the one that `complete`
    // accepts, across bursts; `done` gets them, or answered false once its
    // time is up. The sequences' ends and time-outs leave it alone.
    void SendProbe(const QByteArray &command, int timeoutMs, std::function<bool(const QList<QByteArray> &)> complete,
                   std::function<void(bool answered, const QList<QByteArray> &lines)> done);
    void DropProbe() { m_probe.clear(); }
    // Puts the PC port back on a line that pcLine() gave, reopening it when it moved.
    void RestorePcLine(const QList<int> &line);
    QList<int> PcLine() const { return m_switcher->pcLine(); }
    // The start-up notice is not due after all (the bench took care of the unit).
    void CancelStartupNotice() { tmr_SendInfo.stop(); }

    void tmr_TimeOutTimer();
    void tmr_SendInfoTimer();

    // The wait after the port switch of steps 13 and 14 (200 ms); a harness
    // that plays the device in-process may shorten it.
    void setPortSwitchWaitMs(int ms) { m_switchWaitMs = ms; }

    // Sequence state; set by the Start operations, cleared by replies and
    // by the reply time-out.
    bool WriteInProgress() const { return m_writeInProgress; }
    int WriteStep() const { return m_writeStep; }
    // The last write step whose command went out since StartWrite (0: none).
    int WriteStepsSent() const { return m_writeStepsSent; }
    bool ReadInProgress() const { return m_readInProgress; }
    // The settings the last read did not get from the device (profile names).
    QStringList ReadMissing() const { return m_recorder.missing(); }
    // The write steps the device did not answer OK in the last write.
    QList<int> RefusedSteps() const { return m_refusedSteps; }
    int ReadStep() const { return m_readStep; }
    // The port the sequences talk through is open.
    bool PortOpen() const;
    // The start-up notice is due (the device's banner was seen).
    bool startupNoticePending() const { return tmr_SendInfo.isActive(); }
    int startupNoticeDueInMs() const { return tmr_SendInfo.remainingTime(); }

signals:
    // The device's start-up banner came in (a burst that is the banner).
    void bannerSeen();
    // A burst holds the banner somewhere (noise around it, two glued together).
    void bannerInBurst();
    // Every burst as the framer reads it.
    void framed(const Frame &frame);
    void writeEnded(SequenceEnd how);
    // A command of a sequence went out: write step 1..14, or read query 1..3.
    void stepSent(bool writing, int step);
    void readEnded(SequenceEnd how);
    // The reply to SendQuery (echo dropped), or answered false on a time-out.
    void queryEnded(bool answered, const QString &reply);

private:
    void sendStep(const QString &command);
    void send(CommandQueue &lane, const QByteArray &bytes, std::function<void(const QString &text)> then);
    void advanceWrite(const QString &reply);
    void decodeAndAdvanceRead(const QString &text);
    void resetSequences();

    Comm *m_comm;
    PanelAccess *m_panel;
    PanelAccess *m_readTarget;
    RecordingPanel m_recorder;
    PortSwitcher *m_switcher;
    std::function<void(const QString &)> m_addInfo;

    bool m_writeInProgress = false;
    int m_writeStep = 0;
    int m_writeStepsSent = 0;
    bool m_readInProgress = false;
    int m_readStep = 0;
    int m_switchWaitMs = 200;
    quint64 m_sequence = 0;        // a wait's step goes on only in the sequence it belongs to
    bool m_switchPending = false;  // steps 13 and 14: the port settles before the command
    QString m_stepCommand;     // the command of the write step in flight
    QStringList m_refused;     // commands of this write that were not answered OK
    QList<int> m_refusedSteps;
    QTimer tmr_SendInfo;
    ReceiveMask m_receiveMask;
    LineFramer m_framer;
    // A lane per sequence: each sends its next command once the last one is
    // answered. A read may run during a write (nothing in the window stops
    // it): one reply moves both on, the write's first.
    CommandQueue m_query, m_write, m_read, m_probe;
};
