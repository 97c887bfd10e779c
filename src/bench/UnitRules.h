#pragma once
#include <QList>
#include <QString>

// The rules of a unit's number and its row of the unit list: whether a unit
// may be written, whether it looks for the number it was given before, what
// becomes of its number and its row when its attempt ends, and whether it
// gets a label. Pure functions over plain facts: Bench gathers the facts and
// acts on the answer; tst_unitrules holds the table.
namespace UnitRules {

// The write step whose command carries the registration packet (the number).
constexpr int kDevIdStep = 4;

// Before the write, once the unit was asked who it is.
enum class WriteBar {
    None,            // it may be written
    NoIdentity,      // it gave no identity: result "no identity"
    IdentityInUse,   // a unit of its identity is in hand at another fixture: "identity in use"
};
// identityFound: the unit answered an identity; identityFree: no other
// fixture of this program holds a unit of that identity.
WriteBar writeBar(bool identityFound, bool identityFree);

// Whether the unit's number goes into its registration packet, and whether
// it takes a number at all. numbering: the action numbers its units (a
// write, not the factory values); rowHasPacket: its row of the unit list
// gives the packet itself; rowHasPattern: a value of its row is made with
// the unit's number.
struct NumberPlan {
    bool writesPacket = false;   // the packet is the numbering pattern's, with the number
    bool takesNumber = false;    // a number is taken (or the unit's own looked for)
    bool rowSeries = false;      // that number is of the row's pattern, not the numbering's
};
NumberPlan planNumber(bool numbering, bool hasRow, bool rowHasPacket, bool rowHasPattern);

// A unit of known identity is looked up for the number it was given before
// (re-work: it keeps that number), unless every unit gets a new one.
bool looksForOwnNumber(bool identityKnown, bool newNumber);

// What the records answered when asked for the unit's own number.
enum class Rework {
    Unknown,     // they could not tell: a new number might make it two units
    NewNumber,   // it has none: it takes a new one
    OwnNumber,   // back for re-work: it keeps the number it was given
};
// recordsCanTell: the records answered; hasOwn: with a number of the unit's.
Rework reworkOf(bool recordsCanTell, bool hasOwn);

// An answer of the records (a number or a row) as it arrives.
enum class Answer {
    Use,        // for the attempt in hand
    GiveBack,   // taken for an attempt that ended meanwhile: it goes back
    Drop,       // for an ended attempt, and nothing was taken
};
Answer answerTo(bool attemptInHand, bool taken);

// A sequence that timed out is held while its unit's speed is looked for:
// with the hold on, for a unit taken on its power-up, not held before in this
// attempt, that left no step after the first unanswered.
bool holdsForSpeed(bool timedOut, bool holdOn, bool fromPowerUp, bool heldBefore, bool onFirstStep);

// Where an attempt whose sequence ended with this result stopped: the steps
// a write had refused, else the last step that went out; none for an
// attempt that ended well, wherever it was held before its speed was found.
QString failedStep(const QString &result, bool write, const QList<int> &refusedSteps, const QString &lastStep);
// A write every step accepted is read back when it is verified, and when it
// was numbered (the number must be seen to have reached the unit).
bool readsBack(const QString &writeResult, bool verify, bool numbered);
// The result of a read whose sequence ended so: "incomplete" when it missed settings.
QString readResult(const QString &sequenceResult, bool missedSettings);
// The result of a read-back: "verified", "not verified", "not verified (timeout)".
QString verifyResult(const QString &readBackResult, bool differs);

// What an attempt did, as it ends.
struct AttemptFacts {
    bool numbered = false;      // it holds a number (taken, or the unit's own)
    bool rework = false;        // that number is the unit's own, given it before
    bool writeStarted = false;  // its write went to the protocol
    int writeStepsSent = 0;     // the last step of that write whose command went out
    bool hasRow = false;        // it holds a row of the unit list
    bool valuesSent = false;    // a command of its write went out
};

enum class NumberFate {
    None,        // no number
    Used,        // the command that carries it went out
    Unused,      // it never left the PC, and it is the unit's own: it stays the unit's
    GivenBack,   // it never left the PC: it goes back to its series
};
enum class RowFate {
    None,        // no row
    Kept,        // a value of it went out: taken for good
    GivenBack,   // none of its values went out: free for the next unit
};
struct Fate {
    NumberFate number = NumberFate::None;
    RowFate row = RowFate::None;
};

// The command of the write's ID step went out.
bool idStepSent(bool writeStarted, int writeStepsSent);
Fate decideFate(const AttemptFacts &facts);
// What the record says of the number (BenchRecord::numberFate) when the
// attempt ends: "used", "unused", or empty (none; or given back, when the
// records answer "returned", or "unused" if a later number was taken).
QString numberFateText(NumberFate fate);

// An attempt counts as a unit (in the yield) when it was one from the start,
// or when a unit taken on its power-up was reached and not left unwritten by
// the station.
bool countsAsUnit(bool unitAttempt, bool fromPowerUp, bool reached, bool notWritten);
// The values written are on record (as a hash) once a write went out.
bool valuesOnRecord(const QString &action, bool reached, bool writeStarted);

// A unit that passed a write (not a read) gets a label when labels are printed.
bool labelPrinted(bool passed, const QString &action, bool labelCommandSet);
// The label shows the packet as the unit holds it: decoded from the HEX
// view it was written from, when what the record says is what was written.
bool labelPacketFromHex(bool writeStarted, bool writtenAsHex, bool packetIsWritten);
enum class LabelFate {
    None,      // no label is due
    Printed,
    Owed,      // it did not print: kept, to print again
    NotMade,   // it could not be made: on record as failed, nothing to print again
};
// due: labelPrinted(); made: the label was filled; printed: its command ended well.
LabelFate labelFate(bool due, bool made, bool printed);

} // namespace UnitRules
