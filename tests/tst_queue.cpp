#include "Catalogue.h"
#include "CommRig.h"
#include "CommandQueue.h"

#include <QElapsedTimer>
#include <QTest>

// The queue on a real port: the test plays the device on the far end of a
// pseudo-terminal, and the bursts reach the queue through the framer.
struct QueueRig : Rig {
    QueueRig()
    {
        QObject::connect(&comm, &Comm::received, &queue, [this](const QByteArray &b) {
            framer.setEcho(queue.out());
            queue.offer(framer.take(b));
            bursts << b;
        });
    }
    // A command with its own time-out; what became of it goes to `ends`.
    void push(const QByteArray &name, int timeoutMs, bool lines = false)
    {
        CommandQueue::Command c;
        c.bytes = name + "\r\n";
        c.timeoutMs = timeoutMs;
        if (lines)
            c.complete = [](const QList<QByteArray> &l) { return !l.isEmpty() && l.last() == "OK"; };
        c.done = [this, name](const CommandReply &r) {
            ends << name + (r.answered ? " <- " + (r.lines.isEmpty() ? r.frame.reply.trimmed() : r.lines.join('|'))
                                       : QByteArray(" timed out"));
            lastSentAtEnd << comm.LastCommand();
        };
        queue.push(c);
    }
    // Waits for the bytes to reach the far end.
    bool sees(const QByteArray &bytes)
    {
        QByteArray got;
        for (QElapsedTimer t; !got.contains(bytes); got += pty.receive(50)) {
            if (!t.isValid())
                t.start();
            else if (t.elapsed() > 20000)
                return false;
        }
        return true;
    }
    LineFramer framer;
    CommandQueue queue{&comm};
    QList<QByteArray> ends, bursts;
    QList<QByteArray> lastSentAtEnd;   // the last command sent with its information line, at each end
};

class TstQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LanguageSetting = false; }
    void nextWaitsForReply();
    void ownTimeoutFires();
    void replyOfLinesAcrossBursts();
    void lateReplyNotTakenForNext();
};

// The second command goes out once the first has its reply, not before.
void TstQueue::nextWaitsForReply()
{
    QueueRig r;
    r.push("AT+A", 0);   // on the line's reply time-out, as the sequences' commands
    r.push("AT+B", 0);
    QVERIFY(r.sees("AT+A\r\n"));
    QVERIFY(r.comm.replyTimeoutActive());
    QCOMPARE(r.pty.receive(300), QByteArray());   // the second waits
    QVERIFY(r.ends.isEmpty());
    r.pty.send("AT+A\r\n");                       // the echo alone is no reply
    r.pty.send("\r\n+A:1\r\nOK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(r.ends, QList<QByteArray>{"AT+A <- +A:1\r\nOK"}, 10000);
    QCOMPARE(r.lastSentAtEnd, QList<QByteArray>{"AT+A\r\n"});
    QVERIFY(r.sees("AT+B\r\n"));
    QCOMPARE(r.ends.size(), 1);
}

// A command's own time-out ends it, and only then does the next go out.
void TstQueue::ownTimeoutFires()
{
    QueueRig r;
    r.push("AT+A", 150);
    r.push("AT+B", 0);
    QVERIFY(r.sees("AT+A\r\n"));
    QVERIFY(!r.comm.replyTimeoutActive());   // a command with a time-out of its own leaves the line's alone
    QTRY_COMPARE_WITH_TIMEOUT(r.ends, QList<QByteArray>{"AT+A timed out"}, 10000);
    QCOMPARE(r.lastSentAtEnd, QList<QByteArray>{QByteArray()});   // B was not out yet
    QVERIFY(r.sees("AT+B\r\n"));
    r.pty.send("\r\nOK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(r.ends.size(), 2, 10000);
    QCOMPARE(r.ends.last(), QByteArray("AT+B <- OK"));
}

void TstQueue::replyOfLinesAcrossBursts()
{
    QueueRig r;
    r.push("AT+A", 600000, true);
    QVERIFY(r.sees("AT+A\r\n"));
    r.pty.send("AT+A\r\n\r\n+A:");
    QTRY_VERIFY_WITH_TIMEOUT(r.bursts.join().endsWith("+A:"), 10000);   // a burst of its own
    QVERIFY(r.ends.isEmpty());
    r.pty.send("1\r\n\r\nOK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(r.ends, QList<QByteArray>{"AT+A <- +A:1|OK"}, 10000);
}

// What a command that ran out of time still brings is not the next one's reply.
void TstQueue::lateReplyNotTakenForNext()
{
    QueueRig r;
    r.push("AT+A", 150);
    r.push("AT+B", 0);
    QVERIFY(r.sees("AT+A\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(r.ends, QList<QByteArray>{"AT+A timed out"}, 10000);
    QVERIFY(r.sees("AT+B\r\n"));
    r.pty.send("AT+A\r\n\r\n+A:1\r\nOK\r\n");   // A's, late
    QTRY_VERIFY_WITH_TIMEOUT(r.bursts.join().endsWith("+A:1\r\nOK\r\n"), 10000);
    r.pty.send("AT+B\r\n\r\n+B:2\r\nOK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(r.ends.size(), 2, 10000);
    QCOMPARE(r.ends.last(), QByteArray("AT+B <- +B:2\r\nOK"));
}

QTEST_GUILESS_MAIN(TstQueue)
#include "tst_queue.moc"
