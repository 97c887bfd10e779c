/*
 * Pins the station's decisions about a unit's number, list row, re-work, read-back and label as
 * tables of plain facts and answers. Each data function names its rows after the rule they show,
 * and the matching test passes the facts to one or two functions in UnitRules and compares the
 * outcome. The rules are called with values alone, so no test needs a device or depends on
 * another's result. The metatype and toString helpers let the enum outcomes travel through Qt
 * Test's tables and be named when a comparison fails.
 */
#include "UnitRules.h"

#include <QTest>

using namespace UnitRules;

// A table column keeps its values in a QVariant, which needs the enum as a metatype. The macro has
// to stand at global scope and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(UnitRules::WriteBar)
Q_DECLARE_METATYPE(UnitRules::NumberFate)
Q_DECLARE_METATYPE(UnitRules::RowFate)
Q_DECLARE_METATYPE(UnitRules::Rework)
Q_DECLARE_METATYPE(UnitRules::Answer)
Q_DECLARE_METATYPE(UnitRules::LabelFate)

// A row that fails says the fate by its name.
namespace UnitRules {
// QCOMPARE finds this overload through the enum's namespace and frees the result with delete[], so
// it must be a qstrdup copy and not the literal. The enum value is the index: names must follow
// the enumerators in order, and an enumerator added without a name would read past the array.
char *toString(WriteBar b)
{
    static const char *const names[] = {"None", "NoIdentity", "IdentityInUse"};
    return qstrdup(names[int(b)]);
}
char *toString(NumberFate f)
{
    static const char *const names[] = {"None", "Used", "Unused", "GivenBack"};
    return qstrdup(names[int(f)]);
}
char *toString(RowFate f)
{
    static const char *const names[] = {"None", "Kept", "GivenBack"};
    return qstrdup(names[int(f)]);
}
char *toString(Rework r)
{
    static const char *const names[] = {"Unknown", "NewNumber", "OwnNumber"};
    return qstrdup(names[int(r)]);
}
char *toString(Answer a)
{
    static const char *const names[] = {"Use", "GiveBack", "Drop"};
    return qstrdup(names[int(a)]);
}
char *toString(LabelFate f)
{
    static const char *const names[] = {"None", "Printed", "Owed", "NotMade"};
    return qstrdup(names[int(f)]);
}
} // namespace UnitRules

// The rules of a unit's number and its row, as a table: each row named for
// its rule.
class TstUnitRules : public QObject
{
    Q_OBJECT
private slots:
    void writeBar_data();
    void writeBar();
    void numberPlan_data();
    void numberPlan();
    void ownNumber_data();
    void ownNumber();
    void rework_data();
    void rework();
    void lateAnswer_data();
    void lateAnswer();
    void holdForSpeed_data();
    void holdForSpeed();
    void writeEnd_data();
    void writeEnd();
    void readEnd_data();
    void readEnd();
    void counted_data();
    void counted();
    void fate_data();
    void fate();
    void label_data();
    void label();
    void labelPacket_data();
    void labelPacket();
    void labelFate_data();
    void labelFate();
};

void TstUnitRules::writeBar_data()
{
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("free");
    QTest::addColumn<WriteBar>("bar");
    QTest::newRow("a unit with its identity, held nowhere else, is written") << true << true << WriteBar::None;
    QTest::newRow("a unit without identity is not written") << false << true << WriteBar::NoIdentity;
    QTest::newRow("a unit whose identity is in hand at another fixture is not written")
        << true << false << WriteBar::IdentityInUse;
}

void TstUnitRules::writeBar()
{
    QFETCH(bool, found);
    QFETCH(bool, free);
    QFETCH(WriteBar, bar);
    QCOMPARE(UnitRules::writeBar(found, free), bar);
}

void TstUnitRules::numberPlan_data()
{
    // The rows follow from three steps. The numbering's packet is written when numbering is on and
    // the row has none of its own. A number is taken for that packet or for a pattern in the row.
    // It comes from the row's series only when the numbering's packet is not written.
    QTest::addColumn<bool>("numbering");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<bool>("rowHasPacket");
    QTest::addColumn<bool>("rowHasPattern");
    QTest::addColumn<bool>("writesPacket");
    QTest::addColumn<bool>("takesNumber");
    QTest::addColumn<bool>("rowSeries");
    // numbering, hasRow, rowHasPacket, rowHasPattern -> writesPacket, takesNumber, rowSeries
    QTest::newRow("a numbered write gets the numbering's packet") << true << false << false << false << true << true << false;
    QTest::newRow("a write without numbering takes no number") << false << false << false << false << false << false << false;
    QTest::newRow("a row with a packet of its own needs no number")
        << true << true << true << false << false << false << false;
    QTest::newRow("a row with a packet of its own and a numbered value takes a number of the row's pattern")
        << true << true << true << true << false << true << true;
    QTest::newRow("a row without a packet gets the numbering's packet") << true << true << false << false << true << true << false;
    // Packet and row value both want a number here. The numbering's series is the one used, so the
    // unit draws from one series and not two.
    QTest::newRow("a row without a packet whose value is numbered: the numbering's series")
        << true << true << false << true << true << true << false;
    QTest::newRow("without numbering a row's numbered value takes a number of the row's pattern")
        << false << true << false << true << false << true << true;
    QTest::newRow("without numbering a plain row takes no number") << false << true << false << false << false << false << false;
}

void TstUnitRules::numberPlan()
{
    QFETCH(bool, numbering);
    QFETCH(bool, hasRow);
    QFETCH(bool, rowHasPacket);
    QFETCH(bool, rowHasPattern);
    QFETCH(bool, writesPacket);
    QFETCH(bool, takesNumber);
    QFETCH(bool, rowSeries);
    // Four bools compile in any order, so the arguments must be kept in the order of the columns
    // by hand.
    const NumberPlan p = planNumber(numbering, hasRow, rowHasPacket, rowHasPattern);
    QCOMPARE(p.writesPacket, writesPacket);
    QCOMPARE(p.takesNumber, takesNumber);
    QCOMPARE(p.rowSeries, rowSeries);
}

// Lists all four combinations: the search needs a known identity and no request for new numbers.
// Without an identity there is nothing to search by, whatever was asked.
void TstUnitRules::ownNumber_data()
{
    QTest::addColumn<bool>("identityKnown");
    QTest::addColumn<bool>("newNumber");
    QTest::addColumn<bool>("looks");
    QTest::newRow("a unit of known identity looks for the number it was given") << true << false << true;
    QTest::newRow("a unit of unknown identity takes a new number") << false << false << false;
    QTest::newRow("with new numbers asked a unit back for re-work takes a new one") << true << true << false;
    QTest::newRow("with new numbers asked a unit of unknown identity takes a new one") << false << true << false;
}

void TstUnitRules::ownNumber()
{
    QFETCH(bool, identityKnown);
    QFETCH(bool, newNumber);
    QFETCH(bool, looks);
    QCOMPARE(looksForOwnNumber(identityKnown, newNumber), looks);
}

// hasOwn says something only when the records can tell. Unknown keeps a false from silent records
// from passing for a new unit, which could give a known unit a second number.
void TstUnitRules::rework_data()
{
    QTest::addColumn<bool>("recordsCanTell");
    QTest::addColumn<bool>("hasOwn");
    QTest::addColumn<Rework>("rework");
    QTest::newRow("a unit the records know keeps its number") << true << true << Rework::OwnNumber;
    QTest::newRow("a unit the records do not know takes a new number") << true << false << Rework::NewNumber;
    QTest::newRow("records that cannot tell give no new number") << false << false << Rework::Unknown;
}

void TstUnitRules::rework()
{
    QFETCH(bool, recordsCanTell);
    QFETCH(bool, hasOwn);
    QFETCH(Rework, rework);
    QCOMPARE(reworkOf(recordsCanTell, hasOwn), rework);
}

// While the attempt is in hand its answer is used, be it a grant or a refusal. Once the attempt
// has ended only a grant needs work, because a refusal took nothing that could go back.
void TstUnitRules::lateAnswer_data()
{
    QTest::addColumn<bool>("inHand");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("a number or row taken for the attempt in hand is used") << true << true << Answer::Use;
    QTest::newRow("a refusal for the attempt in hand is acted on") << true << false << Answer::Use;
    QTest::newRow("a number or row taken for an attempt that ended goes back") << false << true << Answer::GiveBack;
    QTest::newRow("a refusal for an attempt that ended is dropped") << false << false << Answer::Drop;
}

void TstUnitRules::lateAnswer()
{
    QFETCH(bool, inHand);
    QFETCH(bool, taken);
    QFETCH(Answer, answer);
    QCOMPARE(answerTo(inHand, taken), answer);
}

// The first row meets all five conditions and each later row breaks exactly one, so a condition
// dropped from the rule fails the row named for it. A new condition needs a row made the same way.
void TstUnitRules::holdForSpeed_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("holdOn");
    QTest::addColumn<bool>("fromPowerUp");
    QTest::addColumn<bool>("heldBefore");
    QTest::addColumn<bool>("onFirstStep");
    QTest::addColumn<bool>("holds");
    QTest::newRow("a unit taken on power-up silent at its first step is held")
        << true << true << true << false << true << true;
    QTest::newRow("a refusal is no other speed") << false << true << true << false << true << false;
    QTest::newRow("without the speed search nothing is held") << true << false << true << false << true << false;
    QTest::newRow("a unit not taken on power-up is not held") << true << true << false << false << true << false;
    // Without this condition a unit that stays silent could be held again and again.
    QTest::newRow("a unit held once is not held again") << true << true << true << true << true << false;
    QTest::newRow("a unit that answered a step is on this speed") << true << true << true << false << false << false;
}

void TstUnitRules::holdForSpeed()
{
    QFETCH(bool, timedOut);
    QFETCH(bool, holdOn);
    QFETCH(bool, fromPowerUp);
    QFETCH(bool, heldBefore);
    QFETCH(bool, onFirstStep);
    QFETCH(bool, holds);
    QCOMPARE(holdsForSpeed(timedOut, holdOn, fromPowerUp, heldBefore, onFirstStep), holds);
}

// Two rules share this table. The failed step is empty after ok, lists the refused steps for a
// refused write, and is the last step in the other rows. A read-back needs ok and then either
// verify or a number.
void TstUnitRules::writeEnd_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<QString>("failedStep");
    QTest::addColumn<bool>("readsBack");
    const QString last = "write step 7";
    // result, write, refused, verify, numbered -> failedStep, readsBack
    QTest::newRow("a write every step accepted, verified, is read back")
        << "ok" << true << QList<int>{} << true << false << "" << true;
    QTest::newRow("a numbered write is read back unasked") << "ok" << true << QList<int>{} << false << true << "" << true;
    QTest::newRow("a plain write that ended well is not read back")
        << "ok" << true << QList<int>{} << false << false << "" << false;
    // Several steps can be named, here 3 and 9, so a refusal need not end the write. Verify and
    // number are both set and still give no read-back, because the result is not ok.
    QTest::newRow("a refused write names its refused steps and is not read back")
        << "refused" << true << QList<int>{3, 9} << true << true << "write step 3, 9" << false;
    QTest::newRow("a write that timed out stopped at its last step")
        << "timeout" << true << QList<int>{} << true << true << last << false;
    // Step 2 was refused on the way, but the write ended for another reason, so the last step is
    // named and not the refusal.
    QTest::newRow("a write stopped at its last step") << "stopped" << true << QList<int>{2} << true << false << last << false;
    QTest::newRow("a read refused stopped at its last step") << "refused" << false << QList<int>{3} << false << false << last << false;
}

void TstUnitRules::writeEnd()
{
    QFETCH(QString, result);
    QFETCH(bool, write);
    QFETCH(QList<int>, refused);
    QFETCH(bool, verify);
    QFETCH(bool, numbered);
    QFETCH(QString, failedStep);
    QFETCH(bool, readsBack);
    // The fetched variables failedStep and readsBack hide the functions of the same names, so the
    // calls need the namespace in front. The text given as the last step must equal the one the
    // table expects back.
    QCOMPARE(UnitRules::failedStep(result, write, refused, QStringLiteral("write step 7")), failedStep);
    QCOMPARE(UnitRules::readsBack(result, verify, numbered), readsBack);
}

// One sequence gives two results, for a plain read and for the check after a write. When the
// sequence did not end ok its own word wins: a read passes it on as it is, a read-back puts it in
// brackets after "not verified".
void TstUnitRules::readEnd_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<bool>("missed");
    QTest::addColumn<bool>("differs");
    QTest::addColumn<QString>("read");     // the result of a read that ended so
    QTest::addColumn<QString>("verify");   // the result of a read-back that ended so
    QTest::newRow("every setting, as written") << "ok" << false << false << "ok" << "verified";
    QTest::newRow("a value differs") << "ok" << false << true << "ok" << "not verified";
    // The two results part here: readResult turns ok into incomplete, while verifyResult is not
    // told of missed settings and goes by the differences alone.
    QTest::newRow("a read that missed settings is incomplete") << "ok" << true << false << "incomplete" << "verified";
    QTest::newRow("a read that timed out") << "timeout" << true << false << "timeout" << "not verified (timeout)";
    QTest::newRow("a read that failed") << "failed" << false << false << "failed" << "not verified (failed)";
}

void TstUnitRules::readEnd()
{
    QFETCH(QString, sequence);
    QFETCH(bool, missed);
    QFETCH(bool, differs);
    QFETCH(QString, read);
    QFETCH(QString, verify);
    QCOMPARE(readResult(sequence, missed), read);
    QCOMPARE(verifyResult(sequence, differs), verify);
}

// Counting a unit and recording values are separate questions. An attempt counts when it is a unit
// attempt, or when it came from power-up, was reached and is not marked as not written. Values go
// on record when the unit was reached, a write started and the action is not a read.
void TstUnitRules::counted_data()
{
    QTest::addColumn<bool>("unitAttempt");
    QTest::addColumn<bool>("fromPowerUp");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<bool>("notWritten");
    QTest::addColumn<bool>("writeStarted");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("unit");
    QTest::addColumn<bool>("values");
    // unitAttempt, fromPowerUp, reached, notWritten, writeStarted, action -> unit, values on record
    QTest::newRow("a unit taken on power-up and written counts") << false << true << true << false << true << "write" << true << true;
    QTest::newRow("a unit the station could not write does not count")
        << false << true << true << true << false << "write" << false << false;
    QTest::newRow("a unit taken on power-up and never reached does not count")
        << false << true << false << false << true << "write" << false << false;
    QTest::newRow("a unit whose speed was not found counts") << true << false << false << false << false << "write" << true << false;
    // The two answers are opposite here: the values went out and are recorded, but the attempt
    // adds nothing to the count of units.
    QTest::newRow("a write from the button does not count") << false << false << true << false << true << "defaults" << false << true;
    QTest::newRow("a read holds no values written") << false << true << true << false << true << "read" << true << false;
    QTest::newRow("an identity asked, no write started: no values") << false << true << true << false << false << "write" << true << false;
}

void TstUnitRules::counted()
{
    QFETCH(bool, unitAttempt);
    QFETCH(bool, fromPowerUp);
    QFETCH(bool, reached);
    QFETCH(bool, notWritten);
    QFETCH(bool, writeStarted);
    QFETCH(QString, action);
    QFETCH(bool, unit);
    QFETCH(bool, values);
    QCOMPARE(countsAsUnit(unitAttempt, fromPowerUp, reached, notWritten), unit);
    QCOMPARE(valuesOnRecord(action, reached, writeStarted), values);
}

// Number and row are decided apart. A number is used once a started write has reached the ID step;
// short of that it goes back, unless the unit is re-worked, when it stays as unused. A row is kept
// once values were sent and goes back otherwise.
void TstUnitRules::fate_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<bool>("rework");
    QTest::addColumn<bool>("writeStarted");
    QTest::addColumn<int>("writeStepsSent");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<bool>("valuesSent");
    QTest::addColumn<NumberFate>("number");
    QTest::addColumn<QString>("record");   // BenchRecord::numberFate as the attempt ends
    QTest::addColumn<RowFate>("row");

    // Taken from the rule's own constant to test both sides of the limit: id steps sent means the
    // command with the number went out, id - 1 means the write stopped just before it. Rows that
    // expect Used with 14 steps need the constant to be no higher than 14.
    const int id = kDevIdStep;
    // numbered, rework, writeStarted, writeStepsSent, hasRow, valuesSent -> number, record, row
    QTest::newRow("a number whose command went out in the ID step is used")
        << true << false << true << id << false << true << NumberFate::Used << "used" << RowFate::None;
    QTest::newRow("a number whose write went on past the ID step is used")
        << true << false << true << 14 << false << true << NumberFate::Used << "used" << RowFate::None;
    QTest::newRow("a number whose write stopped before the ID step goes back")
        << true << false << true << id - 1 << false << true << NumberFate::GivenBack << "" << RowFate::None;
    QTest::newRow("a number taken but never sent goes back")
        << true << false << false << 0 << false << false << NumberFate::GivenBack << "" << RowFate::None;
    // The step count can still be the previous unit's. Going by it without writeStarted, 14 old
    // steps would mark a number as used that was not sent.
    QTest::newRow("the last unit's write steps do not use a number whose write never started")
        << true << false << false << 14 << false << false << NumberFate::GivenBack << "" << RowFate::None;
    // The number already belongs to this unit, so handing it back could give it to another one.
    QTest::newRow("a re-worked unit's number is never given back")
        << true << true << false << 0 << false << false << NumberFate::Unused << "unused" << RowFate::None;
    QTest::newRow("a re-worked unit's number is never given back though its write stopped before the ID step")
        << true << true << true << id - 1 << false << true << NumberFate::Unused << "unused" << RowFate::None;
    QTest::newRow("a re-worked unit's number whose command went out is used")
        << true << true << true << id << false << true << NumberFate::Used << "used" << RowFate::None;
    QTest::newRow("an attempt without a number has no number fate")
        << false << false << true << 14 << false << true << NumberFate::None << "" << RowFate::None;
    QTest::newRow("a row whose values went out is kept")
        << false << false << true << 14 << true << true << NumberFate::None << "" << RowFate::Kept;
    QTest::newRow("a row whose values never went out goes back")
        << false << false << false << 0 << true << false << NumberFate::None << "" << RowFate::GivenBack;
    QTest::newRow("a row and a number never sent both go back")
        << true << false << false << 0 << true << false << NumberFate::GivenBack << "" << RowFate::GivenBack;
    // The row's limit comes earlier than the number's: values can go out in steps before the ID
    // step, and that is enough to keep the row.
    QTest::newRow("a row is kept once a value went out though its number goes back")
        << true << false << true << id - 1 << true << true << NumberFate::GivenBack << "" << RowFate::Kept;
    QTest::newRow("a row and a number whose command went out are both kept")
        << true << false << true << id << true << true << NumberFate::Used << "used" << RowFate::Kept;
    QTest::newRow("a re-worked unit's row whose values never went out goes back, its number stays")
        << true << true << false << 0 << true << false << NumberFate::Unused << "unused" << RowFate::GivenBack;
}

void TstUnitRules::fate()
{
    QFETCH(bool, numbered);
    QFETCH(bool, rework);
    QFETCH(bool, writeStarted);
    QFETCH(int, writeStepsSent);
    QFETCH(bool, hasRow);
    QFETCH(bool, valuesSent);
    QFETCH(NumberFate, number);
    QFETCH(QString, record);
    QFETCH(RowFate, row);
    AttemptFacts facts;
    facts.numbered = numbered;
    facts.rework = rework;
    facts.writeStarted = writeStarted;
    facts.writeStepsSent = writeStepsSent;
    facts.hasRow = hasRow;
    facts.valuesSent = valuesSent;
    const Fate f = decideFate(facts);
    QCOMPARE(f.number, number);
    QCOMPARE(f.row, row);
    // What the records and the log are given, byte for byte.
    QCOMPARE(numberFateText(f.number).toUtf8(), record.toUtf8());
}

// Three conditions must hold together: the unit passed, it was written to, and a label command is
// set. Both write and defaults count as writing; a read does not, even when it passes.
void TstUnitRules::label_data()
{
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("labelCommandSet");
    QTest::addColumn<bool>("printed");
    QTest::newRow("a unit written that passed gets its label") << true << "write" << true << true;
    QTest::newRow("a unit given the defaults that passed gets its label") << true << "defaults" << true << true;
    QTest::newRow("a unit that failed gets no label") << false << "write" << true << false;
    QTest::newRow("a read gets no label") << true << "read" << true << false;
    QTest::newRow("no label is printed without a label command") << true << "write" << false << false;
}

void TstUnitRules::label()
{
    QFETCH(bool, passed);
    QFETCH(QString, action);
    QFETCH(bool, labelCommandSet);
    QFETCH(bool, printed);
    QCOMPARE(labelPrinted(passed, action, labelCommandSet), printed);
}

// Decoding needs a started write, the HEX view and a packet that is the one written; each later
// row lacks one of these. Decoding in the wrong case would spoil the label: 4C4F sent as plain
// text would come out as LO.
void TstUnitRules::labelPacket_data()
{
    QTest::addColumn<bool>("writeStarted");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("isWritten");
    QTest::addColumn<bool>("fromHex");
    QTest::newRow("a packet written from its HEX view is decoded") << true << true << true << true;
    QTest::newRow("a packet written as text stays as it is") << true << false << true << false;
    QTest::newRow("a packet of another unit than the one written is not decoded") << true << true << false << false;
    QTest::newRow("no write, nothing decoded") << false << true << true << false;
}

void TstUnitRules::labelPacket()
{
    QFETCH(bool, writeStarted);
    QFETCH(bool, hex);
    QFETCH(bool, isWritten);
    QFETCH(bool, fromHex);
    QCOMPARE(labelPacketFromHex(writeStarted, hex, isWritten), fromHex);
}

// The facts weigh in the order due, made, printed, and the first that is false decides. Not due
// gives None whatever the rest says, and only a label that was made can be owed.
void TstUnitRules::labelFate_data()
{
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<LabelFate>("fate");
    QTest::newRow("a label that printed is done") << true << true << true << LabelFate::Printed;
    QTest::newRow("a label that did not print is owed") << true << true << false << LabelFate::Owed;
    QTest::newRow("a label that could not be made is not owed: nothing to print again")
        << true << false << false << LabelFate::NotMade;
    QTest::newRow("no label due, none owed") << false << false << false << LabelFate::None;
    QTest::newRow("no label due, none owed though one printed") << false << true << true << LabelFate::None;
}

void TstUnitRules::labelFate()
{
    QFETCH(bool, due);
    QFETCH(bool, made);
    QFETCH(bool, printed);
    QFETCH(LabelFate, fate);
    QCOMPARE(UnitRules::labelFate(due, made, printed), fate);
}

// Runs without an application object, which is enough while the rules are plain functions. A rule
// that needed an event loop would call for QTEST_GUILESS_MAIN instead.
QTEST_APPLESS_MAIN(TstUnitRules)
#include "tst_unitrules.moc"
