#pragma once
#include "Bench.h"
#include "Comm.h"
#include "Protocol.h"
#include "ResultText.h"
#include "ValuesPanel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A fixture's PC port line as set at the start, and what the sequences tell
// on the way (one line at a time, to trace).
class FixtureLine : public CommView, public PortSwitcher
{
public:
    QString comNameText() const override { return port; }
    QString baudRateText() const override { return QString::number(baud); }
    int parityIndex() const override { return parity; }
    int byteIndex() const override { return dataBits == 7 ? 0 : 1; }
    int stopIndex() const override { return stopBits == 2 ? 1 : 0; }
    void setComCaption(const QString &) override {}
    void setComPicture(bool) override {}
    void addInfo(const QString &text) override;
    void copyDeviceLinesToPc(bool withBaud) override;
    QList<int> pcLine() const override;
    void setPcLine(const QList<int> &line) override;

    QString port;
    qint32 baud = 115200;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int dataBits = 8, stopBits = 1;
    const ValuesPanel *device = nullptr;   // the settings being written
    std::function<void(const QString &)> trace;
};

struct FixtureJob {
    enum Action { Read, Write, Defaults } action = Read;
    DeviceSettings settings;    // what to write
    bool verify = false;
    bool waitBanner = false;    // act on the unit's power-up banner
    bool loop = false;          // unit after unit until stopped (with waitBanner)
    int timeoutSeconds = 60;    // for the banner (one unit), or for a unit to finish once stopped
    bool findSpeed = true;      // a unit on another speed is looked for with the speed query
    BenchOptions bench;         // numbering and log
    QString actionName() const;
};

// How one attempt ended.
struct UnitResult {
    BenchRecord record;
    bool passed() const { return record.passed(); }
};

// One port and the unit on it: opens the port, waits for a power-up (or
// acts at once), configures the unit through the bench, and, in a loop,
// waits for the next unit as soon as one is done, whatever other fixtures
// are doing. A port lost under it is reopened when it comes back.
class Fixture : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Waiting, FindingSpeed, Writing, Verifying, Reading, WaitingForRecords, Done };

    Fixture(const QString &port, const FixtureLine &line, const QHash<QString, QString> &portMap,
            const FixtureJob &job, RecordsClient *records, QObject *parent = nullptr);

    void start();
    // No further unit: ends at once when idle, else once the unit is done
    // or job.timeoutSeconds have passed.
    void stop();
    // Ends now; a unit not finished ends as "interrupted".
    void interrupt();

    State state() const { return m_state; }
    int step() const { return m_step; }   // the write step in flight (Writing)
    bool finished() const { return m_state == State::Done; }
    QString port() const { return m_port; }
    const UnitResult &last() const { return m_last; }
    // Units taken that passed and failed (see BenchRecord::unit), back for
    // re-work, and not written because of the station.
    const Tally &tally() const { return m_tally; }
    const Bench &bench() const { return m_bench; }
    // The labels this fixture's units are owed, to the printer again.
    bool reprintLabels() { return m_bench.reprintOwed(); }
    // The bench refused to go on (counter, log or numbers); why.
    QString blockedBy() const { return m_blocked; }
    const ValuesPanel &readBack() const { return m_panel; }
    FixtureLine &line() { return m_line; }

signals:
    void stateChanged();
    // An attempt has its result: every one, also a unit that restarted and
    // is taken again, and attempts that never reached a unit.
    void unitDone(const UnitResult &result);
    // The port did not open at the start (the fixture waits for it), was
    // lost, or is back.
    void portWaiting();
    void portLost();
    void portBack();
    // No unit is numbered: the database cannot be reached; the fixture waits
    // for it (and says ready() again once it is back).
    void waitingForRecords();
    // Armed: the port is open and the fixture waits for a power-up (at the
    // start, and again each time its port came back).
    void ready();
    void done();

private:
    void setState(State s, int step = 0);
    void act();
    void onFinished(const BenchRecord &r);
    void onBurst(const Frame &frame);
    // The unit was heard at the speed tried (its answer or its banner): said, and on its record.
    void noteSpeedFound();
    void speedAnswered();
    void startFindingSpeed();
    void tryNextSpeed();
    void end();
    bool busy() const;
    void databaseBack();

    QString m_port;
    FixtureJob m_job;
    FixtureLine m_line;
    ValuesPanel m_panel;
    Comm m_comm;
    Protocol m_protocol;
    RecordsClient *m_records;
    Bench m_bench;
    ArmOptions m_arm;           // how the bench waits for this fixture's units
    State m_state = State::Closed;
    int m_step = 0;
    QTimer m_bannerWait;        // one unit: no banner in time
    QTimer m_stopWait;          // stopping: the unit in progress gets this long
    QTimer m_garbageQuiet;      // bytes that are no banner: the rest of them first
    QTimer m_recordsPoll;       // waiting for the database to come back
    bool m_stopping = false;
    QString m_blocked;
    UnitResult m_last;
    Tally m_tally;
    // Finding the speed.
    QList<qint32> m_speeds;
    QList<int> m_stationLine;
    qint32 m_stationBaud = 0;
};
