#include "Fixture.h"
#include "Catalogue.h"
#include "Commands.h"
#include "ReplyDecoder.h"

void FixtureLine::addInfo(const QString &text)
{
    if (!trace)
        return;
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    trace(t.trimmed());
}

QList<int> FixtureLine::pcLine() const
{
    return {int(baud), parity, dataBits, stopBits};
}

void FixtureLine::setPcLine(const QList<int> &line)
{
    if (line.size() != 4)
        return;
    baud = line.at(0);
    parity = line.at(1);
    dataBits = line.at(2);
    stopBits = line.at(3);
}

// Steps 13 and 14 put the PC port on the line the device is being moved to.
void FixtureLine::copyDeviceLinesToPc(bool withBaud)
{
    if (!device)
        return;
    const DeviceSettings &s = device->s;
    if (withBaud && s.baudIndex >= 0 && s.baudIndex < 11)
        baud = QByteArray(kBaudRates[s.baudIndex]).toInt();
    if (s.parityIndex >= 0 && s.parityIndex <= 2)
        parity = s.parityIndex;
    if (s.byteIndex == 0 || s.byteIndex == 1)
        dataBits = s.byteIndex == 0 ? 7 : 8;
    if (s.stopIndex == 0 || s.stopIndex == 1)
        stopBits = s.stopIndex == 0 ? 1 : 2;
}

QString FixtureJob::actionName() const
{
    switch (action) {
    case Read: return QStringLiteral("read");
    case Write: return QStringLiteral("write");
    case Defaults: return QStringLiteral("defaults");
    }
    return QString();
}

static PowerUpAction powerUpFor(FixtureJob::Action a)
{
    switch (a) {
    case FixtureJob::Read: return PowerUpAction::Read;
    case FixtureJob::Write: return PowerUpAction::WriteAll;
    case FixtureJob::Defaults: return PowerUpAction::Defaults;
    }
    return PowerUpAction::Nothing;
}

Fixture::Fixture(const QString &port, const FixtureLine &line, const QHash<QString, QString> &portMap,
                 const FixtureJob &job, RecordsClient *records, QObject *parent)
    : QObject(parent), m_port(port), m_job(job), m_line(line), m_panel(job.settings), m_comm(&m_line),
      m_protocol(&m_comm, &m_panel, &m_line, [this](const QString &t) { m_line.addInfo(t); }),
      m_records(records),
      m_bench(&m_protocol, &m_panel, [this](const QString &t) { m_line.addInfo(t); },
              [this] {
                  const QString device = m_comm.link().portName();
                  return device.isEmpty() || device == m_port ? m_port : m_port + QStringLiteral(" (") + device + QLatin1Char(')');
              },
              records)
{
    m_line.port = port;
    m_line.device = &m_panel;
    m_comm.setPortMap(portMap);
    m_bench.options = job.bench;
    m_bench.options.verify = job.verify;
    // Every unit starts from the fixture's own line and returns to it.
    m_stationBaud = m_line.baud;
    m_arm.powerUp = powerUpFor(job.action);
    m_arm.homeLine = m_line.pcLine();
    m_arm.holdUnanswered = job.waitBanner && job.findSpeed;
    if (job.waitBanner)
        m_bench.arm(m_arm);
    else
        m_bench.disarm();

    m_bannerWait.setSingleShot(true);
    connect(&m_bannerWait, &QTimer::timeout, this, [this] {
        m_line.addInfo(QStringLiteral("no power-up banner within %1 s").arg(m_job.timeoutSeconds));
        m_bench.attemptFailed(m_job.actionName(), QStringLiteral("no banner"));
    });
    m_stopWait.setSingleShot(true);
    connect(&m_stopWait, &QTimer::timeout, this, &Fixture::interrupt);
    m_garbageQuiet.setSingleShot(true);
    m_garbageQuiet.setInterval(Bench::kSettleMs);
    connect(&m_garbageQuiet, &QTimer::timeout, this, [this] {
        if (m_state == State::Waiting && !m_bench.busy() && !m_stopping)
            startFindingSpeed();
    });

    connect(&m_bench, &Bench::poweredUp, this, [this] {
        if (!m_job.waitBanner || m_stopping)
            return;
        m_bannerWait.stop();
        m_garbageQuiet.stop();
        // A banner heard whole while trying a speed: the unit is on it.
        const bool searching = m_state == State::FindingSpeed;
        m_protocol.DropProbe();
        if (searching && m_line.baud != m_stationBaud)
            noteSpeedFound();
        if (searching)
            setState(State::Waiting);
    });
    connect(&m_bench, &Bench::unanswered, this, [this] {
        // The attempt is held: the unit is looked for on the other speeds.
        QTimer::singleShot(0, this, &Fixture::startFindingSpeed);
    });
    connect(&m_protocol, &Protocol::stepSent, this, [this](bool writing, int step) {
        if (m_bench.verifying())
            setState(State::Verifying);
        else
            setState(writing ? State::Writing : State::Reading, step);
    });
    connect(&m_bench, &Bench::finished, this, &Fixture::onFinished);
    // A unit in hand that waits for the database says so; its attempt goes
    // on, or ends unwritten, by itself.
    connect(&m_bench, &Bench::waitingForRecordsChanged, this, [this](bool waiting) {
        if (!waiting || m_state == State::Done)
            return;
        setState(State::WaitingForRecords);
        emit waitingForRecords();
    });
    // Waiting for the database to come back: asked again now and then (one
    // question at a time for every fixture), and on again once it answers.
    m_recordsPoll.setInterval(2000);
    connect(&m_recordsPoll, &QTimer::timeout, this, [this] {
        if (m_state != State::WaitingForRecords || m_bench.busy())
            return;
        if (!m_records->databaseDown().isEmpty()) {
            m_records->probe(m_bench.options.pattern);
            return;
        }
        databaseBack();
    });
    connect(m_records, &RecordsClient::databaseStateChanged, this, [this](const QString &why) {
        if (why.isEmpty() && m_recordsPoll.isActive() && m_state == State::WaitingForRecords && !m_bench.busy())
            databaseBack();
    });
    connect(&m_bench, &Bench::benchBlocked, this, [this](const QString &why) {
        if (!why.isEmpty())
            m_blocked = why;
    });
    connect(&m_protocol, &Protocol::framed, this, &Fixture::onBurst);
    connect(&m_comm, &Comm::portLost, this, [this] {
        if (m_state == State::Done)
            return;
        emit portLost();
        if (!m_bench.busy())
            setState(State::Closed);
    });
    connect(&m_comm, &Comm::portBack, this, [this] {
        if (m_state == State::Done)
            return;
        emit portBack();
        if (m_state != State::Closed)
            return;
        setState(State::Waiting);
        emit ready();
    });
}

void Fixture::databaseBack()
{
    m_recordsPoll.stop();
    m_line.addInfo(GetText("lang_Info_DatabaseBack"));
    m_bench.arm(m_arm);
    setState(m_comm.PortIsOpen() ? State::Waiting : State::Closed);
    emit ready();
}

void Fixture::setState(State s, int step)
{
    if (m_state == State::Done || (m_state == s && m_step == step))
        return;
    m_state = s;
    m_step = step;
    emit stateChanged();
}

void Fixture::start()
{
    m_comm.setReopen(m_job.loop);
    m_comm.OpenComm();
    if (!m_comm.PortIsOpen()) {
        if (m_job.loop) {
            // An adapter not plugged in yet: the fixture waits for it.
            m_line.addInfo(GetText("lang_Info_PortWaiting"));
            m_comm.KeepTrying();
            setState(State::Closed);
            emit portWaiting();
            return;
        }
        m_bench.attemptFailed(m_job.actionName(), QStringLiteral("port cannot be opened"));
        return;
    }
    if (m_job.waitBanner) {
        m_line.addInfo(QStringLiteral("waiting for the device's power-up banner"));
        setState(State::Waiting);
        if (!m_job.loop)
            m_bannerWait.start(m_job.timeoutSeconds * 1000);
        emit ready();
        return;
    }
    act();
}

void Fixture::act()
{
    switch (m_job.action) {
    case FixtureJob::Read: m_bench.read(); break;
    case FixtureJob::Write: m_bench.write(false); break;
    case FixtureJob::Defaults: m_bench.write(true); break;
    }
}

bool Fixture::busy() const
{
    return m_bench.busy() || m_state == State::FindingSpeed || m_garbageQuiet.isActive();
}

void Fixture::stop()
{
    if (m_state == State::Done)
        return;
    m_stopping = true;
    m_bench.disarm();
    m_bannerWait.stop();
    if (busy())
        m_stopWait.start(m_job.timeoutSeconds * 1000);
    else
        end();
}

void Fixture::interrupt()
{
    if (m_state == State::Done)
        return;
    m_stopping = true;
    m_bench.disarm();
    if (m_bench.busy()) {
        m_bench.interrupt();
    } else if (m_state == State::FindingSpeed) {
        m_protocol.DropProbe();
        m_protocol.RestorePcLine(m_stationLine);
        if (m_bench.held())
            m_bench.interrupt();
        else
            m_bench.attemptFailed(m_job.actionName(), QStringLiteral("interrupted"), true);
    } else if (!m_job.loop && !m_last.record.when.isValid()) {
        // One unit asked for and none finished: that attempt is on record.
        m_bench.attemptFailed(m_job.actionName(), QStringLiteral("interrupted"));
    }
    end();
}

void Fixture::onFinished(const BenchRecord &r)
{
    UnitResult u;
    u.record = r;
    // A label comes after its unit, maybe while the next one is written: it
    // is told, and changes nothing of the fixture or its counts.
    if (r.action == QLatin1String("label")) {
        emit unitDone(u);
        return;
    }
    m_tally.take(r);
    m_last = u;
    if (r.result == QLatin1String("no number left") && m_blocked.isEmpty())
        m_blocked = GetText("lang_Info_NoNumberLeft");
    if (r.result == QLatin1String("no row left") && m_blocked.isEmpty())
        m_blocked = GetText("lang_Info_NoRowLeft");
    // No unit is numbered while the database is away: the fixture waits for
    // it, then for its next unit, by itself.
    if (r.result == QLatin1String("database unreachable") && m_job.loop && !m_stopping) {
        m_bench.disarm();
        setState(State::WaitingForRecords);
        m_recordsPoll.start();
        emit unitDone(u);
        emit waitingForRecords();
        return;
    }
    // Waiting for power-ups, a unit that restarted is taken again on the
    // banner that told it.
    const bool takenAgain = r.result == QLatin1String("restarted") && m_job.waitBanner && !m_stopping
                            && m_blocked.isEmpty();
    // The fixture is on to its next unit (or done) when the result is told:
    // whoever shows the result holds it until a unit starts again.
    const bool ending = !takenAgain && (!m_job.loop || m_stopping || !m_blocked.isEmpty());
    if (!ending)
        setState(takenAgain || m_comm.PortIsOpen() ? State::Waiting : State::Closed);
    emit unitDone(u);
    if (ending)
        end();
}

void Fixture::onBurst(const Frame &frame)
{
    if (!m_job.waitBanner || !m_job.findSpeed || m_stopping || m_state != State::Waiting || m_bench.busy())
        return;
    if (m_garbageQuiet.isActive() || (!frame.bannerSeen && frame.noise))
        m_garbageQuiet.start();
}

void Fixture::noteSpeedFound()
{
    m_bench.setSpeedFound(m_line.baud);
    m_line.addInfo(GetText("lang_Info_SpeedFound") + QString::number(m_line.baud));
}

void Fixture::speedAnswered()
{
    noteSpeedFound();
    // The unit is taken at its speed; the port returns to the station's line after it.
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::FindingSpeed)
            return;
        setState(State::Waiting);
        m_bench.arm(m_arm);
        m_bench.takeUnit(m_stationLine);
        if (m_stopping)
            m_bench.disarm();
    });
}

void Fixture::startFindingSpeed()
{
    if (m_state == State::Done || !m_comm.PortIsOpen())
        return;
    m_stationLine = m_line.pcLine();
    m_speeds.clear();
    // The usual speeds first: the unit has its configuration window only.
    for (qint32 r : {9600, 115200, 57600, 38400, 19200, 4800, 2400, 14400, 1200, 600, 300})
        if (r != m_line.baud)
            m_speeds << r;
    setState(State::FindingSpeed);
    m_line.addInfo(GetText("lang_Info_FindingSpeed"));
    tryNextSpeed();
}

void Fixture::tryNextSpeed()
{
    if (m_state != State::FindingSpeed)
        return;
    if (m_speeds.isEmpty() || m_stopping) {
        m_protocol.RestorePcLine(m_stationLine);
        m_line.addInfo(GetText("lang_Info_SpeedNotFound"));
        setState(State::Waiting);
        if (m_bench.held())
            m_bench.abandonHeld(QStringLiteral("speed not found"));
        else
            m_bench.attemptFailed(m_job.actionName(), QStringLiteral("speed not found"), true);
        return;
    }
    const qint32 rate = m_speeds.takeFirst();
    m_line.baud = rate;
    m_comm.OpenQuietly();
    // Long enough for the echo and the reply at this speed to arrive whole.
    const int bytesTime = int(80LL * 10 * 1000 / rate);
    // A line end first ends whatever the unit made of the tries before.
    m_protocol.DropProbe();
    m_protocol.SendProbe(
        QByteArray("\r\n") + readQuery(1), 200 + readIntervalForBaud(rate) + bytesTime,
        [](const QList<QByteArray> &lines) { return speedReported(lines).has_value(); },
        [this](bool answered, const QList<QByteArray> &) {
            if (m_state != State::FindingSpeed)
                return;
            if (answered)
                speedAnswered();
            else
                tryNextSpeed();
        });
}

void Fixture::end()
{
    if (m_state == State::Done)
        return;
    // An attempt still being put on record ends first: its result comes by
    // onFinished, which ends the fixture then.
    if (m_bench.busy() && !m_bench.held()) {
        m_bench.disarm();
        return;
    }
    // The labels of the units done are printed first.
    if (m_bench.labelsPending()) {
        connect(&m_bench, &Bench::labelsDone, this, &Fixture::end, Qt::UniqueConnection);
        m_bench.disarm();
        return;
    }
    m_bannerWait.stop();
    m_stopWait.stop();
    m_garbageQuiet.stop();
    m_protocol.DropProbe();
    m_recordsPoll.stop();
    m_bench.disarm();
    m_comm.setReopen(false);
    m_comm.CloseComm();
    setState(State::Done);
    emit done();
}
