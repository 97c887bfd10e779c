/*
 * Runs one bench action at a time, a write or a read, and ends it with a record that is optionally
 * logged and then emitted. m_phase tells which end signal of the protocol is awaited: a write goes
 * from Writing either straight to finish() or through Verifying, where the device is read back
 * into m_back and compared with m_written. When units are numbered, the next number is used up
 * only by a verified write.
 */
#include "Bench.h"
#include "Catalogue.h"
#include "HexCodec.h"
#include "Numbering.h"
#include "SecretMask.h"

#include <QTimer>

Bench::Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
             std::function<QString()> portName, QObject *parent)
    : QObject(parent), m_protocol(protocol), m_panel(panel), m_addInfo(std::move(addInfo)),
      m_portName(std::move(portName))
{
    connect(protocol, &Protocol::bannerSeen, this, &Bench::onBanner);
    connect(protocol, &Protocol::writeEnded, this, &Bench::onWriteEnded);
    connect(protocol, &Protocol::readEnded, this, &Bench::onReadEnded);
}

QString Bench::nextUnitId() const
{
    return options.numbering ? unitId(options.pattern, options.nextNumber) : QString();
}

void Bench::write(bool defaults)
{
    m_action = defaults ? QStringLiteral("defaults") : QStringLiteral("write");
    // Writing defaults takes no unit number, even while numbering is on.
    m_numbered = options.numbering && !defaults;
    if (m_numbered) {
        const QString id = nextUnitId();
        if (id.isEmpty()) {
            m_addInfo(GetText("lang_Info_BadPattern") + options.pattern);
            // Leaves before the protocol is started, so a pattern that gives no number sends
            // nothing.
            return;
        }
        // The number goes in the form the field is showing, because values() hands over the text
        // together with its HEX flag.
        m_panel->setDevId(m_panel->values().devIdHex ? StrToHexText(id) : id);
    }
    // Copied after the number is in place. Editing the panel later does not change what the
    // read-back is compared with.
    m_written = m_panel->values();
    m_unitId = m_written.devId;
    // Set before the start, so that an end signal emitted from within StartWrite is still
    // recognised.
    m_phase = Phase::Writing;
    m_protocol->StartWrite();
}

void Bench::read()
{
    m_action = QStringLiteral("read");
    m_phase = Phase::Reading;
    m_protocol->StartRead();
}

void Bench::onBanner()
{
    // Acted on once the parser is done with the banner.
    switch (options.powerUp) {
    case PowerUpAction::Read: QTimer::singleShot(0, this, &Bench::read); break;
    case PowerUpAction::WriteAll: QTimer::singleShot(0, this, [this] { write(); }); break;
    case PowerUpAction::Nothing: break;
    }
}

QString Bench::resultName(SequenceEnd how)
{
    switch (how) {
    case SequenceEnd::Done: return QStringLiteral("ok");
    case SequenceEnd::Refused: return QStringLiteral("refused");
    case SequenceEnd::Stopped: return QStringLiteral("stopped");
    case SequenceEnd::TimedOut: return QStringLiteral("timeout");
    case SequenceEnd::Failed: return QStringLiteral("failed");
    }
    return QString();
}

void Bench::onWriteEnded(SequenceEnd how)
{
    if (m_phase != Phase::Writing)
        return;
    // A numbered write is read back even with options.verify off, since its number may only
    // advance once the unit is verified.
    if (how != SequenceEnd::Done || !(options.verify || m_numbered)) {
        finish(resultName(how));
        return;
    }
    // The read-back starts once the parser is done with the last reply.
    m_phase = Phase::Verifying;
    // Kept in a member because the protocol is given its address and fills it after this call has
    // returned.
    m_back = readBackPanel();
    m_addInfo(GetText("lang_Info_Verifying"));
    QTimer::singleShot(0, this, [this] {
        // Another action may have begun before the timer fires; the read-back is then dropped.
        if (m_phase == Phase::Verifying)
            m_protocol->StartReadInto(&m_back);
    });
}

void Bench::onReadEnded(SequenceEnd how)
{
    if (m_phase == Phase::Reading) {
        // For a plain read the registration packet is known only now, after the device's values
        // are in the panel.
        m_unitId = m_panel->values().devId;
        finish(resultName(how));
        return;
    }
    if (m_phase != Phase::Verifying)
        return;
    // A read-back that was cut short is not compared at all; a timeout, for example, is recorded
    // as "not verified (timeout)".
    if (how != SequenceEnd::Done) {
        m_addInfo(GetText("lang_Info_NotVerified"));
        finish(QStringLiteral("not verified (") + resultName(how) + QLatin1Char(')'));
        return;
    }
    const QList<Difference> diffs = compareWithDevice(m_written, m_back);
    for (const Difference &d : diffs)
        m_addInfo(GetText("lang_Info_Differs") + d.field + QStringLiteral(": ") + GetText("lang_Info_Written")
                  + QLatin1Char(' ') + d.written + QStringLiteral(", ") + GetText("lang_Info_ReadBack") + QLatin1Char(' ')
                  + d.readBack);
    if (!diffs.isEmpty()) {
        m_addInfo(GetText("lang_Info_NotVerified"));
        finish(QStringLiteral("not verified"), diffs);
        return;
    }
    m_addInfo(GetText("lang_Info_Verified"));
    if (m_numbered) {
        // After a mismatch or failure the same number is offered again; after a verified unit 41
        // the next is 42.
        ++options.nextNumber;
        emit nextNumberChanged(options.nextNumber);
        m_addInfo(GetText("lang_Info_NextUnit") + nextUnitId());
    }
    finish(QStringLiteral("verified"));
}

void Bench::finish(const QString &result, const QList<Difference> &differences)
{
    // Idle before finished is emitted, so a receiver can start the next action at once.
    m_phase = Phase::Idle;
    BenchRecord r;
    r.when = QDateTime::currentDateTime();
    r.port = m_portName ? m_portName() : QString();
    r.action = m_action;
    r.result = result;
    r.unitId = m_unitId;
    QStringList d;
    for (const Difference &x : differences)
        d << x.field + QStringLiteral(": ") + x.written + QStringLiteral(" -> ") + x.readBack;
    r.differences = d.join(QStringLiteral("; "));
    if (options.log && !options.logPath.isEmpty()) {
        QString why;
        // A log that cannot be written is only reported; the action keeps its result.
        if (!appendBenchLog(options.logPath, r, &why))
            m_addInfo(GetText("lang_Info_LogFailed") + options.logPath + QStringLiteral(": ") + why);
    }
    emit finished(r, differences);
}
