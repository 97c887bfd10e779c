#include "Bench.h"
#include "Catalogue.h"
#include "HexCodec.h"
#include "Numbering.h"
#include "SecretMask.h"

#include <QTimer>

// The write step whose command carries the registration packet.
static constexpr int kDevIdStep = 4;

Bench::Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
             std::function<QString()> portName, UnitCounter *counter, QObject *parent)
    : QObject(parent), m_protocol(protocol), m_panel(panel), m_addInfo(std::move(addInfo)),
      m_portName(std::move(portName)), m_counter(counter)
{
    connect(protocol, &Protocol::bannerInBurst, this, &Bench::onBanner);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &Bench::onPoweredUp);
    connect(protocol, &Protocol::writeEnded, this, &Bench::onWriteEnded);
    connect(protocol, &Protocol::readEnded, this, &Bench::onReadEnded);
    connect(protocol, &Protocol::stepSent, this, [this](bool writing, int step) {
        m_lastStep = (writing ? QStringLiteral("write step ") : QStringLiteral("read step ")) + QString::number(step);
    });
}

QString Bench::nextUnitId() const
{
    return options.numbering && m_counter ? unitId(options.pattern, m_counter->peek()) : QString();
}

// A log that is on must take a line before a unit is touched: first the
// results it did not take before, then room for this one.
bool Bench::logReady()
{
    if (!options.log)
        return true;
    QString why;
    if (writeUnlogged(&why) && benchLogWritable(options.logPath, &why))
        return true;
    block(GetText("lang_Info_LogFailed").arg(options.logPath, why));
    finish(QStringLiteral("log not writable"));
    return false;
}

bool Bench::writeUnlogged(QString *why)
{
    if (m_unlogged.isEmpty())
        return true;
    if (!options.log || !appendBenchLog(options.logPath, m_unlogged, why))
        return false;
    m_unlogged.clear();
    m_addInfo(GetText("lang_Info_LogCaughtUp"));
    return true;
}

void Bench::recheck()
{
    if (m_blocked.isEmpty())
        return;
    QString why;
    if (options.log && !(writeUnlogged(&why) && benchLogWritable(options.logPath, &why)))
        return;
    if (options.numbering && m_counter && !m_counter->check(&why))
        return;
    unblock();
}

void Bench::block(const QString &why)
{
    m_addInfo(GetText("lang_Info_Note") + why);
    m_blocked = why;
    emit benchBlocked(why);
}

void Bench::unblock()
{
    if (m_blocked.isEmpty())
        return;
    m_blocked.clear();
    emit benchBlocked(QString());
}

void Bench::begin(const QString &action, bool numbered)
{
    m_action = action;
    m_numbered = numbered;
    m_number = -1;
    m_numberFate.clear();
    m_unitId.clear();
    m_failedStep.clear();
    m_lastStep.clear();
    m_held = false;
    m_searched = false;
    m_unitAttempt = false;
}

bool Bench::takeNumber()
{
    if (!isValidUnitPattern(options.pattern)) {
        m_addInfo(GetText("lang_Info_BadPattern") + options.pattern);
        m_fromPowerUp = false;
        return false;
    }
    // The number is taken, and its successor saved, before anything is sent.
    qint64 n = -1;
    QString why;
    switch (m_counter ? m_counter->take(&n, &why, options.lastNumber) : UnitCounter::Take::NotSaved) {
    case UnitCounter::Take::Ok: break;
    case UnitCounter::Take::NotSaved:
        block(GetText("lang_Info_CounterNotSaved").arg(m_counter ? m_counter->path() : QString(), why));
        finish(QStringLiteral("counter not saved"));
        return false;
    case UnitCounter::Take::NoneLeft:
        m_addInfo(GetText("lang_Info_NoNumberLeft"));
        finish(QStringLiteral("no number left"));
        return false;
    }
    m_number = n;
    emit nextNumberChanged(n + 1);
    if (!numberFitsPattern(options.pattern, n)) {
        m_numberFate = m_counter->giveBack(n) ? QStringLiteral("returned") : QStringLiteral("unused");
        m_addInfo(GetText("lang_Info_NumberTooWide") + QString::number(n) + QStringLiteral(" / ") + options.pattern);
        finish(QStringLiteral("no number left"));
        return false;
    }
    const QString id = unitId(options.pattern, n);
    m_panel->setDevId(m_panel->values().devIdHex ? StrToHexText(id) : id);
    return true;
}

void Bench::write(bool defaults)
{
    // A held attempt goes on at its unit's speed, with the number it took.
    const bool resumed = m_held;
    m_held = false;
    if (!resumed) {
        begin(defaults ? QStringLiteral("defaults") : QStringLiteral("write"), options.numbering && !defaults);
        if (!logReady())
            return;
        if (m_numbered && !takeNumber())
            return;
        unblock();
    }
    m_written = m_panel->values();
    m_unitId = m_written.devId;
    m_phase = Phase::Writing;
    m_protocol->StartWrite();
}

void Bench::read()
{
    const bool resumed = m_held;
    m_held = false;
    if (!resumed) {
        begin(QStringLiteral("read"), false);
        if (!logReady())
            return;
        unblock();
    }
    m_phase = Phase::Reading;
    m_protocol->StartRead();
}

void Bench::attemptFailed(const QString &action, const QString &result, bool unit)
{
    begin(action, false);
    m_unitAttempt = unit;
    finish(result);
}

void Bench::interrupt()
{
    if (m_held) {
        abandonHeld(QStringLiteral("interrupted"));
        return;
    }
    if (m_phase == Phase::Idle)
        return;
    if (m_phase == Phase::Writing)
        settleNumber();
    m_failedStep = m_lastStep;
    finish(QStringLiteral("interrupted"));
}

void Bench::abandonHeld(const QString &result)
{
    if (!m_held)
        return;
    m_held = false;
    settleNumber();
    finish(result);
}

bool Bench::holdUnanswered()
{
    if (!m_holdUnanswered || !m_fromPowerUp || m_searched
        || (m_lastStep != QLatin1String("write step 1") && m_lastStep != QLatin1String("read step 1")))
        return false;
    m_phase = Phase::Idle;
    m_held = true;
    m_searched = true;
    m_failedStep = m_lastStep;
    emit unanswered();
    return true;
}

// Once the write has ended: a number whose command went out is used; one
// that never left the PC goes back when no later number was taken.
void Bench::settleNumber()
{
    if (m_number < 0 || !m_numberFate.isEmpty())
        return;
    if (m_protocol->WriteStepsSent() >= kDevIdStep)
        m_numberFate = QStringLiteral("used");
    else
        m_numberFate = m_counter->giveBack(m_number) ? QStringLiteral("returned") : QStringLiteral("unused");
}

void Bench::onBanner()
{
    // A banner in the middle of an action: the unit restarted and holds
    // none of what this action did. That is never a success.
    if (m_phase != Phase::Idle) {
        m_protocol->AbandonSequences();
        if (m_phase == Phase::Writing)
            settleNumber();
        m_addInfo(GetText("lang_Info_Restarted"));
        m_failedStep = m_lastStep;
        finish(QStringLiteral("restarted"));
    }
    // Acted on once the line has been quiet for a moment: a bouncing
    // contact gives several banners for one power-up.
    m_settle.start();
}

void Bench::onPoweredUp()
{
    emit poweredUp();
    takeUnit(m_homeLine.isEmpty() ? m_protocol->PcLine() : m_homeLine);
}

void Bench::takeUnit(const QList<int> &startLine)
{
    if (options.powerUp == PowerUpAction::Nothing || m_phase != Phase::Idle)
        return;
    // The bench takes care of the unit: no reminder to configure it.
    m_protocol->CancelStartupNotice();
    m_fromPowerUp = true;
    m_startLine = startLine;
    if (options.powerUp == PowerUpAction::Read)
        read();
    else
        write(options.powerUp == PowerUpAction::Defaults);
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
    if (how == SequenceEnd::TimedOut && holdUnanswered())
        return;
    settleNumber();
    if (how == SequenceEnd::Refused) {
        QStringList steps;
        for (int k : m_protocol->RefusedSteps())
            steps << QString::number(k);
        m_failedStep = QStringLiteral("write step ") + steps.join(QStringLiteral(", "));
    } else if (how != SequenceEnd::Done) {
        m_failedStep = m_lastStep;
    }
    if (how != SequenceEnd::Done || !(options.verify || m_numbered)) {
        finish(resultName(how));
        return;
    }
    // The read-back starts once the parser is done with the last reply.
    m_phase = Phase::Verifying;
    m_back = readBackPanel();
    m_addInfo(GetText("lang_Info_Verifying"));
    QTimer::singleShot(0, this, [this] {
        if (m_phase == Phase::Verifying)
            m_protocol->StartReadInto(&m_back);
    });
}

void Bench::onReadEnded(SequenceEnd how)
{
    if (m_phase == Phase::Reading && how == SequenceEnd::TimedOut && holdUnanswered())
        return;
    if (m_phase == Phase::Reading) {
        m_unitId = m_panel->values().devId;
        // Settings the device did not report keep what the panel held: say which.
        const QStringList missing = how == SequenceEnd::Done ? m_protocol->ReadMissing() : QStringList();
        if (!missing.isEmpty()) {
            m_addInfo(GetText("lang_Info_ReadIncomplete") + missing.join(QStringLiteral(", ")));
            finish(QStringLiteral("incomplete"), {}, missing.join(QStringLiteral(", ")));
            return;
        }
        if (how != SequenceEnd::Done)
            m_failedStep = m_lastStep;
        finish(resultName(how));
        return;
    }
    if (m_phase != Phase::Verifying)
        return;
    m_failedStep = QStringLiteral("verify");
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
    m_failedStep.clear();
    m_addInfo(GetText("lang_Info_Verified"));
    if (m_numbered)
        m_addInfo(GetText("lang_Info_NextUnit") + nextUnitId());
    finish(QStringLiteral("verified"));
}

void Bench::finish(const QString &result, const QList<Difference> &differences, const QString &note)
{
    m_phase = Phase::Idle;
    m_held = false;
    BenchRecord r;
    r.reached = !m_lastStep.isEmpty();
    r.unit = m_unitAttempt || (m_fromPowerUp && r.reached);
    // A unit taken on power-up leaves the PC port on the line it started from,
    // for the next unit, which comes fresh from the factory.
    if (m_fromPowerUp) {
        m_fromPowerUp = false;
        m_protocol->RestorePcLine(m_startLine);
    }
    r.when = QDateTime::currentDateTime();
    r.port = m_portName ? m_portName() : QString();
    r.action = m_action;
    r.result = result;
    r.number = m_number;
    r.numberFate = m_numberFate;
    r.unitId = m_unitId;
    r.failedStep = m_failedStep;
    QStringList d;
    for (const Difference &x : differences)
        d << x.field + QStringLiteral(": ") + x.written + QStringLiteral(" -> ") + x.readBack;
    r.differences = note.isEmpty() ? d.join(QStringLiteral("; ")) : note;
    // A result the log does not take is kept, and said, until it does.
    if (options.log && result != QLatin1String("log not writable")) {
        m_unlogged.append(r);
        QString why;
        if (appendBenchLog(options.logPath, m_unlogged, &why)) {
            m_unlogged.clear();
        } else {
            block(GetText("lang_Info_LogFailed").arg(options.logPath, why));
            m_addInfo(GetText("lang_Info_NotLogged") + benchLogLine(r));
        }
    }
    emit finished(r, differences);
}
