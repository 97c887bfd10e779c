#include "Bench.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "DeviceSettings.h"
#include "HexCodec.h"
#include "Numbering.h"
#include "SecretMask.h"
#include "UnitRecord.h"
#include "UnitRules.h"

#include <QBuffer>
#include <QHash>
#include <QTimer>

QList<ListRow> listRows(const UnitList &list)
{
    // Hashed once, when the list was read.
    return list.recorded.size() == list.rows.size() ? list.recorded : recordedRows(list);
}


namespace {
// The units in hand at every bench of this program, by identity: one unit
// must not be taken for two, nor two for one.
QHash<QString, const Bench *> &identitiesInHand()
{
    static QHash<QString, const Bench *> held;
    return held;
}

// How long a unit waits for the records before its fixture says so.
constexpr int kSlowRecordsMs = 400;
} // namespace

Bench::Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
             std::function<QString()> portName, RecordsClient *records, QObject *parent)
    : QObject(parent), m_protocol(protocol), m_panel(panel), m_addInfo(std::move(addInfo)),
      m_portName(std::move(portName)), m_records(records)
{
    connect(protocol, &Protocol::bannerInBurst, this, &Bench::onBanner);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &Bench::onPoweredUp);
    m_slowRecords.setSingleShot(true);
    m_slowRecords.setInterval(kSlowRecordsMs);
    connect(&m_slowRecords, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Numbering)
            setWaiting(true);
    });
    connect(protocol, &Protocol::writeEnded, this, &Bench::onWriteEnded);
    connect(protocol, &Protocol::readEnded, this, &Bench::onReadEnded);
    connect(protocol, &Protocol::queryEnded, this, &Bench::onQueryEnded);
    connect(protocol, &Protocol::stepSent, this, [this](bool writing, int step) {
        m_lastStep = (writing ? QStringLiteral("write step ") : QStringLiteral("read step ")) + QString::number(step);
        m_valuesSent = m_valuesSent || writing;
    });
    m_labels.setCommandSource([this] { return LabelQueue::Command{options.labelCommand, options.labelTimeoutSeconds}; });
    connect(&m_labels, &LabelQueue::owedChanged, this, &Bench::labelsOwedChanged);
    connect(&m_labels, &LabelQueue::failed, this, &Bench::labelFailed);
    connect(&m_labels, &LabelQueue::drained, this, [this] {
        if (m_labelRecords == 0)
            emit labelsDone();
    });
}

Bench::~Bench()
{
    releaseIdentity();
}

QString Bench::nextUnitId() const
{
    if (!options.numbering || !m_records)
        return QString();
    const qint64 n = m_records->knownNext(options.pattern);
    return n < 0 ? QString() : unitId(options.pattern, n);
}

std::function<bool()> Bench::current()
{
    const quint64 attempt = m_attempt;
    return [this, attempt] { return attempt == m_attempt; };
}

void Bench::setWaiting(bool on)
{
    if (!on)
        m_slowRecords.stop();
    if (m_waiting == on)
        return;
    m_waiting = on;
    emit waitingForRecordsChanged(on);
}

// The records must be able to keep this attempt before a unit is touched:
// first the results they could not take before, then room for this one.
void Bench::prepare(std::function<void()> then)
{
    // Nothing to keep but in memory (no log, no database, nothing held):
    // the action starts at once, as a button's does.
    if (!options.log && !m_records->shared() && m_records->unrecorded().isEmpty()) {
        then();
        return;
    }
    m_phase = Phase::Preparing;
    const auto still = current();
    m_records->prepare(options.log ? options.logPath : QString(), this,
                       [this, still, then = std::move(then)](bool ok, const QString &why, bool caughtUp) {
                           if (!still() || m_phase != Phase::Preparing)
                               return;
                           if (caughtUp)
                               m_addInfo(GetText("lang_Info_LogCaughtUp"));
                           if (!ok) {
                               block(why);
                               finish(QStringLiteral("log not writable"));
                               return;
                           }
                           then();
                       });
}

void Bench::recheck()
{
    if (m_blocked.isEmpty() || !m_records)
        return;
    const QString logPath = options.log ? options.logPath : QString();
    const bool numbering = options.numbering;
    const QString pattern = options.pattern;
    // Asked now, on the records' threads: lifted when both answer well.
    m_records->prepare(logPath, this, [this, numbering, pattern](bool ok, const QString &, bool) {
        if (!ok)
            return;
        if (!numbering) {
            unblock();
            return;
        }
        m_records->canNumber(pattern, this, [this](bool ok, const QString &) {
            if (ok)
                unblock();
        });
    });
}

void Bench::block(const QString &why)
{
    m_addInfo(GetText("lang_Info_Note") + why);
    m_blocked = why;
    emit benchBlocked(why);
}

void Bench::databaseAway(const QString &why)
{
    m_addInfo(GetText("lang_Info_Note") + GetText("lang_Info_NoDatabase").arg(m_records->place(), why));
    emit recordsUnavailable(why);
    finish(QStringLiteral("database unreachable"));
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
    ++m_attempt;
    releaseIdentity();
    m_action = action;
    m_numbered = numbered;
    m_number = -1;
    m_stepsSent = 0;
    m_rework = false;
    m_unitId.clear();
    m_identity.clear();
    m_failedStep.clear();
    m_lastStep.clear();
    m_valuesSent = false;
    m_writeStarted = false;
    m_held = false;
    m_searched = false;
    m_unitAttempt = false;
    m_series.clear();
    m_row = -1;
    m_rowBase.reset();
    m_rowValues.clear();
    // A list chosen while a unit is in hand is the next unit's.
    m_list = options.list;
    // The clock of a unit taken on power-up runs from its power-up.
    if (!m_fromPowerUp || !m_clock.isValid())
        m_clock.start();
}

bool Bench::claimIdentity(QString *holder)
{
    QHash<QString, const Bench *> &held = identitiesInHand();
    const Bench *other = held.value(m_identity);
    if (other && other != this) {
        *holder = other->m_portName ? other->m_portName() : QString();
        return false;
    }
    held.insert(m_identity, this);
    m_identityClaimed = true;
    return true;
}

void Bench::releaseIdentity()
{
    if (!m_identityClaimed)
        return;
    m_identityClaimed = false;
    QHash<QString, const Bench *> &held = identitiesInHand();
    for (auto it = held.begin(); it != held.end();)
        it = it.value() == this ? held.erase(it) : std::next(it);
}

void Bench::write(bool defaults)
{
    // A held attempt goes on at its unit's speed, with the number it took.
    if (m_held) {
        m_held = false;
        writeNow();
        return;
    }
    begin(defaults ? QStringLiteral("defaults") : QStringLiteral("write"), options.numbering && !defaults);
    prepare([this] {
        // Who the unit is, before anything of the write goes to it.
        if (!options.identityQuery.isEmpty() && m_protocol->PortOpen()) {
            m_phase = Phase::Identifying;
            m_lastStep = QStringLiteral("identity");
            m_protocol->SendQuery(deviceBytes(options.identityQuery));
            return;
        }
        startWrite();
    });
}

void Bench::onQueryEnded(bool answered, const QString &reply)
{
    if (m_phase != Phase::Identifying)
        return;
    QString why = GetText("lang_Id_NoAnswer");
    m_identity = answered ? identityIn(reply, options.identityQuery, options.identityPattern, &why) : QString();
    QString holder;
    const bool found = !m_identity.isEmpty();
    const bool free = found && claimIdentity(&holder);
    const UnitRules::WriteBar bar = UnitRules::writeBar(found, free);
    if (bar == UnitRules::WriteBar::NoIdentity) {
        m_failedStep = QStringLiteral("identity");
        m_addInfo(GetText("lang_Info_NoIdentityWhy").arg(why));
        finish(QStringLiteral("no identity"), {}, why);
        return;
    }
    m_addInfo(GetText("lang_Info_Identity") + m_identity);
    if (bar == UnitRules::WriteBar::IdentityInUse) {
        m_failedStep = QStringLiteral("identity");
        const QString note = GetText("lang_Why_IdentityInUse").arg(holder);
        m_addInfo(GetText("lang_Info_IdentityInUse").arg(m_identity, holder));
        finish(QStringLiteral("identity in use"), {}, note);
        return;
    }
    startWrite();
}

void Bench::startWrite()
{
    m_phase = Phase::Numbering;
    m_slowRecords.start();
    takeRow([this] {
        const bool hasRow = m_row >= 0;
        bool rowHasPacket = false;
        if (hasRow) {
            const qsizetype devId = m_list->columns.indexOf(QStringLiteral("DevID"));
            rowHasPacket = devId >= 0 && !m_list->rows.at(m_row).cells.value(devId).trimmed().isEmpty();
        }
        const UnitRules::NumberPlan plan = UnitRules::planNumber(
            m_numbered, hasRow, rowHasPacket, hasRow && !rowPattern(*m_list, m_row).isEmpty());
        m_numbered = plan.writesPacket;
        if (!plan.takesNumber) {
            writeNow();
            return;
        }
        m_series = plan.rowSeries ? rowPattern(*m_list, m_row) : options.pattern;
        takeNumber([this] { writeNow(); });
    });
}

void Bench::takeRow(std::function<void()> then)
{
    if (!m_list) {
        then();
        return;
    }
    // Without an identity query, Identity only names a row's unit (on its
    // label): the rows are taken in their order.
    const bool named = !options.identityQuery.isEmpty();
    if (m_rowsOf != m_list || m_rowsNamed != named) {
        // Made once per list, not at every unit: a long list costs the same
        // at its last row as at its first.
        m_rows = listRows(*m_list);
        if (!named)
            for (ListRow &r : m_rows)
                r.identity.clear();
        m_rowsOf = m_list;
        m_rowsNamed = named;
    }
    const QList<ListRow> rows = m_rows;
    const auto still = current();
    const QString path = m_list->path;
    m_records->takeRow(path, rows, m_identity, this,
                       [this, still, path, then = std::move(then)](Records::TakeRow t, int line, const QString &why) {
                           switch (UnitRules::answerTo(still() && m_phase == Phase::Numbering,
                                                       t == Records::TakeRow::Ok)) {
                           case UnitRules::Answer::Use: break;
                           case UnitRules::Answer::GiveBack: m_records->giveBackRow(path, line); return;
                           case UnitRules::Answer::Drop: return;
                           }
                           switch (t) {
                           case Records::TakeRow::Ok: break;
                           case Records::TakeRow::NoneLeft:
                               m_addInfo(GetText("lang_Info_NoRowLeft"));
                               finish(QStringLiteral("no row left"));
                               return;
                           case Records::TakeRow::Unavailable:
                               databaseAway(why);
                               return;
                           case Records::TakeRow::Changed:
                           case Records::TakeRow::NotSaved:
                               block(GetText("lang_Info_ListNotKept").arg(path, why));
                               finish(QStringLiteral("list not kept"));
                               return;
                           }
                           for (int i = 0; i < m_list->rows.size() && m_row < 0; ++i)
                               if (m_list->rows.at(i).line == line)
                                   m_row = i;
                           m_rowBase = m_panel->settings();
                           then();
                       });
}

void Bench::takeNumber(std::function<void()> then)
{
    if (!isValidUnitPattern(m_series)) {
        m_addInfo(GetText("lang_Info_BadPattern") + m_series);
        finish(QStringLiteral("no number left"), {}, GetText("lang_Info_BadPattern") + m_series);
        return;
    }
    // A unit back for re-work keeps the number it was given.
    if (!UnitRules::looksForOwnNumber(!m_identity.isEmpty(), options.newNumber)) {
        takeNewNumber(std::move(then));
        return;
    }
    const auto still = current();
    m_records->numberOf(m_series, m_identity, this, [this, still, then = std::move(then)](qint64 own) {
        if (!still() || m_phase != Phase::Numbering)
            return;
        switch (UnitRules::reworkOf(own != Records::kUnknown, own >= 0)) {
        case UnitRules::Rework::Unknown:
            databaseAway(m_records->databaseDown());
            return;
        case UnitRules::Rework::NewNumber:
            takeNewNumber(then);
            return;
        case UnitRules::Rework::OwnNumber: break;
        }
        m_number = own;
        m_rework = true;
        m_addInfo(GetText("lang_Info_Rework").arg(m_identity).arg(own));
        useNumber(then);
    });
}

void Bench::takeNewNumber(std::function<void()> then)
{
    // The number is taken, and its successor saved, before anything is sent.
    const auto still = current();
    const QString series = m_series;
    m_records->takeNumber(series, options.lastNumber, this,
                          [this, still, series, then = std::move(then)](Records::Take t, qint64 n, const QString &why) {
                              switch (UnitRules::answerTo(still() && m_phase == Phase::Numbering,
                                                          t == Records::Take::Ok)) {
                              case UnitRules::Answer::Use: break;
                              case UnitRules::Answer::GiveBack: m_records->giveBack(series, n); return;
                              case UnitRules::Answer::Drop: return;
                              }
                              switch (t) {
                              case Records::Take::Ok: break;
                              case Records::Take::NotSaved:
                                  block(GetText("lang_Info_CounterNotSaved").arg(m_records->place(), why));
                                  finish(QStringLiteral("counter not saved"));
                                  return;
                              case Records::Take::Unavailable:
                                  databaseAway(why);
                                  return;
                              case Records::Take::NoneLeft:
                                  m_addInfo(GetText("lang_Info_NoNumberLeft"));
                                  finish(QStringLiteral("no number left"));
                                  return;
                              }
                              m_number = n;
                              emit nextNumberChanged(n + 1);
                              useNumber(then);
                          });
}

void Bench::useNumber(std::function<void()> then)
{
    if (!numberFitsPattern(m_series, m_number)) {
        m_addInfo(GetText("lang_Info_NumberTooWide") + QString::number(m_number) + QStringLiteral(" / ") + m_series);
        finish(QStringLiteral("no number left"));
        return;
    }
    if (m_numbered) {
        const QString id = unitId(options.pattern, m_number);
        m_panel->setDevId(m_panel->values().devIdHex ? StrToHexText(id) : id);
    }
    then();
}

bool Bench::applyListRow()
{
    UnitListFault fault;
    const DeviceSettings s = applyRow(
        m_panel->settings(), *m_list, m_row, [this](const QString &pattern) { return unitId(pattern, m_number); },
        &fault, &m_rowValues);
    if (!fault.problem.isEmpty()) {
        // Nothing of it was sent: the row and the number go back.
        m_addInfo(GetText("lang_Info_RowRefused") + describe(fault));
        finish(QStringLiteral("row refused"), {}, describe(fault));
        return false;
    }
    m_panel->applySettings(s);
    return true;
}

void Bench::writeNow()
{
    setWaiting(false);
    if (m_row >= 0 && !m_writeStarted && !applyListRow())
        return;
    unblock();
    if (!m_writeStarted) {
        m_written = m_panel->values();
        m_unitId = m_written.devId;
    }
    m_writeStarted = true;
    m_phase = Phase::Writing;
    m_protocol->StartWrite();
}

void Bench::read()
{
    if (m_held) {
        m_held = false;
        m_phase = Phase::Reading;
        m_protocol->StartRead();
        return;
    }
    begin(QStringLiteral("read"), false);
    prepare([this] {
        unblock();
        m_phase = Phase::Reading;
        m_protocol->StartRead();
    });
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
    if (m_phase == Phase::Idle || m_phase == Phase::Concluding)
        return;
    m_protocol->AbandonSequences();
    m_failedStep = m_lastStep;
    finish(QStringLiteral("interrupted"));
}

void Bench::abandonHeld(const QString &result)
{
    if (!m_held)
        return;
    m_held = false;
    finish(result);
}

bool Bench::holdUnanswered(SequenceEnd how)
{
    const bool onFirstStep = m_lastStep == QLatin1String("write step 1") || m_lastStep == QLatin1String("read step 1");
    if (!UnitRules::holdsForSpeed(how == SequenceEnd::TimedOut, m_holdUnanswered, m_fromPowerUp, m_searched, onFirstStep))
        return false;
    m_phase = Phase::Idle;
    m_held = true;
    m_searched = true;
    m_failedStep = m_lastStep;
    emit unanswered();
    return true;
}

void Bench::onBanner()
{
    // A banner in the middle of an action: the unit restarted and holds
    // none of what this action did. That is never a success.
    if (m_phase != Phase::Idle && m_phase != Phase::Concluding) {
        m_protocol->AbandonSequences();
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
    if (!m_held)
        m_clock.start();
    // The last attempt is still being put on record: this unit is taken
    // as soon as it is.
    if (m_phase == Phase::Concluding) {
        m_powerUpPending = true;
        return;
    }
    takeUnit(m_homeLine.isEmpty() ? m_protocol->PcLine() : m_homeLine);
}

void Bench::arm(const ArmOptions &a)
{
    options.powerUp = a.powerUp;
    m_homeLine = a.homeLine;
    m_holdUnanswered = a.holdUnanswered;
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
    if (holdUnanswered(how))
        return;
    // How far its write went: a number whose command went out is used,
    // whatever comes next (UnitRules).
    m_stepsSent = qMax(m_stepsSent, m_protocol->WriteStepsSent());
    const QString result = resultName(how);
    m_failedStep = UnitRules::failedStep(result, true, m_protocol->RefusedSteps(), m_lastStep);
    if (!UnitRules::readsBack(result, options.verify, m_numbered)) {
        finish(result);
        return;
    }
    // The read-back starts once the parser is done with the last reply.
    m_phase = Phase::Verifying;
    m_back = readBackPanel();
    m_addInfo(GetText("lang_Info_Verifying"));
    const auto still = current();
    QTimer::singleShot(0, this, [this, still] {
        if (still() && m_phase == Phase::Verifying)
            m_protocol->StartReadInto(&m_back);
    });
}

void Bench::onReadEnded(SequenceEnd how)
{
    if (m_phase == Phase::Reading && holdUnanswered(how))
        return;
    if (m_phase == Phase::Reading) {
        m_unitId = m_panel->values().devId;
        // Settings the device did not report keep what the panel held: say which.
        const QStringList missing = how == SequenceEnd::Done ? m_protocol->ReadMissing() : QStringList();
        const QString result = UnitRules::readResult(resultName(how), !missing.isEmpty());
        if (result == QLatin1String("incomplete")) {
            m_addInfo(GetText("lang_Info_ReadIncomplete") + missing.join(QStringLiteral(", ")));
            finish(result, {}, missing.join(QStringLiteral(", ")));
            return;
        }
        m_failedStep = UnitRules::failedStep(result, false, {}, m_lastStep);
        finish(result);
        return;
    }
    if (m_phase != Phase::Verifying)
        return;
    m_failedStep = QStringLiteral("verify");
    if (how != SequenceEnd::Done) {
        m_addInfo(GetText("lang_Info_NotVerified"));
        finish(UnitRules::verifyResult(resultName(how), false));
        return;
    }
    const QList<Difference> diffs = compareWithDevice(m_written, m_back);
    for (const Difference &d : diffs)
        m_addInfo(GetText("lang_Info_Differs") + d.field + QStringLiteral(": ") + GetText("lang_Info_Written")
                  + QLatin1Char(' ') + d.written + QStringLiteral(", ") + GetText("lang_Info_ReadBack") + QLatin1Char(' ')
                  + d.readBack);
    const QString result = UnitRules::verifyResult(resultName(how), !diffs.isEmpty());
    if (!diffs.isEmpty()) {
        m_addInfo(GetText("lang_Info_NotVerified"));
        finish(result, diffs);
        return;
    }
    m_failedStep.clear();
    m_addInfo(GetText("lang_Info_Verified"));
    if (m_numbered)
        m_addInfo(GetText("lang_Info_NextUnit") + nextUnitId());
    finish(result);
}

// The attempt has its result: what it took is settled as UnitRules say (a
// number whose command went out is used; one that never left the PC goes
// back when no later number was taken; a row none of whose values went out
// goes back), and it is put on record, all on the records' threads. The result is
// told once it is on record (or said to be held).
void Bench::finish(const QString &result, const QList<Difference> &differences, const QString &note)
{
    setWaiting(false);
    m_phase = Phase::Concluding;
    ++m_attempt;   // late answers of the records are for an attempt that ended
    m_held = false;
    const bool reached = !m_lastStep.isEmpty();
    // A unit taken on power-up leaves the PC port on the line it started from,
    // for the next unit, which comes fresh from the factory.
    const bool fromPowerUp = m_fromPowerUp;
    if (m_fromPowerUp) {
        m_fromPowerUp = false;
        m_protocol->RestorePcLine(m_startLine);
    }
    // What becomes of its number and its row: UnitRules.
    UnitRules::AttemptFacts done;
    done.numbered = m_number >= 0;
    done.rework = m_rework;
    done.writeStarted = m_writeStarted;
    done.writeStepsSent = qMax(m_stepsSent, m_protocol->WriteStepsSent());
    done.hasRow = m_row >= 0;
    done.valuesSent = m_valuesSent;
    const UnitRules::Fate fate = UnitRules::decideFate(done);
    AttemptEnd a;
    a.when = QDateTime::currentDateTime();
    a.station = options.station;
    a.port = m_portName ? m_portName() : QString();
    a.action = m_action;
    a.result = result;
    a.reached = reached;
    a.unitAttempt = m_unitAttempt;
    a.fromPowerUp = fromPowerUp;
    a.number = m_number;
    a.series = m_series;
    a.numberFate = fate.number;
    a.hasRow = m_row >= 0;
    if (a.hasRow) {
        a.listPath = m_list->path;
        a.listRow = m_list->rows.at(m_row).line;
    }
    a.rework = m_rework;
    a.unitId = m_unitId;
    a.identity = m_identity;
    a.failedStep = m_failedStep;
    a.differences = differences;
    a.note = note;
    a.seconds = m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0;
    a.speedFound = m_speedFound;
    a.profilePath = options.profilePath;
    a.profileSha256 = options.profileSha256;
    a.writeStarted = m_writeStarted;
    a.written = m_written;
    const BenchRecord r = makeUnitRecord(a);
    RecordsClient::Conclusion c;
    c.giveBackNumber = fate.number == UnitRules::NumberFate::GivenBack;
    if (a.hasRow) {
        c.giveBackRow = fate.row == UnitRules::RowFate::GivenBack;
        c.listPath = m_list->path;
    }
    m_clock.invalidate();
    m_speedFound = 0;
    releaseIdentity();
    // The next unit starts from the values as they were, not from this row's.
    if (m_rowBase) {
        m_panel->applySettings(*m_rowBase);
        m_rowBase.reset();
    }
    c.record = r;
    // What its label needs of this attempt, which the next one clears.
    LabelFacts facts;
    facts.devIdHex = UnitRules::labelPacketFromHex(m_writeStarted, m_written.devIdHex, r.unitId == m_written.devId);
    facts.rowIdentity = m_row >= 0 ? m_list->rows.at(m_row).identity : QString();
    facts.columns = m_rowValues;
    const quint64 attempt = m_attempt;
    // A log that could not take a line holds nothing to record: it is said.
    if (result == QLatin1String("log not writable")) {
        concluded(r, true, QString(), attempt, facts);
        return;
    }
    m_records->conclude(c, this, [this, attempt, facts](const BenchRecord &rec, bool kept, const QString &why) {
        concluded(rec, kept, why, attempt, facts);
    });
}

void Bench::concluded(const BenchRecord &r, bool kept, const QString &why, quint64 attempt, const LabelFacts &facts)
{
    // A result the records do not take is held, and said, until they do.
    if (!kept) {
        block(why);
        m_addInfo(GetText("lang_Info_NotLogged") + benchLogLine(r));
    }
    // A button may have started the next action meanwhile: it is left alone.
    const bool latest = attempt == m_attempt && m_phase == Phase::Concluding;
    if (latest)
        m_phase = Phase::Idle;
    // Its label waits in the queue before the result is told: a fixture that
    // stops on it waits for the label.
    QString labelWhy;
    const bool due = UnitRules::labelPrinted(r.passed(), r.action, !options.labelCommand.isEmpty());
    const bool made = due && queueLabel(r, facts, &labelWhy);
    emit finished(r);
    // A label that could not be made fails now; one made is settled by the
    // printer (LabelQueue).
    if (UnitRules::labelFate(due, made, false) == UnitRules::LabelFate::NotMade)
        labelFailed(r, labelWhy);
    else if (made)
        nextLabel();
    if (latest && m_powerUpPending && m_phase == Phase::Idle) {
        m_powerUpPending = false;
        takeUnit(m_homeLine.isEmpty() ? m_protocol->PcLine() : m_homeLine);
    }
    if (latest)
        m_powerUpPending = false;
}

bool Bench::queueLabel(const BenchRecord &unit, const LabelFacts &facts, QString *why)
{
    LabelFields f;
    f.number = unit.number >= 0 ? QString::number(unit.number) : QString();
    // The packet as the unit holds it, whatever its field showed.
    f.packet = unit.unitId;
    if (facts.devIdHex) {
        try {
            f.packet = deviceText(HexTextToBytes(unit.unitId));
        } catch (const std::exception &) {
        }
    }
    f.identity = unit.identity.isEmpty() ? facts.rowIdentity : unit.identity;
    f.port = unit.port;
    f.station = options.station;
    f.columns = facts.columns;
    const QByteArray label = makeLabel(unit.when, f, options.labelTemplate, options.labelPdf, why);
    if (label.isEmpty())
        return false;
    m_labels.add(unit, label);
    return true;
}

void Bench::nextLabel()
{
    m_labels.printNext();
}

bool Bench::reprintOwed()
{
    return m_labels.reprintOwed();
}

// A label that did not print leaves its unit passed: the failure is an
// attempt of its own, on record, and said.
void Bench::labelFailed(const BenchRecord &unit, const QString &why)
{
    const BenchRecord r = makeLabelFailedRecord(unit, why);
    m_addInfo(GetText("lang_Info_LabelFailed").arg(unit.unitId, why));
    RecordsClient::Conclusion c;
    c.record = r;
    ++m_labelRecords;
    m_records->conclude(c, this, [this](const BenchRecord &rec, bool kept, const QString &recordWhy) {
        --m_labelRecords;
        if (!kept)
            block(recordWhy);
        emit finished(rec);
        if (!labelsPending())
            emit labelsDone();
    });
}
