#include "Bench.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "DeviceSettings.h"
#include "HexCodec.h"
#include "Numbering.h"
#include "SecretMask.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

// The write step whose command carries the registration packet.
static constexpr int kDevIdStep = 4;

QList<ListRow> listRows(const UnitList &list)
{
    // Hashed once, when the list was read.
    return list.recorded.size() == list.rows.size() ? list.recorded : recordedRows(list);
}

QString identityIn(const QString &reply, const QString &pattern)
{
    static const QRegularExpression run(QStringLiteral("[A-Za-z0-9]{6,}"));
    const QRegularExpression re = pattern.isEmpty() ? run : QRegularExpression(pattern);
    const QRegularExpressionMatch m = re.match(reply);
    if (!m.hasMatch())
        return QString();
    return (re.captureCount() > 0 ? m.captured(1) : m.captured(0)).trimmed();
}

bool checkIdentityPattern(const QString &pattern, QString *why)
{
    const QRegularExpression re(pattern);
    if (re.isValid())
        return true;
    if (why)
        *why = re.errorString();
    return false;
}

Bench::Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
             std::function<QString()> portName, Records *records, QObject *parent)
    : QObject(parent), m_protocol(protocol), m_panel(panel), m_addInfo(std::move(addInfo)),
      m_portName(std::move(portName)), m_records(records)
{
    connect(protocol, &Protocol::bannerInBurst, this, &Bench::onBanner);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &Bench::onPoweredUp);
    connect(protocol, &Protocol::writeEnded, this, &Bench::onWriteEnded);
    connect(protocol, &Protocol::readEnded, this, &Bench::onReadEnded);
    connect(protocol, &Protocol::queryEnded, this, &Bench::onQueryEnded);
    connect(protocol, &Protocol::stepSent, this, [this](bool writing, int step) {
        m_lastStep = (writing ? QStringLiteral("write step ") : QStringLiteral("read step ")) + QString::number(step);
        m_valuesSent = m_valuesSent || writing;
    });
    connect(&m_labels, &LabelPrinter::finished, this, [this](bool ok, const QString &why) {
        const LabelJob job = m_labelQueue.takeFirst();
        if (!ok)
            labelFailed(job.unit, why);
        nextLabel();
    });
}

QString Bench::nextUnitId() const
{
    if (!options.numbering || !m_records)
        return QString();
    const qint64 n = m_records->nextNumber(options.pattern);
    return n < 0 ? QString() : unitId(options.pattern, n);
}

// The records must be able to keep this attempt before a unit is touched:
// first the results they could not take before, then room for this one.
bool Bench::recordsReady()
{
    m_records->setLogFile(options.log ? options.logPath : QString());
    const bool held = !m_records->unrecorded().isEmpty();
    QString why;
    if (m_records->canRecord(&why)) {
        if (held)
            m_addInfo(GetText("lang_Info_LogCaughtUp"));
        return true;
    }
    block(why);
    finish(QStringLiteral("log not writable"));
    return false;
}

void Bench::recheck()
{
    if (m_blocked.isEmpty())
        return;
    m_records->setLogFile(options.log ? options.logPath : QString());
    QString why;
    if (!m_records->canRecord(&why))
        return;
    if (options.numbering && !m_records->canNumber(options.pattern, &why))
        return;
    unblock();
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
    m_action = action;
    m_numbered = numbered;
    m_number = -1;
    m_numberFate.clear();
    m_rework = false;
    m_unitId.clear();
    m_identity.clear();
    m_failedStep.clear();
    m_lastStep.clear();
    m_valuesSent = false;
    m_held = false;
    m_searched = false;
    m_unitAttempt = false;
    m_series.clear();
    m_row = -1;
    m_rowBase.reset();
    m_rowValues.clear();
    // The clock of a unit taken on power-up runs from its power-up.
    if (!m_fromPowerUp || !m_clock.isValid())
        m_clock.start();
}

bool Bench::takeNumber()
{
    // The numbering's series when it writes the packet; else the row's own pattern.
    m_series = m_numbered || m_row < 0 ? options.pattern : rowPattern(*options.list, m_row);
    if (!isValidUnitPattern(m_series)) {
        m_addInfo(GetText("lang_Info_BadPattern") + m_series);
        // Nothing was sent: the row taken for the unit goes back.
        if (m_row >= 0)
            m_records->giveBackRow(options.list->path, options.list->rows.at(m_row).line);
        m_fromPowerUp = false;
        m_phase = Phase::Idle;
        return false;
    }
    // A unit back for re-work keeps the number it was given.
    if (!m_identity.isEmpty() && !options.newNumber) {
        const qint64 own = m_records->numberOf(m_series, m_identity);
        if (own >= 0) {
            m_number = own;
            m_rework = true;
            m_addInfo(GetText("lang_Info_Rework").arg(m_identity).arg(own));
        }
    }
    if (!m_rework) {
        // The number is taken, and its successor saved, before anything is sent.
        qint64 n = -1;
        QString why;
        switch (m_records->takeNumber(m_series, options.lastNumber, &n, &why)) {
        case Records::Take::Ok: break;
        case Records::Take::NotSaved:
            block(GetText("lang_Info_CounterNotSaved").arg(m_records->place(), why));
            finish(QStringLiteral("counter not saved"));
            return false;
        case Records::Take::Unavailable:
            databaseAway(why);
            return false;
        case Records::Take::NoneLeft:
            m_addInfo(GetText("lang_Info_NoNumberLeft"));
            finish(QStringLiteral("no number left"));
            return false;
        }
        m_number = n;
        emit nextNumberChanged(n + 1);
    }
    if (!numberFitsPattern(m_series, m_number)) {
        giveNumberBack();
        m_addInfo(GetText("lang_Info_NumberTooWide") + QString::number(m_number) + QStringLiteral(" / ") + m_series);
        finish(QStringLiteral("no number left"));
        return false;
    }
    if (m_numbered) {
        const QString id = unitId(options.pattern, m_number);
        m_panel->setDevId(m_panel->values().devIdHex ? StrToHexText(id) : id);
    }
    return true;
}

void Bench::write(bool defaults)
{
    // A held attempt goes on at its unit's speed, with the number it took.
    if (m_held) {
        m_held = false;
        m_phase = Phase::Writing;
        m_protocol->StartWrite();
        return;
    }
    begin(defaults ? QStringLiteral("defaults") : QStringLiteral("write"), options.numbering && !defaults);
    if (!recordsReady())
        return;
    // Who the unit is, before anything of the write goes to it.
    if (!options.identityQuery.isEmpty() && m_protocol->PortOpen()) {
        m_phase = Phase::Identifying;
        m_lastStep = QStringLiteral("identity");
        m_protocol->SendQuery(deviceBytes(options.identityQuery));
        return;
    }
    startWrite();
}

void Bench::onQueryEnded(bool answered, const QString &reply)
{
    if (m_phase != Phase::Identifying)
        return;
    m_phase = Phase::Idle;
    m_identity = answered ? identityIn(reply, options.identityPattern) : QString();
    if (m_identity.isEmpty()) {
        m_failedStep = QStringLiteral("identity");
        m_addInfo(GetText("lang_Info_NoIdentity"));
        finish(QStringLiteral("no identity"));
        return;
    }
    m_addInfo(GetText("lang_Info_Identity") + m_identity);
    startWrite();
}

void Bench::giveNumberBack()
{
    if (m_number < 0 || !m_numberFate.isEmpty())
        return;
    m_numberFate = m_rework ? QStringLiteral("unused")
                   : m_records->giveBack(m_series, m_number) ? QStringLiteral("returned")
                                                              : QStringLiteral("unused");
}

bool Bench::takeRow()
{
    const UnitList &list = *options.list;
    // Without an identity query, Identity only names a row's unit (on its
    // label): the rows are taken in their order.
    QList<ListRow> rows = listRows(list);
    if (options.identityQuery.isEmpty())
        for (ListRow &r : rows)
            r.identity.clear();
    int line = 0;
    QString why;
    switch (m_records->takeRow(list.path, rows, m_identity, &line, &why)) {
    case Records::TakeRow::Ok: break;
    case Records::TakeRow::NoneLeft:
        m_addInfo(GetText("lang_Info_NoRowLeft"));
        finish(QStringLiteral("no row left"));
        return false;
    case Records::TakeRow::Unavailable:
        databaseAway(why);
        return false;
    case Records::TakeRow::Changed:
    case Records::TakeRow::NotSaved:
        block(GetText("lang_Info_ListNotKept").arg(list.path, why));
        finish(QStringLiteral("list not kept"));
        return false;
    }
    for (int i = 0; i < list.rows.size() && m_row < 0; ++i)
        if (list.rows.at(i).line == line)
            m_row = i;
    m_rowBase = m_panel->settings();
    return true;
}

bool Bench::applyListRow()
{
    UnitListFault fault;
    const DeviceSettings s = applyRow(
        m_panel->settings(), *options.list, m_row, [this](const QString &pattern) { return unitId(pattern, m_number); },
        &fault, &m_rowValues);
    if (!fault.problem.isEmpty()) {
        // Nothing of it was sent: the row and the number go back.
        giveNumberBack();
        m_addInfo(GetText("lang_Info_RowRefused") + describe(fault));
        finish(QStringLiteral("row refused"), {}, describe(fault));
        return false;
    }
    m_panel->applySettings(s);
    return true;
}

void Bench::startWrite()
{
    if (options.list && !takeRow())
        return;
    const bool rowNumber = m_row >= 0 && !rowPattern(*options.list, m_row).isEmpty();
    // A row with a registration packet of its own needs no number for it.
    if (m_row >= 0) {
        const qsizetype devId = options.list->columns.indexOf(QStringLiteral("DevID"));
        if (devId >= 0 && !options.list->rows.at(m_row).cells.value(devId).trimmed().isEmpty())
            m_numbered = false;
    }
    if ((m_numbered || rowNumber) && !takeNumber())
        return;
    if (m_row >= 0 && !applyListRow())
        return;
    unblock();
    m_written = m_panel->values();
    m_unitId = m_written.devId;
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
    if (!recordsReady())
        return;
    unblock();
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
// that never left the PC goes back when no later number was taken. A unit's
// own number (re-work) is never given back.
void Bench::settleNumber()
{
    if (m_number < 0 || !m_numberFate.isEmpty())
        return;
    if (m_protocol->WriteStepsSent() >= kDevIdStep)
        m_numberFate = QStringLiteral("used");
    else
        giveNumberBack();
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
    if (!m_held)
        m_clock.start();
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

// The values written, as a hash: the records say what a unit got without
// holding its APN password.
static QString valuesHash(const PanelValues &v)
{
    const QByteArray text = QStringList{v.apnText, v.heartbeatTime, v.waitTime, v.waitLen, v.restartTime, v.heartbeat,
                                        QString::number(v.heartbeatHex), v.devId, QString::number(v.devIdHex),
                                        QString::number(v.regMode0), QString::number(v.workModeIndex), v.cipMux,
                                        v.cipMode, v.comBaudText, QString::number(v.comParityIndex),
                                        QString::number(v.comByteIndex), QString::number(v.comStopIndex)}
                                .join(QLatin1Char('\n'))
                                .toUtf8();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(text);
    for (const LinkValues &l : v.links)
        h.addData(QStringList{QString::number(l.enabled), l.host, l.port, l.protocol}.join(QLatin1Char('\n')).toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

void Bench::finish(const QString &result, const QList<Difference> &differences, const QString &note)
{
    m_phase = Phase::Idle;
    m_held = false;
    BenchRecord r;
    r.id = newAttemptId();
    r.reached = !m_lastStep.isEmpty();
    r.unit = m_unitAttempt || (m_fromPowerUp && r.reached && result != QLatin1String("database unreachable"));
    // A unit taken on power-up leaves the PC port on the line it started from,
    // for the next unit, which comes fresh from the factory.
    if (m_fromPowerUp) {
        m_fromPowerUp = false;
        m_protocol->RestorePcLine(m_startLine);
    }
    r.when = QDateTime::currentDateTime();
    r.station = options.station;
    r.port = m_portName ? m_portName() : QString();
    r.action = m_action;
    r.result = result;
    r.number = m_number;
    r.numberFate = m_numberFate;
    r.series = m_number >= 0 ? m_series : QString();
    // The row: taken for good once a value of it went out; else it goes back.
    if (m_row >= 0) {
        r.listName = QFileInfo(options.list->path).fileName();
        r.listRow = options.list->rows.at(m_row).line;
        if (!m_valuesSent)
            m_records->giveBackRow(options.list->path, r.listRow);
    }
    r.rework = m_rework;
    r.unitId = m_unitId;
    r.identity = m_identity;
    r.failedStep = m_failedStep;
    r.differenceList = differences;
    QStringList d;
    for (const Difference &x : differences)
        d << x.field + QStringLiteral(": ") + x.written + QStringLiteral(" -> ") + x.readBack;
    r.differences = note.isEmpty() ? d.join(QStringLiteral("; ")) : note;
    r.seconds = m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0;
    r.speedFound = m_speedFound;
    r.profilePath = options.profilePath;
    r.profileSha256 = options.profileSha256;
    if (m_action != QLatin1String("read") && r.reached)
        r.valuesSha256 = valuesHash(m_written);
    // A result the records do not take is held, and said, until they do.
    if (result != QLatin1String("log not writable")) {
        QString why;
        if (!m_records->record(r, &why)) {
            block(why);
            m_addInfo(GetText("lang_Info_NotLogged") + benchLogLine(r));
        }
    }
    m_clock.invalidate();
    m_speedFound = 0;
    // The next unit starts from the values as they were, not from this row's.
    if (m_rowBase) {
        m_panel->applySettings(*m_rowBase);
        m_rowBase.reset();
    }
    // Its label waits in the queue before the result is told: a fixture that
    // stops on it waits for the label.
    QString labelWhy;
    const bool label = r.passed() && r.action != QLatin1String("read") && !options.labelCommand.isEmpty();
    const bool queued = label && queueLabel(r, m_rowValues, &labelWhy);
    emit finished(r);
    if (label && !queued)
        labelFailed(r, labelWhy);
    else if (queued)
        nextLabel();
}

bool Bench::queueLabel(const BenchRecord &unit, const QHash<QString, QString> &columns, QString *why)
{
    LabelFields f;
    f.number = unit.number >= 0 ? QString::number(unit.number) : QString();
    // The packet as the unit holds it, whatever its field showed.
    f.packet = unit.unitId;
    if (m_written.devIdHex && unit.unitId == m_written.devId) {
        try {
            f.packet = deviceText(HexTextToBytes(unit.unitId));
        } catch (const std::exception &) {
        }
    }
    f.identity = unit.identity.isEmpty() && m_row >= 0 ? options.list->rows.at(m_row).identity : unit.identity;
    f.port = unit.port;
    f.station = options.station;
    f.columns = columns;
    const QByteArray label = makeLabel(unit.when, f, options.labelTemplate, options.labelPdf, why);
    if (label.isEmpty())
        return false;
    m_labelQueue.append({unit, label});
    return true;
}

void Bench::nextLabel()
{
    if (m_labels.isBusy())
        return;
    if (m_labelQueue.isEmpty()) {
        emit labelsDone();
        return;
    }
    if (!m_labels.print(options.labelCommand, m_labelQueue.first().label, options.labelTimeoutSeconds)) {
        const LabelJob job = m_labelQueue.takeFirst();
        labelFailed(job.unit, GetText("lang_Why_NoLabelCommand"));
        nextLabel();
    }
}

// A label that did not print leaves its unit passed: the failure is an
// attempt of its own, on record, and said.
void Bench::labelFailed(const BenchRecord &unit, const QString &why)
{
    BenchRecord r = unit;
    r.id = newAttemptId();
    r.when = QDateTime::currentDateTime();
    r.action = QStringLiteral("label");
    r.result = QStringLiteral("label failed");
    r.differences = why;
    r.differenceList.clear();
    r.failedStep.clear();
    r.unit = false;
    r.reached = false;
    r.rework = false;
    r.numberFate.clear();
    m_addInfo(GetText("lang_Info_LabelFailed").arg(unit.unitId, why));
    QString recordWhy;
    if (!m_records->record(r, &recordWhy))
        block(recordWhy);
    emit finished(r);
}
