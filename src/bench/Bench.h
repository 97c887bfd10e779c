#pragma once
#include "BenchLog.h"
#include "Protocol.h"
#include "UnitCounter.h"
#include "ValuesPanel.h"
#include "Verify.h"

#include <QObject>
#include <QTimer>
#include <functional>

// What to do when a device announces itself with its start-up banner.
enum class PowerUpAction { Nothing = 0, Read = 1, WriteAll = 2, Defaults = 3 };

struct BenchOptions {
    PowerUpAction powerUp = PowerUpAction::Nothing;
    bool verify = false;                         // read back after a write every step accepted
    bool numbering = false;                      // each unit its own registration packet
    QString pattern = QStringLiteral("LOGIN:{n:4}");
    qint64 lastNumber = -1;                      // no number above it is taken; -1: no limit
    bool log = false;                            // append a line per action to logPath
    QString logPath;
};

// Configuring unit after unit: writes and reads as the buttons do, and on
// top of them, as the options say, acts on a device's power-up, gives each
// unit its number, checks a write by reading the device back, and keeps a
// bench log. Widget-free: the window and the command line share it.
class Bench : public QObject
{
    Q_OBJECT
public:
    // portName names the port in the bench log; the unit numbers come from
    // counter (shared with every bench on the same settings folder).
    Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
          std::function<QString()> portName, UnitCounter *counter, QObject *parent = nullptr);

    BenchOptions options;
    UnitCounter *counter() const { return m_counter; }
    static constexpr int kSettleMs = 150;

    // Write-all; with numbering (not for the factory values) the panel's
    // registration packet is the current unit's first. defaults names the
    // action "defaults" in the log.
    void write(bool defaults = false);
    void read();
    bool busy() const { return m_phase != Phase::Idle; }
    bool verifying() const { return m_phase == Phase::Verifying; }
    // Takes a powered-up unit as the power-up action says, and puts the PC
    // port back on startLine when it is done (a station that had to find the
    // unit's speed first starts from its own line all the same).
    void takeUnit(const QList<int> &startLine);
    // The registration packet of the next unit, or empty without numbering.
    QString nextUnitId() const;
    // Logs an attempt that ended before the bench could act (no banner, a
    // port that would not open), and tells it as finished.
    void attemptFailed(const QString &action, const QString &result);
    // Ends an action still running as "interrupted" (the program is stopping),
    // settling its number and logging it.
    void interrupt();

signals:
    // An action has ended (and was logged, when the log is on).
    void finished(const BenchRecord &record, const QList<Difference> &differences);
    void nextNumberChanged(qint64 next);
    // The counter could not be saved or the bench log could not be written:
    // nothing is written to a unit until that is mended.
    void benchBlocked(const QString &why);
    // A device powered up (once per power-up: the banners of a bouncing
    // contact within kSettleMs of each other count as one).
    void poweredUp();

private:
    enum class Phase { Idle, Writing, Verifying, Reading };
    void onBanner();
    void onPoweredUp();
    void onWriteEnded(SequenceEnd how);
    void onReadEnded(SequenceEnd how);
    // note stands in the log's differences column (the settings a read missed).
    void finish(const QString &result, const QList<Difference> &differences = {}, const QString &note = {});
    bool logReady();
    // Clears what the last attempt left (action name, number, packet).
    void begin(const QString &action, bool numbered);
    // Says why nothing is written to a unit now, and stops the bench.
    void block(const QString &why);
    void settleNumber();
    static QString resultName(SequenceEnd how);

    Protocol *m_protocol;
    PanelAccess *m_panel;
    std::function<void(const QString &)> m_addInfo;
    std::function<QString()> m_portName;
    UnitCounter *m_counter;
    Phase m_phase = Phase::Idle;
    QString m_action;
    QString m_unitId;
    bool m_numbered = false;
    qint64 m_number = -1;
    QString m_numberFate;
    PanelValues m_written;
    QTimer m_settle;             // quiet time after a banner before the unit counts as powered up
    QList<int> m_startLine;      // the PC line a power-up action started from
    bool m_fromPowerUp = false;
    QString m_failedStep;        // where the attempt failed, for the record
    QString m_lastStep;          // the last command of a sequence that went out
    ValuesPanel m_back;
};
