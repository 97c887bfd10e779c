#include "Catalogue.h"
#include "CommRig.h"
#include "ModelPanel.h"
#include "Protocol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// Write-all steps 13 and 14 copy the device's line lists into the PC-port
// lists; here those are the view's indexes.
class Switcher : public PortSwitcher
{
public:
    Switcher(View &view, ModelPanel &panel) : m_view(view), m_panel(panel) {}
    void copyDeviceLinesToPc(bool withBaud) override
    {
        calls << withBaud;
        m_view.parity = m_panel.v.comParityIndex;
        m_view.dataBits = m_panel.v.comByteIndex;
        m_view.stop = m_panel.v.comStopIndex;
        if (withBaud)
            m_view.baud = m_panel.v.comBaudText;
    }
    QList<bool> calls;

private:
    View &m_view;
    ModelPanel &m_panel;
};

// The sequences and the reply parser on a real port, with the panel as data.
// The information area is the view's list of lines.
struct ProtocolRig : Rig {
    ProtocolRig()
    {
        panel.v = factoryPanel();
        view.lines.clear();
        QObject::connect(&protocol, &Protocol::stepSent, [this](bool writing, int step) {
            if (writing)
                lastWriteStep = step;
        });
    }
    // What the tool wrote to the line since the last call.
    QByteArray sent(int ms = 60) { return pty.receive(ms); }
    // Starts a sequence and forgets its first send.
    void start(bool write, bool read)
    {
        if (write)
            protocol.StartWrite();
        if (read)
            protocol.StartRead();
        sent();
        view.lines.clear();
    }

    ModelPanel panel;
    Switcher switcher{view, panel};
    Protocol protocol{&comm, &panel, &switcher, [this](const QString &t) { view.lines << t; }};
    int lastWriteStep = 0;   // steps 13 and 14 go out once the switched port has settled
};

static const QByteArray kOk("\r\nOK\r\n");

class TstProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LanguageSetting = false; }
    // ParseReply, step by step.
    void step1_shortReceivesIgnored();
    void step3_echoAloneDropped();
    void step4_echoRemovedOnceThenLogged();
    void step6_bannerArmsNoticeOnly();
    void step6_secondBannerKeepsNoticeTime();
    void step7_replyStopsTimeout();
    void step9_writeBeforeRead();
    void step10_idleReplyResetsReadStep();
    void step12_readEndsAfterThirdReply();
    void settingsReplyClosingOkLine();
    // The write-all sequence.
    void replyWithoutOStopsWrite();
    void failurePathEndsBothSequences();
    void refusedStepsNamedAtTheEnd();
    void portSwitchStepsFormCommandFirst();
    void boxOpenDuringSwitchHoldsNoStep();
    void endsAreSignalled();
};

void TstProtocol::step1_shortReceivesIgnored()
{
    ProtocolRig r;
    r.start(true, false);
    for (const QByteArray &b : {QByteArray(), QByteArray("O"), QByteArray(1, '\0')})
        r.protocol.ParseReply(b);
    QCOMPARE(r.view.lines, QStringList());
    QVERIFY(r.protocol.WriteInProgress());
    QCOMPARE(r.protocol.WriteStep(), 1);
    QVERIFY(r.comm.replyTimeoutActive());
    QCOMPARE(r.sent(), QByteArray());
}

void TstProtocol::step3_echoAloneDropped()
{
    ProtocolRig r;
    r.protocol.StartWrite();
    QCOMPARE(r.sent(), QByteArray("AT+CSTT=\"CMNET\"\r\n"));
    r.view.lines.clear();
    r.protocol.ParseReply("AT+CSTT=\"CMNET\"\r\n");
    QCOMPARE(r.view.lines, QStringList());
    QVERIFY(r.protocol.WriteInProgress());
    QCOMPARE(r.protocol.WriteStep(), 1);
    QVERIFY(r.comm.replyTimeoutActive());
    QCOMPARE(r.sent(), QByteArray());
}

void TstProtocol::step4_echoRemovedOnceThenLogged()
{
    ProtocolRig r;
    r.start(false, true);
    r.protocol.ParseReply("AT+CIPR?\r\n\r\n+CIPR:9600\r\n\r\nOK\r\n");
    QCOMPARE(r.view.lines.first(), QStringLiteral("[Receive]:\r\n+CIPR:9600\r\n\r\nOK\r\n"));
    QCOMPARE(r.panel.baud, 5);
    QCOMPARE(r.sent(), QByteArray("AT+ICF?\r\n"));
    // Only the first copy of the echo goes.
    r.view.lines.clear();
    r.protocol.ParseReply("x AT+ICF?\r\nAT+ICF?\r\n+ICF:5,0\r\nOK\r\n");
    QCOMPARE(r.view.lines.first(), QStringLiteral("[Receive]:x AT+ICF?\r\n+ICF:5,0\r\nOK\r\n"));
}

void TstProtocol::step6_bannerArmsNoticeOnly()
{
    ProtocolRig r;
    r.start(false, true);
    r.protocol.ParseReply("TAV-GPRS232-DTU");
    QCOMPARE(r.view.lines, QStringList{"[Receive]:TAV-GPRS232-DTU"});
    QVERIFY(r.protocol.startupNoticePending());
    QVERIFY(r.comm.replyTimeoutActive());
    QVERIFY(r.protocol.ReadInProgress());
    QCOMPARE(r.protocol.ReadStep(), 1);
    QCOMPARE(r.sent(), QByteArray());
    // With a line end it is an ordinary reply: the read moves on.
    r.protocol.ParseReply("TAV-GPRS232-DTU\r\n");
    QCOMPARE(r.sent(), QByteArray("AT+ICF?\r\n"));
    QTRY_COMPARE(r.view.lines.count("[Note]: The device has been started, Send The configuration information in 15 "
                                    "seconds.please."),
                 1);
    QVERIFY(!r.protocol.startupNoticePending());
}

// A second banner while the notice is due does not put it off: one notice,
// 1.5 s after the first banner.
void TstProtocol::step6_secondBannerKeepsNoticeTime()
{
    ProtocolRig r;
    r.start(false, false);
    const QString notice = QStringLiteral("[Note]: The device has been started, Send The configuration information in 15 "
                                          "seconds.please.");
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    r.protocol.ParseReply("TAV-GPRS232-DTU");
    QTest::qWait(1000);   // the second banner comes a second later (or more, on a busy machine)
    r.protocol.ParseReply("TAV-GPRS232-DTU");
    // Still due from the first banner: at most half a second left, not 1.5 s
    // anew (or already given, if the machine took that long to get here).
    QVERIFY2(!r.protocol.startupNoticePending() || r.protocol.startupNoticeDueInMs() <= 500,
             qPrintable(QString::number(r.protocol.startupNoticeDueInMs())));
    QTRY_COMPARE_WITH_TIMEOUT(r.view.lines.count(notice), 1, 10000);
    QVERIFY2(sinceFirst.elapsed() >= 1500, qPrintable(QString::number(sinceFirst.elapsed())));
    QVERIFY(!r.protocol.startupNoticePending());
    QCOMPARE(r.view.lines.count(notice), 1);
}

void TstProtocol::step7_replyStopsTimeout()
{
    ProtocolRig r;
    r.comm.SendCommand("AT\r\n");   // from the console: no sequence runs
    QVERIFY(r.comm.replyTimeoutActive());
    r.protocol.ParseReply(kOk);
    QVERIFY(!r.comm.replyTimeoutActive());
    QTest::qWait(r.comm.replyTimeoutMs() + 200);
    QVERIFY(!r.view.lines.join('\n').contains("timeout"));
}

void TstProtocol::step9_writeBeforeRead()
{
    ProtocolRig r;
    r.start(true, true);
    r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
    // The write's next command goes out before the read's next query.
    QCOMPARE(r.sent(), QByteArray("AT+CIPCFG=1,50,0,10,200,1800\r\nAT+ICF?\r\n"));
    QCOMPARE(r.protocol.WriteStep(), 2);
    QCOMPARE(r.protocol.ReadStep(), 2);
    QCOMPARE(r.panel.baud, 5);
}

void TstProtocol::step10_idleReplyResetsReadStep()
{
    ProtocolRig r;
    QCOMPARE(r.protocol.ReadStep(), 0);
    r.protocol.ParseReply("+CIPR:300\r\nOK\r\n");
    QCOMPARE(r.protocol.ReadStep(), 1);
    QCOMPARE(r.panel.baud, 10);   // nothing decoded
    QCOMPARE(r.view.lines, QStringList{"[Receive]:+CIPR:300\r\nOK\r\n"});
}

void TstProtocol::step12_readEndsAfterThirdReply()
{
    ProtocolRig r;
    r.start(false, true);
    r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
    r.protocol.ParseReply("\r\n+ICF:5,0\r\n\r\nOK\r\n");
    QCOMPARE(r.sent(), QByteArray("AT+ICF?\r\nAT+CIPSCONT?\r\n"));
    r.view.lines.clear();
    r.protocol.ParseReply("\r\n+CIMOD:\"2\"\r\n\r\nOK\r\n");
    QCOMPARE(r.view.lines.last(), QStringLiteral("[Note]:Parameter read successfully."));
    QVERIFY(!r.protocol.ReadInProgress());
    QCOMPARE(r.protocol.ReadStep(), 1);
    QVERIFY(!r.comm.replyTimeoutActive());
    QCOMPARE(r.panel.get("work"), QStringLiteral("2"));
    QCOMPARE(r.sent(), QByteArray());
}

void TstProtocol::settingsReplyClosingOkLine()
{
    ProtocolRig r;
    for (const QByteArray &end : {QByteArray("\r\n\r\nOK\r\n"), QByteArray("\r\nOK\r")}) {
        r.start(false, true);
        r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
        r.protocol.ParseReply("\r\n+ICF:3,3\r\n\r\nOK\r\n");
        r.panel.v.links[3].enabled = true;
        r.protocol.ParseReply("\r\n+CIPSTART:4,\"TCP\",\"d.example\",1004,0" + end);
        QVERIFY2(!r.panel.v.links[3].enabled, end.constData());
    }
    // A reply cut before its OK keeps every letter of its last value.
    r.start(false, true);
    r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
    r.protocol.ParseReply("\r\n+ICF:3,3\r\n\r\nOK\r\n");
    r.protocol.ParseReply("\r\n+CSTT:\"apn\",\"user\",\"myOK\"");
    QCOMPARE(r.panel.v.apnText, QStringLiteral("apn,user,myOK"));
}

void TstProtocol::replyWithoutOStopsWrite()
{
    ProtocolRig r;
    r.start(true, false);
    r.protocol.ParseReply("\r\nK\r\n");
    QVERIFY(!r.protocol.WriteInProgress());
    QCOMPARE(r.protocol.WriteStep(), 1);
    QCOMPARE(r.sent(), QByteArray());
    QVERIFY(!r.comm.replyTimeoutActive());
    QCOMPARE(r.view.lines, (QStringList{"[Receive]:\r\nK\r\n",
                                        "[Note]: Writing stopped, the device did not accept: AT+CSTT=\"CMNET\""}));
}

void TstProtocol::failurePathEndsBothSequences()
{
    ProtocolRig r;
    r.start(false, true);
    r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
    r.start(true, false);
    r.protocol.ParseReply("\r\n+ICF:x,3\r\n\r\nOK\r\n");
    QVERIFY(!r.protocol.WriteInProgress());
    QVERIFY(!r.protocol.ReadInProgress());
    QCOMPARE(r.protocol.WriteStep(), 1);
    QCOMPARE(r.protocol.ReadStep(), 1);
    // The write had already sent its next step, which armed the time-out.
    QCOMPARE(r.sent(), QByteArray("AT+CIPCFG=1,50,0,10,200,1800\r\n"));
    QVERIFY(r.comm.replyTimeoutActive());
    QCOMPARE(r.view.lines.last(),
             QStringLiteral("[Note]: The device's reply could not be read, the sequence stopped: 'x' is not a valid "
                            "integer value"));
    // Nothing further goes out on the next reply.
    r.protocol.ParseReply(kOk);
    QCOMPARE(r.sent(), QByteArray());
}

// Answers each step of a running write; refuse holds the steps to answer ERROR.
static void answerWrite(ProtocolRig &r, const QList<int> &refuse)
{
    for (int step = 1; step <= 14; ++step) {
        QVERIFY2(r.protocol.WriteStep() == step, qPrintable(QString::number(step)));
        QTRY_COMPARE(r.lastWriteStep, step);
        r.protocol.ParseReply(refuse.contains(step) ? QByteArray("\r\nERROR\r\n") : kOk);
    }
}

void TstProtocol::refusedStepsNamedAtTheEnd()
{
    ProtocolRig r;
    r.panel.v.apnText = "apn,user,secret";
    r.start(true, false);
    answerWrite(r, {1, 3, 6});
    QVERIFY(!r.protocol.WriteInProgress());
    const QString end = r.view.lines.last();
    QCOMPARE(end, QStringLiteral("[Note]: Not all parameters were set, the device refused: AT+CSTT=\"apn\",\"user\",\"****\"; "
                                 "AT+CIPPACK=0,\"4C4F47\"; AT + CIPMUX = 0"));
    QVERIFY(!r.view.lines.contains("[Note]: Parameter set successfully."));
    // The next write starts with a clean slate.
    r.start(true, false);
    answerWrite(r, {});
    QCOMPARE(r.view.lines.last(), QStringLiteral("[Note]: Parameter set successfully."));
}

void TstProtocol::portSwitchStepsFormCommandFirst()
{
    ProtocolRig r;
    r.start(true, false);
    for (int step = 1; step <= 11; ++step)
        r.protocol.ParseReply(kOk);
    QCOMPARE(r.protocol.WriteStep(), 12);
    r.sent();
    // The panel changes while step 13 waits after reopening the port.
    bool changed = false;
    QObject::connect(&r.comm, &Comm::portOpened, &r.comm, [&] {
        QTimer::singleShot(0, &r.comm, [&] {
            if (!changed) {
                r.panel.v.comBaudText = "9600";
                changed = true;
            }
        });
    });
    r.protocol.ParseReply(kOk);
    QTRY_COMPARE(r.lastWriteStep, 13);
    QVERIFY(changed);
    QCOMPARE(r.sent(), QByteArray("AT+CIPR=115200\r\n"));
    QCOMPARE(r.switcher.calls, QList<bool>{false});
    r.protocol.ParseReply(kOk);
    QTRY_COMPARE(r.lastWriteStep, 14);
    QCOMPARE(r.sent(), QByteArray("ATW\r\n"));
    QCOMPARE(r.switcher.calls, (QList<bool>{false, true}));
    QCOMPARE(r.comm.link().baudRate(), 9600);
}

// A box opened while step 13 waits for the switched port (a modal box runs
// an event loop of its own until it is closed) does not hold the step: it
// goes out while the box is still open.
void TstProtocol::boxOpenDuringSwitchHoldsNoStep()
{
    ProtocolRig r;
    r.start(true, false);
    for (int step = 1; step <= 11; ++step)
        r.protocol.ParseReply(kOk);
    QCOMPARE(r.protocol.WriteStep(), 12);
    r.sent();
    bool sentWhileOpen = false, boxClosed = false;
    QTimer::singleShot(0, [&] {
        QEventLoop box;
        QObject::connect(&r.protocol, &Protocol::stepSent, &box, [&](bool, int step) {
            if (step == 13) {
                sentWhileOpen = true;
                box.quit();
            }
        });
        QTimer::singleShot(20000, &box, &QEventLoop::quit);
        box.exec();
        boxClosed = true;
    });
    r.protocol.ParseReply(kOk);
    QTRY_VERIFY_WITH_TIMEOUT(boxClosed, 30000);
    QVERIFY(sentWhileOpen);
    QVERIFY(r.sent().endsWith("AT+CIPR=115200\r\n"));
}

// Every way a sequence ends is told once, with how it ended.
void TstProtocol::endsAreSignalled()
{
    ProtocolRig r;
    QList<QString> ends;
    QObject::connect(&r.protocol, &Protocol::writeEnded, [&](SequenceEnd e) { ends << "write " + QString::number(int(e)); });
    QObject::connect(&r.protocol, &Protocol::readEnded, [&](SequenceEnd e) { ends << "read " + QString::number(int(e)); });
    auto expect = [&](const QString &end) {
        QCOMPARE(ends, QStringList{end});
        ends.clear();
    };
    r.start(true, false);
    answerWrite(r, {});
    expect("write " + QString::number(int(SequenceEnd::Done)));
    r.start(true, false);
    answerWrite(r, {2});
    expect("write " + QString::number(int(SequenceEnd::Refused)));
    r.start(true, false);
    r.protocol.ParseReply("\r\nK\r\n");
    expect("write " + QString::number(int(SequenceEnd::Stopped)));
    r.start(false, true);
    r.protocol.tmr_TimeOutTimer();
    expect("read " + QString::number(int(SequenceEnd::TimedOut)));
    r.start(false, true);
    r.protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
    r.protocol.ParseReply("\r\n+ICF:x,3\r\n\r\nOK\r\n");
    expect("read " + QString::number(int(SequenceEnd::Failed)));
    r.start(false, true);
    for (int i = 0; i < 3; ++i)
        r.protocol.ParseReply(kOk);
    expect("read " + QString::number(int(SequenceEnd::Done)));
    r.panel.v.apnText.clear();
    r.start(true, false);
    expect("write " + QString::number(int(SequenceEnd::Stopped)));
    // A reply while nothing runs ends nothing.
    r.protocol.ParseReply(kOk);
    QCOMPARE(ends, QStringList());
}

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
