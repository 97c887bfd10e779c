#include "StationLive.h"
#include "Catalogue.h"
#include "ResultText.h"

#include <QSysInfo>

StationLive::StationLive(Station *station, RecordsClient *records, QObject *parent)
    : QObject(parent), m_records(records)
{
    if (!records || !records->shared())
        return;
    m_station.host = QSysInfo::machineHostName();
    m_station.started = QDateTime::currentDateTime();
    m_station.running = true;
    records->setLiveStation(m_station);
    for (Fixture *f : station->fixtures()) {
        auto now = [this, f] { publish(f); };
        connect(f, &Fixture::stateChanged, this, now);
        connect(f, &Fixture::unitDone, this, now);
        connect(f, &Fixture::portWaiting, this, now);
        connect(f, &Fixture::portLost, this, now);
        connect(f, &Fixture::portBack, this, now);
        connect(f, &Fixture::waitingForRecords, this, now);
        connect(f, &Fixture::done, this, now);
    }
    connect(station, &Station::finished, this, &StationLive::stopped);
}

StationLive::~StationLive()
{
    if (!m_stopped && m_records && m_records->shared()) {
        for (LiveState s : std::as_const(m_sent)) {
            if (s.state == QLatin1String("stopped"))
                continue;
            s.state = QStringLiteral("stopped");
            s.step.clear();
            s.changed = QDateTime::currentDateTime();
            m_records->publishLive(s);
        }
    }
    stopped();
}

void StationLive::stopped()
{
    if (m_stopped || !m_records || !m_records->shared())
        return;
    m_stopped = true;
    m_station.running = false;
    m_records->setLiveStation(m_station);
}

void StationLive::publish(const Fixture *f)
{
    if (!m_records || m_stopped)
        return;
    LiveState s = stateOf(*f);
    // Said once: signals that change nothing of it are not news.
    LiveState before = m_sent.value(s.port);
    before.changed = s.changed;
    if (m_sent.contains(s.port) && before.state == s.state && before.step == s.step && before.result == s.result
        && before.reason == s.reason && before.number == s.number && before.unitId == s.unitId
        && before.identity == s.identity && before.listRow == s.listRow && before.listName == s.listName
        && before.attempt == s.attempt)
        return;
    m_sent.insert(s.port, s);
    m_records->publishLive(s);
}

LiveState StationLive::stateOf(const Fixture &f)
{
    LiveState s;
    s.port = f.port();
    s.changed = QDateTime::currentDateTime();
    const BenchRecord &last = f.last().record;
    auto lastUnit = [&s, &last] {
        if (!last.when.isValid())
            return;
        s.result = last.result;
        s.attempt = last.id;
        s.number = last.number;
        s.unitId = last.unitId;
        s.identity = last.identity;
        s.listName = last.listName;
        s.listRow = last.listRow;
    };
    auto busy = [&s, &f](const QString &step) {
        s.state = QStringLiteral("busy");
        s.step = step;
        s.number = f.bench().unitNumber();
    };
    switch (f.state()) {
    case Fixture::State::Closed:
        s.state = QStringLiteral("blocked");
        s.reason = GetText("lang_Station_Closed");
        break;
    case Fixture::State::Waiting:
        // The last unit's verdict stands until the next unit starts, as on its tile.
        if (!last.when.isValid()) {
            s.state = QStringLiteral("waiting");
            break;
        }
        lastUnit();
        s.state = last.passed() ? QStringLiteral("pass") : last.notWritten() ? QStringLiteral("not written")
                                                                             : QStringLiteral("fail");
        s.reason = reasonText(last);
        // The step it failed at, for a reader to word the reason in its own language.
        if (!last.passed())
            s.step = last.failedStep;
        break;
    case Fixture::State::FindingSpeed: busy(QStringLiteral("speed")); break;
    case Fixture::State::Writing: busy(QStringLiteral("write %1").arg(f.step())); break;
    case Fixture::State::Verifying: busy(QStringLiteral("verify")); break;
    case Fixture::State::Reading: busy(QStringLiteral("read")); break;
    case Fixture::State::WaitingForRecords:
        lastUnit();
        s.state = QStringLiteral("blocked");
        s.reason = GetText("lang_Station_WaitingDatabase");
        break;
    case Fixture::State::Done:
        lastUnit();
        s.state = f.blockedBy().isEmpty() ? QStringLiteral("stopped") : QStringLiteral("blocked");
        s.reason = f.blockedBy();
        break;
    }
    return s;
}
