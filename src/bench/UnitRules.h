#pragma once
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

// A unit of known identity is looked up for the number it was given before
// (re-work: it keeps that number), unless every unit gets a new one.
bool looksForOwnNumber(bool identityKnown, bool newNumber);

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

// A unit that passed a write (not a read) gets a label when labels are printed.
bool labelPrinted(bool passed, const QString &action, bool labelCommandSet);

} // namespace UnitRules
