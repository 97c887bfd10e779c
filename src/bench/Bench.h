#pragma once
#include "BenchRecord.h"
#include "Identity.h"
#include "Label.h"
#include "LabelQueue.h"
#include "Protocol.h"
#include "RecordsClient.h"
#include "UnitList.h"
#include "ValuesPanel.h"
#include "Verify.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSizeF>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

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
    // The unit's identity: a query sent before a write (empty: none) and
    // what of its reply is the identity (Identity.h: empty with AT+CGSN, an
    // IMEI; a capture group, when the pattern has one).
    QString identityQuery;
    QString identityPattern;
    bool newNumber = false;                      // a unit back for re-work gets a new number all the same
    QString station;                             // the station's name, in the records
    QString profilePath, profileSha256;          // what the values came from, in the records
    // Each unit its own values from a unit list (none: null): the next free
    // row, or the row of the unit's identity, laid over the values.
    std::shared_ptr<const UnitList> list;
    // A label for each unit that passes: the filled template, or a PDF label
    // of labelPdf's size (mm) when that is valid, on the standard input of
    // labelCommand (none: no labels).
    QString labelCommand;
    QByteArray labelTemplate;
    QSizeF labelPdf;
    int labelTimeoutSeconds = 60;
};

// How a fixture arms its bench for the units it waits for.
struct ArmOptions {
    PowerUpAction powerUp = PowerUpAction::Nothing;   // what a power-up starts
    // The PC line a unit taken on power-up starts from and returns to; empty:
    // the line as it stands at the power-up.
    QList<int> homeLine;
    // A unit taken on power-up that does not answer the first command may be
    // on another speed: its attempt is held (its number kept for it) and
    // unanswered() is emitted instead of a result, once per attempt.
    bool holdUnanswered = false;
};

// The rows of a list as the records know them (line, hash of the values, Identity).
QList<ListRow> listRows(const UnitList &list);

// Configuring unit after unit: writes and reads as the buttons do, and on
// top of them, as the options say, acts on a device's power-up, asks the
// unit its identity, gives each unit its number, checks a write by reading
// the device back, and records every attempt. Widget-free: the window and
// the command line share it.
//
// Nothing here waits: the records answer later (RecordsClient) and each
// step of an attempt goes on from their answer, so a slow disk or database
// holds up neither the window nor another fixture. An answer that comes
// after its attempt has ended is given back (a number, a row), never used.
class Bench : public QObject
{
    Q_OBJECT
public:
    // portName names the port in the records; the unit numbers and the
    // records are the records' (shared with every bench on the same settings
    // folder, or the same database).
    Bench(Protocol *protocol, PanelAccess *panel, std::function<void(const QString &)> addInfo,
          std::function<QString()> portName, RecordsClient *records, QObject *parent = nullptr);
    ~Bench() override;

    BenchOptions options;
    RecordsClient *records() const { return m_records; }
    void setRecords(RecordsClient *records) { m_records = records; }
    static constexpr int kSettleMs = 150;

    // Write-all; with numbering (not for the factory values) the panel's
    // registration packet is the current unit's first. defaults names the
    // action "defaults" in the log.
    void write(bool defaults = false);
    void read();
    bool busy() const { return m_phase != Phase::Idle; }
    bool verifying() const { return m_phase == Phase::Verifying; }
    // The attempt has its result and is being put on record.
    bool concluding() const { return m_phase == Phase::Concluding; }
    // A number or a row is being asked of the records for the unit in hand.
    bool waitingForRecords() const { return m_phase == Phase::Numbering; }
    // A unit is being configured: a sequence runs on an open port, or the
    // attempt is held while its unit's speed is looked for.
    bool unitInHand() const { return (busy() && m_protocol->PortOpen()) || m_held; }
    // Takes a powered-up unit as the power-up action says, and puts the PC
    // port back on startLine when it is done (a station that had to find the
    // unit's speed first starts from its own line all the same).
    void takeUnit(const QList<int> &startLine);
    // The registration packet of the next unit as the records last said,
    // or empty without numbering (or before they said).
    QString nextUnitId() const;
    // Logs an attempt that ended before the bench could act (no banner, a
    // port that would not open, a unit whose speed was not found), and tells
    // it as finished; unit: a unit was there (it counts in the yield).
    void attemptFailed(const QString &action, const QString &result, bool unit = false);
    // Ends an action still running, or one held while its unit's speed is
    // looked for, as "interrupted" (the program is stopping), settling its
    // number and logging it.
    void interrupt();

    // Takes units on their power-ups as these options say; disarmed, a
    // power-up starts nothing (an attempt in hand goes on).
    void arm(const ArmOptions &a);
    void disarm() { options.powerUp = PowerUpAction::Nothing; }
    bool held() const { return m_held; }
    // The held attempt ends with this result (its speed was not found).
    void abandonHeld(const QString &result);
    // The held attempt's unit answered at this speed.
    void setSpeedFound(qint32 baud) { m_speedFound = baud; }

    // Why nothing is written to a unit now (the counter or the log failed
    // at the last attempt); empty when all is well.
    QString blockedBy() const { return m_blocked; }
    // The unit in hand: its number (-1: none yet) and how long it has taken.
    qint64 unitNumber() const { return busy() ? m_number : -1; }
    qint64 unitMs() const { return busy() && m_clock.isValid() ? m_clock.elapsed() : 0; }
    // Stops the bench for a reason found outside it (a database that could
    // not be used at the start): said, and shown until a unit goes through.
    void reportStop(const QString &why) { block(why); }
    // Labels still being printed (a fixture that stops waits for them).
    bool labelsPending() const { return m_labels.isBusy() || m_labelRecords > 0; }
    // Labels that did not print, kept until they are printed again: a unit
    // that passed without its label is not packed.
    int labelsOwed() const { return m_labels.owed(); }
    // Prints every owed label again (the printer mended); false when none is owed.
    bool reprintOwed();
    // Looks again at what stopped the bench (the options changed, the disk
    // was mended): the stop is lifted when the records and numbers work.
    void recheck();

signals:
    // An action has ended (and was recorded, when it could be).
    void finished(const BenchRecord &record);
    void nextNumberChanged(qint64 next);
    // The counter could not be saved or the log could not be written:
    // nothing is written to a unit until that is mended; and mended (empty why).
    void benchBlocked(const QString &why);
    // The database cannot be reached: no unit is numbered until it can.
    void recordsUnavailable(const QString &why);
    // The unit in hand waits for the records (a number, a row) longer than
    // a moment; and its write starts, or its attempt ends.
    void waitingForRecordsChanged(bool waiting);
    // The held attempt's unit did not answer its first command.
    void unanswered();
    // A label failed and is owed, or owed labels went back to the printer.
    void labelsOwedChanged(int owed);
    // A device powered up (once per power-up: the banners of a bouncing
    // contact within kSettleMs of each other count as one).
    void poweredUp();
    // The last label waiting was printed (or failed: a "label failed" record
    // came by finished()).
    void labelsDone();

private:
    // Preparing: the records make room for the attempt. Numbering: a row
    // and a number are taken. Concluding: the result is being recorded.
    enum class Phase { Idle, Preparing, Identifying, Numbering, Writing, Verifying, Reading, Concluding };
    void onBanner();
    void onPoweredUp();
    void onWriteEnded(SequenceEnd how);
    void onReadEnded(SequenceEnd how);
    void onQueryEnded(bool answered, const QString &reply);
    // note stands in the log's differences column (the settings a read missed).
    void finish(const QString &result, const QList<Difference> &differences = {}, const QString &note = {});
    // What a unit's label takes from its attempt.
    struct LabelFacts {
        bool devIdHex = false;       // the packet was written from its HEX view
        QString rowIdentity;         // the Identity of its row of the list
        QHash<QString, QString> columns;   // each column's value in the unit
    };
    void concluded(const BenchRecord &r, bool kept, const QString &why, quint64 attempt, const LabelFacts &facts);
    // The records must be able to keep this attempt before a unit is
    // touched: then goes on with it, else the attempt ends.
    void prepare(std::function<void()> then);
    // Whether an answer of the records is for the attempt in hand.
    std::function<bool()> current();
    // Clears what the last attempt left (action name, number, packet).
    void begin(const QString &action, bool numbered);
    // After the identity: the row, the number, the row's values, the write.
    void startWrite();
    void takeRow(std::function<void()> then);
    void takeNumber(std::function<void()> then);
    void takeNewNumber(std::function<void()> then);
    // The number taken (or the unit's own) fits the pattern: on with it.
    void useNumber(std::function<void()> then);
    void writeNow();
    // Lays the row over the values the unit gets; false when a value it makes is refused.
    bool applyListRow();
    void nextLabel();
    void labelFailed(const BenchRecord &unit, const QString &why);
    // Fills the unit's label and queues it; false (why) when it cannot be made.
    bool queueLabel(const BenchRecord &unit, const LabelFacts &facts, QString *why);
    // Says why nothing is written to a unit now, and stops the bench.
    void block(const QString &why);
    void unblock();
    // Ends the attempt unwritten while the database cannot be reached; the
    // fixture waits for it and goes on by itself.
    void databaseAway(const QString &why);
    // Ends a write or read that timed out at its first step as held, when
    // its unit may be on another speed.
    bool holdUnanswered(SequenceEnd how);
    void setWaiting(bool on);
    // The identities of the units in hand at every fixture of this program.
    bool claimIdentity(QString *holder);
    void releaseIdentity();
    static QString resultName(SequenceEnd how);

    Protocol *m_protocol;
    PanelAccess *m_panel;
    std::function<void(const QString &)> m_addInfo;
    std::function<QString()> m_portName;
    RecordsClient *m_records;
    Phase m_phase = Phase::Idle;
    quint64 m_attempt = 0;       // which attempt the records' answers are for
    bool m_writeStarted = false; // this attempt's write went to the protocol
    bool m_powerUpPending = false;   // a power-up came while the last attempt was put on record
    QTimer m_slowRecords;        // the unit has waited a moment for the records
    bool m_waiting = false;
    bool m_identityClaimed = false;
    std::shared_ptr<const UnitList> m_list;   // the list as it stood when the attempt began
    std::shared_ptr<const UnitList> m_rowsOf; // the list m_rows are of
    bool m_rowsNamed = false;                 // m_rows hold the rows' Identity
    QList<ListRow> m_rows;
    QString m_action;
    QString m_unitId;
    QString m_identity;
    bool m_numbered = false;
    qint64 m_number = -1;
    int m_stepsSent = 0;         // the last write step of this attempt that went out, as its write ended
    bool m_rework = false;
    PanelValues m_written;
    QTimer m_settle;             // quiet time after a banner before the unit counts as powered up
    QList<int> m_startLine;      // the PC line a power-up action started from
    bool m_fromPowerUp = false;
    bool m_unitAttempt = false;  // an attempt that counts as a unit's though nothing was sent
    bool m_holdUnanswered = false;
    bool m_held = false;         // the attempt waits for its unit's speed to be found
    bool m_searched = false;     // this attempt was held once already
    QList<int> m_homeLine;
    QString m_blocked;
    QString m_failedStep;        // where the attempt failed, for the record
    QString m_lastStep;          // the last command of the attempt that went out
    bool m_valuesSent = false;   // a command of the write went out in this attempt
    QElapsedTimer m_clock;       // from the unit's power-up (or the start of the action)
    qint32 m_speedFound = 0;
    ValuesPanel m_back;
    QString m_series;            // the pattern this attempt's number is of
    int m_row = -1;              // the unit's row of the list (an index), -1 for none
    std::optional<DeviceSettings> m_rowBase;   // the values before the row was laid over them
    QHash<QString, QString> m_rowValues;   // each column's value in the unit, for its label
    LabelQueue m_labels;
    int m_labelRecords = 0;      // labels that failed, being put on record
};
