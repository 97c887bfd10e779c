// A unit's answer to the identity query is its identity only when it is
// one; units that all answer alike get no number, and one identity is never
// in hand at two fixtures at once.
#include "AppFixture.h"
#include "BenchUi.h"
#include "Catalogue.h"
#include "CliRun.h"
#include "Identity.h"
#include "LoopRun.h"
#include "SimProcess.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTest>

// The first two tests call the identity functions directly, one table row at a time. Those after
// them run the command line against simulated units and judge it from outside, by its records, its
// error output, its exit status and what the units received. The last one fills in the window's
// dialog.
class TstIdentity : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. The dialog test compares English wording
    // produced in this process, so the language is fixed here.
    void initTestCase() { LanguageSetting = false; }
    // Qt Test pairs a slot with the one of the same name ending in _data: the rows are built
    // first, then the slot runs once for each row.
    void answersRead_data();
    void answersRead();
    void rules_data();
    void rules();
    void unitsThatAnswerAlikeGetNoNumber();
    void oneIdentityAtTwoFixtures();
    void askedButNotWrittenIsNoFailure();
    void queryWithoutItsRuleRefused();
    void windowRefusesQueryWithoutPattern();
};

void TstIdentity::answersRead_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("why");   // the reason's key when there is none
    const QString cgsn = QStringLiteral("AT+CGSN");
    // An IMEI ends in a check digit. Doubling every second digit and adding up all the digits
    // gives 70 here, a multiple of 10, so the number is taken.
    QTest::newRow("an IMEI") << "\r\n861234567890127\r\n\r\nOK\r\n" << cgsn << "" << "861234567890127" << "";
    QTest::newRow("AT+GSN too") << "\r\n861234567890127\r\nOK\r\n" << "AT+GSN" << "" << "861234567890127" << "";
    QTest::newRow("echo left in front") << "AT+CGSN\r\n861234567890127\r\nOK" << cgsn << "" << "861234567890127" << "";
    // The same number ending in 3 instead of 7 adds up to 66, so fifteen digits alone are not
    // enough.
    QTest::newRow("wrong check digit") << "\r\n861234567890123\r\n\r\nOK\r\n" << cgsn << "" << "" << "lang_Id_NoImei";
    // The first fifteen digits would pass, but a longer number must not be cut down to them.
    QTest::newRow("sixteen digits") << "\r\n8612345678901270\r\nOK\r\n" << cgsn << "" << "" << "lang_Id_NoImei";
    QTest::newRow("an error") << "\r\nERROR\r\n" << cgsn << "" << "" << "lang_Id_Error";
    // The pattern (.+) would match the error line, so an error has to be recognised whatever the
    // pattern says.
    QTest::newRow("an error a pattern takes") << "\r\n+CME ERROR: 10\r\n" << "AT+SN?" << "(.+)" << "" << "lang_Id_Error";
    // Fifteen zeros add up to 0 and so pass the check digit; only the rule against one repeated
    // digit refuses them.
    QTest::newRow("an unprogrammed module") << "\r\n000000000000000\r\n\r\nOK\r\n" << cgsn << "" << ""
                                            << "lang_Id_Repeated";
    // The same rule holds for text taken by a pattern: the group captures 1111111.
    QTest::newRow("one digit over and over") << "\r\nSN:1111111\r\nOK" << "AT+SN?" << "SN:([0-9]+)" << ""
                                             << "lang_Id_Repeated";
    QTest::newRow("other query, no pattern") << "\r\nSIM800 R14.18\r\n\r\nOK\r\n" << "AT+GMR" << "" << ""
                                             << "lang_Id_NeedsPattern";
    QTest::newRow("other query, its pattern") << "\r\nSN: ABC123\r\nOK" << "AT+SN?" << "SN: (\\w+)" << "ABC123" << "";
    QTest::newRow("no match") << "\r\nSN: ABC123\r\nOK" << "AT+SN?" << "ID=(\\w+)" << "" << "lang_Id_NoMatch";
    // The pattern would match the echoed query itself, so the echo must not be offered to it.
    QTest::newRow("only the echo") << "\r\nAT+SN?\r\n" << "AT+SN?" << "(\\S+)" << "" << "lang_Id_NoMatch";
}

void TstIdentity::answersRead()
{
    QFETCH(QString, reply);
    QFETCH(QString, query);
    QFETCH(QString, pattern);
    QFETCH(QString, identity);
    QFETCH(QString, why);
    QString said;
    QCOMPARE(identityIn(reply, query, pattern, &said), identity);
    // Rows that yield an identity leave the reason empty, and then the text in said is not looked
    // at. The others name a key, so the rows do not depend on the wording.
    if (!why.isEmpty())
        QCOMPARE(said, GetText(why.toLatin1().constData()));
}

void TstIdentity::rules_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("usable");
    // With no query there is no answer to read, so a missing pattern is no fault.
    QTest::newRow("no query") << "" << "" << true;
    QTest::newRow("AT+CGSN alone") << "AT+CGSN" << "" << true;
    QTest::newRow("at+cgsn, spaced") << " at+cgsn " << "" << true;
    QTest::newRow("another query alone") << "AT+GMR" << "" << false;
    QTest::newRow("another query, a pattern") << "AT+GMR" << "R([0-9.]+)" << true;
    // The group is never closed, so this is no valid regular expression: a pattern must compile,
    // not merely be there.
    QTest::newRow("a pattern that is none") << "AT+GMR" << "(x" << false;
}

void TstIdentity::rules()
{
    QFETCH(QString, query);
    QFETCH(QString, pattern);
    QFETCH(bool, usable);
    QString why;
    QCOMPARE(checkIdentityRule(query, pattern, &why), usable);
    // A reason is given exactly when the rule is refused, so both a silent refusal and a reason
    // for a usable rule fail here.
    QCOMPARE(why.isEmpty(), usable);
}

// Modules that all answer fifteen zeros (none was given its IMEI): none of
// them is written, none takes a number.
void TstIdentity::unitsThatAnswerAlikeGetNoNumber()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=alike.example\n");
    SimProcess a({"--window-ms", "600000", "--imei", "000000000000000"});
    SimProcess b({"--window-ms", "600000", "--imei", "000000000000000"});
    LoopRun run({"--config-dir", dir.path(), "--port", a.link(), "--port", b.link(), "--loop", "--wait-banner", "--jsonl",
                 "write", profile, "--number", "Z{n}", "--identity", "AT+CGSN"});
    // Both fixtures have to be waiting before the restarts, or a power-up could pass unseen.
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    // The count of units runs on over the rounds: 2 after the first, 4 after the second.
    for (int round = 1; round <= 2; ++round) {
        a.restart();
        b.restart();
        QVERIFY2(run.waitForUnits(2 * round), run.err().constData());
    }
    run.signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted program.
    QCOMPARE(run.finish(), 130);
    for (const QJsonObject &u : run.units()) {
        QCOMPARE(u.value("result").toString(), QStringLiteral("no identity"));
        // Only a JSON null passes: a record without the key gives an undefined value, for which
        // isNull() is false.
        QVERIFY(u.value("number").isNull());
    }
    QVERIFY(a.idsSent().isEmpty());
    QVERIFY(b.idsSent().isEmpty());
    QVERIFY(!a.received().contains("AT+CSTT"));
    // Four units were turned away and the numbering still stands at 1.
    QVERIFY2(run.err().contains("next number: 1"), run.err().constData());
}

// A unit asked its identity and then left unwritten by the station (the
// list has no row left for it) has no verdict: it is counted apart, not as
// a failure, though a command went to it.
void TstIdentity::askedButNotWrittenIsNoFailure()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=one.example\n");
    const QString list = writeFile(dir.filePath("one.csv"), "DevID\nONE-ROW\n");
    SimProcess a({"--window-ms", "600000", "--imei", "861234567890127"});
    SimProcess b({"--window-ms", "600000", "--imei", "359000000000007"});
    LoopRun run({"--config-dir", dir.path(), "--port", a.link(), "--port", b.link(), "--loop", "--wait-banner", "--jsonl",
                 "write", profile, "--list", list, "--identity", "AT+CGSN"});
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    // The first unit is restarted alone and waited for, so it takes the only row. With both
    // restarted together, chance would decide which unit is left without one.
    a.restart();
    QVERIFY2(run.waitForUnits(1), run.err().constData());
    b.restart();
    QVERIFY2(run.waitForUnits(2), run.err().constData());
    run.finish();
    const QList<QJsonObject> units = run.units();
    QCOMPARE(units.size(), 2);
    QCOMPARE(units.at(1).value("result").toString(), QStringLiteral("no row left"));
    QVERIFY(b.received().contains("AT+CGSN"));
    // A missing key would read as false here too.
    QCOMPARE(units.at(1).value("unit").toBool(), false);
    // The yield is reckoned over units with a verdict: 1 of 1 is 100.0%. Counted as a failure, the
    // second unit would bring it to 50%.
    QVERIFY2(run.err().contains("total: passed 1, failed 0, yield 100.0%, not written 1\n"), run.err().constData());
}

// Two units that give one identity at the same moment: one of them is not
// what it says; the second is refused, naming the fixture of the first.
void TstIdentity::oneIdentityAtTwoFixtures()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=twins.example\n");
    // The delayed replies stretch each unit's time at its fixture, so that the two overlap.
    SimProcess a({"--window-ms", "600000", "--imei", "861234567890127", "--reply-delay", "150"});
    SimProcess b({"--window-ms", "600000", "--imei", "861234567890127", "--reply-delay", "150"});
    LoopRun run({"--config-dir", dir.path(), "--port", a.link(), "--port", b.link(), "--loop", "--wait-banner", "--jsonl",
                 "write", profile, "--number", "T{n}", "--identity", "AT+CGSN"});
    QVERIFY(run.waitForErr("waiting for power-ups", 2));
    a.restart();
    b.restart();
    QVERIFY2(run.waitForUnits(2), run.err().constData());
    run.signal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QStringList results;
    QString refusedNote;
    for (const QJsonObject &u : run.units()) {
        results << u.value("result").toString();
        if (u.value("result").toString() == QLatin1String("identity in use"))
            refusedNote = u.value("note").toString();
    }
    // Either fixture may be the first to get its answer, so the results are sorted before they are
    // compared.
    results.sort();
    QCOMPARE(results, (QStringList{"identity in use", "verified"}));
    QVERIFY2(refusedNote.startsWith("identity in use on /"), qPrintable(refusedNote));
    // The lists of both units are joined for the same reason. A lone T1 shows that the refused
    // unit was sent no number.
    QCOMPARE(a.idsSent() + b.idsSent(), QStringList{"T1"});
}

void TstIdentity::queryWithoutItsRuleRefused()
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir.filePath("unit.ini"), "[DTU]\nIP1=rule.example\n");
    SimProcess sim({"--window-ms", "600000"});
    const Cli c = runCli({"--config-dir", dir.path(), "--port", sim.link(), "write", profile, "--identity", "AT+GMR"});
    QCOMPARE(c.code, 2);
    QVERIFY2(c.err.contains("--identity AT+GMR: an identity query other than AT+CGSN needs an identity pattern"),
             c.err.constData());
    // The unit received nothing at all, so the rule is checked before any command goes out.
    QCOMPARE(sim.received(), QByteArray());
}

// The window's dialog does not keep a query it could not read answers of.
void TstIdentity::windowRefusesQueryWithoutPattern()
{
    AppFixture app;
    QStringList said;
    int tries = 0;
    // Set while a click is on its way, so that the dialog is not filled in and pressed again
    // meanwhile. Closing the message box clears it, which lets the second try begin.
    bool pressed = false;
    ModalWatcher fill([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            said << box->text();
            box->accept();
            pressed = false;
        } else if (auto *d = qobject_cast<QDialog *>(w);
                   d && d->objectName() == QLatin1String("dlg_Identity") && !pressed) {
            d->findChild<QLineEdit *>("edt_IdentityQuery")->setText("AT+GMR");
            // First without a pattern, then with one.
            d->findChild<QLineEdit *>("edt_IdentityPattern")->setText(tries++ == 0 ? "" : "R([0-9.]+)");
            // Pressed once this handler has returned: the box it may open is watched too.
            pressed = true;
            QMetaObject::invokeMethod(d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), "click",
                                      Qt::QueuedConnection);
        }
    });
    // The watcher has to exist before the action opens the dialog, as it is what answers it.
    app.main()->benchUi().menu()->findChild<QAction *>("N_Identity")->trigger();
    // Exactly one message: the first try was refused and the second, with its pattern, was
    // accepted.
    QCOMPARE(said, QStringList{"The identity query AT+GMR is not kept: an identity query other than AT+CGSN needs an "
                               "identity pattern"});
    QCOMPARE(app.main()->bench().options.identityQuery, QStringLiteral("AT+GMR"));
    QCOMPARE(app.main()->bench().options.identityPattern, QStringLiteral("R([0-9.]+)"));
}

QTEST_MAIN(TstIdentity)
#include "tst_identity.moc"
