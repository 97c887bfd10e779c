#include "UnitRules.h"

#include <QTest>

using namespace UnitRules;

Q_DECLARE_METATYPE(UnitRules::WriteBar)
Q_DECLARE_METATYPE(UnitRules::NumberFate)
Q_DECLARE_METATYPE(UnitRules::RowFate)

// A row that fails says the fate by its name.
namespace UnitRules {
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
} // namespace UnitRules

// The rules of a unit's number and its row, as a table: each row named for
// its rule.
class TstUnitRules : public QObject
{
    Q_OBJECT
private slots:
    void writeBar_data();
    void writeBar();
    void ownNumber_data();
    void ownNumber();
    void fate_data();
    void fate();
    void label_data();
    void label();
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
    QTest::newRow("the last unit's write steps do not use a number whose write never started")
        << true << false << false << 14 << false << false << NumberFate::GivenBack << "" << RowFate::None;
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

QTEST_APPLESS_MAIN(TstUnitRules)
#include "tst_unitrules.moc"
