#include "UnitRules.h"

#include <QStringList>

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

NumberPlan planNumber(bool numbering, bool hasRow, bool rowHasPacket, bool rowHasPattern)
{
    NumberPlan p;
    // A row with a registration packet of its own needs no number for it.
    p.writesPacket = numbering && !(hasRow && rowHasPacket);
    p.takesNumber = p.writesPacket || (hasRow && rowHasPattern);
    p.rowSeries = p.takesNumber && !p.writesPacket;
    return p;
}

bool looksForOwnNumber(bool identityKnown, bool newNumber)
{
    return identityKnown && !newNumber;
}

Rework reworkOf(bool recordsCanTell, bool hasOwn)
{
    if (!recordsCanTell)
        return Rework::Unknown;
    return hasOwn ? Rework::OwnNumber : Rework::NewNumber;
}

Answer answerTo(bool attemptInHand, bool taken)
{
    if (attemptInHand)
        return Answer::Use;
    return taken ? Answer::GiveBack : Answer::Drop;
}

bool holdsForSpeed(bool timedOut, bool holdOn, bool fromPowerUp, bool heldBefore, bool onFirstStep)
{
    // Once per attempt: a unit found on a speed that then stops answering is
    // not looked for again.
    return timedOut && holdOn && fromPowerUp && !heldBefore && onFirstStep;
}

QString failedStep(const QString &result, bool write, const QList<int> &refusedSteps, const QString &lastStep)
{
    // One that ended well failed nowhere, whatever it was held at before
    // its unit's speed was found.
    if (result == QLatin1String("ok"))
        return QString();
    if (write && result == QLatin1String("refused")) {
        QStringList steps;
        for (int k : refusedSteps)
            steps << QString::number(k);
        return QStringLiteral("write step ") + steps.join(QStringLiteral(", "));
    }
    return lastStep;
}

bool readsBack(const QString &writeResult, bool verify, bool numbered)
{
    return writeResult == QLatin1String("ok") && (verify || numbered);
}

QString readResult(const QString &sequenceResult, bool missedSettings)
{
    return sequenceResult == QLatin1String("ok") && missedSettings ? QStringLiteral("incomplete") : sequenceResult;
}

QString verifyResult(const QString &readBackResult, bool differs)
{
    if (readBackResult != QLatin1String("ok"))
        return QStringLiteral("not verified (") + readBackResult + QLatin1Char(')');
    return differs ? QStringLiteral("not verified") : QStringLiteral("verified");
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

bool countsAsUnit(bool unitAttempt, bool fromPowerUp, bool reached, bool notWritten)
{
    // A unit the station could not write is no unit of the yield's.
    return unitAttempt || (fromPowerUp && reached && !notWritten);
}

bool valuesOnRecord(const QString &action, bool reached, bool writeStarted)
{
    return action != QLatin1String("read") && reached && writeStarted;
}

bool labelPrinted(bool passed, const QString &action, bool labelCommandSet)
{
    return passed && action != QLatin1String("read") && labelCommandSet;
}

bool labelPacketFromHex(bool writeStarted, bool writtenAsHex, bool packetIsWritten)
{
    return writeStarted && writtenAsHex && packetIsWritten;
}

LabelFate labelFate(bool due, bool made, bool printed)
{
    if (!due)
        return LabelFate::None;
    if (!made)
        return LabelFate::NotMade;
    return printed ? LabelFate::Printed : LabelFate::Owed;
}

} // namespace UnitRules
