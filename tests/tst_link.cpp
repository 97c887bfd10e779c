/*
 * Drives the serial link from the far end of a pseudo-terminal and checks what the program makes
 * of it. Most tests build a Rig, push bytes into its pty or send commands through its Comm, and
 * then compare the received bursts, the lines and caption in the View and the state of the reply
 * time-out. Many of them rest on real elapsed time, so their waits are chosen against the burst
 * pause and time-out of the rate in use. The masking tests at the end work on plain strings and
 * need no port.
 */
#include "Catalogue.h"
#include "Comm.h"
#include "SecretMask.h"
#include "CommRig.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Qt Test calls the private slots by name: initTestCase first, then the tests in the order
// declared. A slot ending in _data fills the rows for the test of the same name, so the two must
// be renamed together.
class TstLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LanguageSetting = false; }
    void burstsEndAtPause();
    void burstsEndAt1024AndKeepZeros();
    void slowLineWaitsLonger();
    void exactly1024BytesEndABurst();
    void timingsForEveryRate_data();
    void timingsForEveryRate();
    void openingStopsTheReplyTimeout();
    void failedOpenLogsOnce();
    void sendWhileClosed();
    void sendEmptyText();
    void replyTimeoutCountsFromFirstSend();
    void vanishedPortIsClosed();
    void closeDropsUnfinishedBurst();
    void replyStillArrivingIsNotOverdue();
    void maskSecrets_data();
    void maskSecrets();
    void maskAcrossReceives();
};

// Takes the first argument of each recorded signal, oldest first. The spy is not emptied, so its
// size still counts all bursts so far.
static QList<QByteArray> collect(QSignalSpy &spy)
{
    QList<QByteArray> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toByteArray();
    return out;
}

void TstLink::burstsEndAtPause()
{
    Rig rig(QStringLiteral("2400"));   // 150 ms pause ends a burst
    PtyPair &pty = rig.pty;
    View &view = rig.view;
    Comm &comm = rig.comm;
    QVERIFY(comm.PortIsOpen());
    QCOMPARE(view.lines, QStringList());
    QCOMPARE(view.caption, QStringLiteral("Close"));
    QVERIFY(view.pictureOpen);
    QSignalSpy spy(&comm, &Comm::received);
    pty.send("echo\r\n");
    QTest::qWait(20);
    pty.send("+CIPR:9600\r\n");   // well inside the pause: same burst
    // 500 ms is well over the 150 ms pause, so the first burst is closed before OK goes out. With
    // a wait under the pause the two would join and the spy would stay at 1.
    QTest::qWait(500);
    pty.send("OK\r\n");
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(collect(spy), (QList<QByteArray>{"echo\r\n+CIPR:9600\r\n", "OK\r\n"}));
}

void TstLink::burstsEndAt1024AndKeepZeros()
{
    Rig rig;
    PtyPair &pty = rig.pty;
    Comm &comm = rig.comm;
    QSignalSpy spy(&comm, &Comm::received);
    QByteArray data;
    // Each seventh byte, starting with the very first, is zero, so code that treated the data as a
    // C string would lose nearly all of it.
    for (int i = 0; i < 1500; ++i)
        data += char(i % 7 == 0 ? 0 : 'a' + i % 26);
    pty.send(data);
    QTRY_COMPARE(spy.size(), 2);
    const QList<QByteArray> bursts = collect(spy);
    // The 1500 bytes split into 1024 and 476; the rest has to wait for the pause. Joining the two
    // shows that no byte is lost or doubled at the cut.
    QCOMPARE(bursts.at(0).size(), 1024);
    QCOMPARE(bursts.at(0) + bursts.at(1), data);
}

// 1,024 bytes end a burst there and then, not after the pause.
void TstLink::exactly1024BytesEndABurst()
{
    Rig rig(QStringLiteral("300"));   // a 500 ms pause would end it otherwise
    bool reading = false;
    QList<int> sizes;
    QList<bool> inRead;
    // Gone before the values above: no late timer or signal reaches them.
    QObject scope;
    // The flag is true from the arrival of bytes until control is back in the event loop, where
    // the zero timer clears it. A burst handed on within the same call sees true; one ended by the
    // pause's timer would see false.
    QObject::connect(&rig.comm.link(), &SerialLink::arriving, &scope, [&] {
        reading = true;
        QTimer::singleShot(0, &scope, [&] { reading = false; });
    });
    QObject::connect(&rig.comm, &Comm::received, &scope, [&](const QByteArray &b) {
        sizes << int(b.size());
        inRead << reading;
    });
    rig.pty.send(QByteArray(1024, 'a'));
    QTRY_COMPARE(sizes.size(), 1);
    QCOMPARE(sizes.at(0), 1024);
    QVERIFY(inRead.at(0));   // handed on as the bytes came, not by the pause's timer
}

void TstLink::timingsForEveryRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("timeout");
    const struct { const char *rate; int interval, timeout; } rows[] = {
        {"300", 500, 8000},  {"600", 300, 5000},  {"1200", 150, 3000},  {"2400", 150, 3000},
        {"4800", 80, 3000},  {"9600", 50, 3000},  {"14400", 50, 3000},  {"19200", 50, 3000},
        {"38400", 50, 3000}, {"57600", 50, 3000}, {"115200", 50, 3000}};
    // Rows are named after their rate, so a failure report tells which rate broke.
    for (const auto &r : rows)
        QTest::newRow(r.rate) << QString::fromLatin1(r.rate) << r.interval << r.timeout;
}

// The pause that ends a burst and the reply time-out, for every rate of the list.
void TstLink::timingsForEveryRate()
{
    QFETCH(QString, rate);
    QFETCH(int, interval);
    QFETCH(int, timeout);
    Rig rig(rate);
    QVERIFY(rig.comm.PortIsOpen());
    QCOMPARE(rig.comm.link().readIntervalMs(), interval);
    QCOMPARE(rig.comm.replyTimeoutMs(), timeout);
}

// A reply time-out running when the port is opened (again) is stopped.
void TstLink::openingStopsTheReplyTimeout()
{
    Rig rig;
    rig.comm.SendCommand("AT+CIPR?\r\n");
    QVERIFY(rig.comm.replyTimeoutActive());
    rig.comm.OpenComm();
    QVERIFY(rig.comm.PortIsOpen());
    QVERIFY(!rig.comm.replyTimeoutActive());
}

void TstLink::slowLineWaitsLonger()
{
    Rig rig(QStringLiteral("300"));
    PtyPair &pty = rig.pty;
    Comm &comm = rig.comm;
    QCOMPARE(comm.link().readIntervalMs(), 500);
    QCOMPARE(comm.replyTimeoutMs(), 8000);
    QSignalSpy spy(&comm, &Comm::received);
    pty.send("AB");
    QTest::qWait(200);   // a pause that ends a burst at 9600 bit/s, not at 300
    pty.send("CD");
    QTRY_COMPARE(spy.size(), 1);
    // The content is the real check: had the 200 ms gap ended the burst, the first one would hold
    // just "AB".
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("ABCD"));
}

void TstLink::failedOpenLogsOnce()
{
    for (const QString &name : {QStringLiteral("/nonexistent/ttyX"), QString()}) {
        View view;
        view.name = name;
        Comm comm(&view);
        comm.OpenComm();
        QVERIFY(!comm.PortIsOpen());
        // An empty name gives the general message alone; a name that does not exist adds a second
        // line with that name.
        QStringList expected{GetText("lang_Info_ComInuse")};
        if (!name.isEmpty())
            expected << "[Note]: There is no such port: " + name;   // and which one
        QCOMPARE(view.lines, expected);
        QCOMPARE(view.caption, QStringLiteral("Open"));
        QVERIFY(!view.pictureOpen);
    }
    PtyPair pty;
    View view;
    view.name = pty.path();
    // The port exists here, but the speed is not a number, so opening must still fail, with a
    // single line.
    view.baud = QStringLiteral("fast");
    Comm comm(&view);
    comm.OpenComm();
    QVERIFY(!comm.PortIsOpen());
    QCOMPARE(view.lines.size(), 1);
}

void TstLink::sendWhileClosed()
{
    Rig rig;
    PtyPair &pty = rig.pty;
    View &view = rig.view;
    Comm &comm = rig.comm;
    comm.SendCommand("AT\r\n");
    comm.CloseComm();
    // Stopped by hand, so that a time-out found running below could only come from the refused
    // send.
    comm.StopReplyTimeout();
    view.lines.clear();
    comm.SendCommand("ATW\r\n");
    QCOMPARE(view.lines, QStringList{GetText("lang_Info_ComIsOpen")});
    QCOMPARE(comm.LastCommand(), QByteArray("AT\r\n"));
    QVERIFY(!comm.replyTimeoutActive());
    // Only the command sent while the port was open reached the wire; ATW left neither bytes nor a
    // trace in LastCommand.
    QCOMPARE(pty.receive(100), QByteArray("AT\r\n"));
}

void TstLink::sendEmptyText()
{
    Rig rig;
    PtyPair &pty = rig.pty;
    View &view = rig.view;
    Comm &comm = rig.comm;
    comm.SendCommand("AT\r\n");
    comm.StopReplyTimeout();
    // An empty text still counts as a send: it replaces the last command, starts the time-out and
    // is logged with a bare prefix, yet puts no bytes on the wire.
    comm.SendCommand(QByteArray());
    QCOMPARE(comm.LastCommand(), QByteArray());
    QVERIFY(comm.replyTimeoutActive());
    QCOMPARE(view.lines.last(), QStringLiteral("[Send]:"));
    QCOMPARE(pty.receive(100), QByteArray("AT\r\n"));
}

void TstLink::replyTimeoutCountsFromFirstSend()
{
    Rig rig(QStringLiteral("9600"));
    PtyPair &pty = rig.pty;
    View &view = rig.view;
    Comm &comm = rig.comm;
    QCOMPARE(comm.replyTimeoutMs(), 3000);
    comm.SendCommand("AT+CIPR?\r\n");
    QTest::qWait(1200);
    comm.SendCommand("AT+ICF?\r\n");
    // About 1800 ms of the 3000 should be left after the 1200 ms wait; a restart would show nearly
    // 3000.
    QVERIFY(comm.replyTimeoutRemainingMs() < 2500);   // not restarted by the second send
    QCOMPARE(pty.receive(200), QByteArray("AT+CIPR?\r\nAT+ICF?\r\n"));
    QCOMPARE(view.lines, (QStringList{"[Send]:AT+CIPR?\r\n", "[Send]:AT+ICF?\r\n"}));
}

void TstLink::vanishedPortIsClosed()
{
    Rig rig;
    PtyPair &pty = rig.pty;
    View &view = rig.view;
    Comm &comm = rig.comm;
    QVERIFY(comm.PortIsOpen());
    pty.vanish();
    QTRY_VERIFY(!comm.PortIsOpen());
    // Leaves time for a repeated error to be logged, which the exact one-line comparison below
    // would catch.
    QTest::qWait(100);
    QCOMPARE(view.lines, QStringList{GetText("lang_Info_ComInuse")});
    QCOMPARE(view.caption, QStringLiteral("Open"));
    QVERIFY(!comm.link().isOpen());
}

void TstLink::closeDropsUnfinishedBurst()
{
    Rig rig(QStringLiteral("300"));   // a burst ends after a 500 ms pause
    QSignalSpy spy(&rig.comm, &Comm::received);
    rig.pty.send("\r\nOK\r\n");
    QTest::qWait(100);   // read, but the burst is not over yet
    rig.comm.OpenComm();
    QVERIFY(rig.comm.PortIsOpen());
    // Longer than the 500 ms pause, so a burst timer or bytes left over from before the reopen
    // would show up as a signal.
    QTest::qWait(800);
    QCOMPARE(spy.size(), 0);
    // What comes after the reopen is delivered as ever.
    rig.pty.send("\r\nOK\r\n");
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("\r\nOK\r\n"));
}

void TstLink::replyStillArrivingIsNotOverdue()
{
    Rig rig(QStringLiteral("1200"));   // 3000 ms reply time-out, 150 ms pause ends a burst
    QSignalSpy overdue(&rig.comm, &Comm::replyTimedOut);
    rig.comm.SendCommand("AT+CIPSCONT?\r\n");
    // A long reply trickles in for longer than the time-out, as at 1200 bit/s.
    QElapsedTimer t;
    t.start();
    // The 100 ms gaps stay under the 150 ms pause, and at most 40 rounds of 23 bytes make 920,
    // under the 1024 limit. So normally no burst is completed while the 3000 ms pass, and the
    // arriving bytes alone must hold the time-out off.
    while (t.elapsed() < 4000) {
        rig.pty.send("+CIPSTART:1,TCP,h,1,1\r\n");
        QTest::qWait(100);
    }
    QCOMPARE(overdue.size(), 0);
    // Once the line is quiet, the time-out runs its course.
    QTRY_COMPARE_WITH_TIMEOUT(overdue.size(), 1, 5000);
}

void TstLink::maskSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("command") << "AT+CSTT=\"apn\",\"user\",\"secret\"\r\n" << "AT+CSTT=\"apn\",\"user\",\"****\"\r\n";
    QTest::newRow("APN only") << "AT+CSTT=\"CMNET\"\r\n" << "AT+CSTT=\"CMNET\"\r\n";
    QTest::newRow("empty password") << "+CSTT:\"CMNET\",\"\",\"\"\r\n" << "+CSTT:\"CMNET\",\"\",\"\"\r\n";
    QTest::newRow("unquoted") << "+CSTT:a,b,pw\r\nOK" << "+CSTT:a,b,\"****\"\r\nOK";
    QTest::newRow("comma in the password: a fourth item")
        << "AT+CSTT=\"apn\",\"user\",\"se\",\"cret\"\r\n" << "AT+CSTT=\"apn\",\"user\",\"****\"\r\n";
    // The mask runs to the end of the line, not to the next quote, or the rest of such a password
    // would show.
    QTest::newRow("quote in the password") << "AT+CSTT=\"apn\",\"user\",\"se\"cret\"\r\n"
                                           << "AT+CSTT=\"apn\",\"user\",\"****\"\r\n";
    QTest::newRow("unquoted report with more items") << "+CSTT:a,b,se,cret\r\nOK" << "+CSTT:a,b,\"****\"\r\nOK";
    QTest::newRow("cut inside the password") << "\r\n+CSTT:\"apn\",\"u\",\"sec" << "\r\n+CSTT:\"apn\",\"u\",\"****\"";
    // A comma within quotes does not separate items: "u,v" is one account and the password is
    // still the third item.
    QTest::newRow("comma inside a quoted account") << "+CSTT:\"apn\",\"u,v\",\"pw\"" << "+CSTT:\"apn\",\"u,v\",\"****\"";
    QTest::newRow("lower case, blank before =") << "at+cstt =\"a\",\"b\",\"c\"" << "at+cstt =\"a\",\"b\",\"****\"";
    QTest::newRow("report") << "\r\n+CSTT:\"apn\",\"u\",\"pw\"\r\n+CIPSTART:1" << "\r\n+CSTT:\"apn\",\"u\",\"****\"\r\n+CIPSTART:1";
    QTest::newRow("other") << "AT+CIPR?\r\n" << "AT+CIPR?\r\n";
}

void TstLink::maskSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The leading :: is needed, since inside the class the plain name means this test slot.
    QCOMPARE(::maskSecrets(text), shown);
}

void TstLink::maskAcrossReceives()
{
    // The device's APN report, cut in various places.
    const QStringList pieces{"\r\n+CST", "T:\"apn\",\"us", "er\",\"sec", "r", "et\"\r\n+CIPSTART:1,TCP", ",h,1,1\r\nOK"};
    // One object takes all the pieces, because it must remember where in the line the last one
    // stopped: a piece such as "r" has nothing in itself that marks it as part of a password.
    ReceiveMask mask;
    QString shown;
    for (const QString &p : pieces)
        shown += mask.mask(p);
    // Between the account and the line end only the mask is shown.
    const QRegularExpression line("^\r\n\\+CSTT:\"apn\",\"user\",([\"*]+)\r\n\\+CIPSTART:1,TCP,h,1,1\r\nOK$");
    // The group accepts nothing but quotes and asterisks, so one leaked letter fails the match,
    // while the number of asterisks is left open.
    QVERIFY2(line.match(shown).hasMatch(), qPrintable(shown));
    // Once the line has ended, nothing more is masked.
    QCOMPARE(mask.mask("+CIPR:9600,secret"), QStringLiteral("+CIPR:9600,secret"));
}

// Runs without a GUI but with an application object, which the timers and waits above need. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstLink)
#include "tst_link.moc"
