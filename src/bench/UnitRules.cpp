#include "UnitRules.h"

namespace UnitRules {

WriteBar writeBar(bool identityFound, bool identityFree)
{
    if (!identityFound)
        return WriteBar::NoIdentity;
    // Two units of one identity at once: one of them is not what it says.
    if (!identityFree)
        return WriteBar::IdentityInUse;
    return WriteBar::None;
}

bool looksForOwnNumber(bool identityKnown, bool newNumber)
{
    return identityKnown && !newNumber;
}

bool idStepSent(bool writeStarted, int writeStepsSent)
{
    return writeStarted && writeStepsSent >= kDevIdStep;
}

Fate decideFate(const AttemptFacts &facts)
{
    Fate f;
    // A number whose command went out is used; one that never left the PC
    // goes back, unless it is the unit's own: that is never given back.
    if (facts.numbered) {
        if (idStepSent(facts.writeStarted, facts.writeStepsSent))
            f.number = NumberFate::Used;
        else if (facts.rework)
            f.number = NumberFate::Unused;
        else
            f.number = NumberFate::GivenBack;
    }
    // The row: taken for good once a value of it went out; else it goes back.
    if (facts.hasRow)
        f.row = facts.valuesSent ? RowFate::Kept : RowFate::GivenBack;
    return f;
}

QString numberFateText(NumberFate fate)
{
    switch (fate) {
    case NumberFate::Used: return QStringLiteral("used");
    case NumberFate::Unused: return QStringLiteral("unused");
    case NumberFate::GivenBack:
    case NumberFate::None: break;
    }
    return QString();
}

bool labelPrinted(bool passed, const QString &action, bool labelCommandSet)
{
    return passed && action != QLatin1String("read") && labelCommandSet;
}

} // namespace UnitRules
