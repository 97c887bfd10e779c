/*
 * Talks to the simulator process over its serial link and compares the replies byte for byte. A
 * case starts a SimProcess, opens its link with Terminal and sends lines through ask(), which
 * returns what came back until the line fell quiet. restart() stands for a power cycle: it brings
 * the banner, which has to be read before the next ask() or it would stand in front of that reply.
 * The port is opened before the restart so that the banner is not missed.
 */
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>

// Talks to dtu-sim the way a terminal program would.
class Terminal
{
public:
    bool open(const QString &path, qint32 baud = 115200, QSerialPort::DataBits data = QSerialPort::Data8,
              QSerialPort::Parity parity = QSerialPort::NoParity, QSerialPort::StopBits stop = QSerialPort::OneStop)
    {
        // Closing first lets a case call open() again on the same Terminal to change speed or
        // framing.
        m_port.close();
        m_port.setPortName(path);
        m_port.setBaudRate(baud);
        m_port.setDataBits(data);
        m_port.setParity(parity);
        m_port.setStopBits(stop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        // Drops bytes left over from before, so that the next read() starts with fresh ones.
        m_port.clear();
        return true;
    }
    // Everything that arrives until the line is quiet for 150 ms (or ms pass).
    QByteArray read(int ms = 1500)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Silence counts as the end only after something has arrived. Before that the loop
            // goes on until ms has passed, so an unanswered ask() costs the full 1.5 s. A reply
            // with a pause longer than 150 ms comes back in pieces.
            if (m_port.waitForReadyRead(150))
                out += m_port.readAll();
            else if (!out.isEmpty())
                break;
        }
        return out;
    }
    // The caller supplies the line end. An empty result means that not even an echo came.
    QByteArray ask(const QByteArray &line)
    {
        m_port.write(line);
        m_port.waitForBytesWritten(500);
        return read();
    }

private:
    QSerialPort m_port;
};

class TstSim : public QObject
{
    Q_OBJECT
private slots:
    void conversation();
    void lineSettingsMustMatch();
    void stateSurvivesPowerCycle();
    void silentAfterWindow();
    void faultInjection();
};

void TstSim::conversation()
{
    SimProcess sim;
    QVERIFY(sim.ok());
    Terminal t;
    QVERIFY(t.open(sim.link()));
    sim.restart();
    QCOMPARE(t.read(), QByteArray("TAV-GPRS232-DTU"));
    QCOMPARE(t.ask("AT+CIPR?\r\n"), QByteArray("AT+CIPR?\r\n\r\n+CIPR:115200\r\n\r\nOK\r\n"));
    QCOMPARE(t.ask("AT+ICF?\r\n"), QByteArray("AT+ICF?\r\n\r\n+ICF:3,3\r\n\r\nOK\r\n"));
    const QByteArray settings = t.ask("AT+CIPSCONT?\r\n");
    // Only the start and the end are compared, which leaves the server addresses in between open.
    QVERIFY2(settings.startsWith("AT+CIPSCONT?\r\n\r\n+CIPCFG:1,50,0,10,200,1800\r\n+CIPPACK:0,\"4C4F47\"\r\n"
                                 "+CIPPACK:1,\"4C4F47494E3A31303031\",\"0\"\r\n+CIMOD:\"0\"\r\n+CIPMODE:1\r\n"
                                 "+CIPMUX:0\r\n+CSTT:\"CMNET\",\"\",\"\"\r\n+CIPSTART:1,\"TCP\","),
             settings.constData());
    QVERIFY(settings.endsWith(",2317,0\r\n\r\nOK\r\n"));
    QCOMPARE(settings.count("+CIPSTART:"), 4);

    // Blanks around the plus and equals signs and before the port number are allowed. The commands
    // change the device as they go; channel 2 is looked at again below.
    const QList<QByteArray> accepted{
        "AT+CSTT=\"CMNET\"", "AT+CSTT=\"apn\",\"user\",\"pw\"", "AT+CIPCFG=1,50,0,10,200,1800",
        "AT+CIPPACK=0,\"4C4F47\"", "AT+CIPPACK=1,\"4C4F47494E3A31303031\",\"0\"", "AT+CIMOD=\"3\"",
        "AT + CIPMUX = 0", "AT + CIPMODE = 1", "AT+CIPSCONT=2,\"UDP\",\"srv.example\", 5000,1", "AT"};
    for (const QByteArray &c : accepted)
        QCOMPARE(t.ask(c + "\r\n"), c + "\r\n\r\nOK\r\n");
    // An unknown word, a channel beyond the four, a value that is not hexadecimal and a speed that
    // is not offered: each is echoed and then refused.
    for (const QByteArray &c : {QByteArray("junk"), QByteArray("AT+CIPSCONT=5,\"TCP\",\"h\", 1,1"),
                                QByteArray("AT+CIPPACK=0,\"4G\""), QByteArray("AT+CIPR=1234")})
        QCOMPARE(t.ask(c + "\r\n"), c + "\r\n\r\nERROR\r\n");
    // The accepted command for channel 2 is still in force after the refused ones, and is reported
    // without the blank before 5000.
    QVERIFY(t.ask("AT+CIPSCONT?\r\n").contains("+CIPSTART:2,\"UDP\",\"srv.example\",5000,1\r\n"));
    QVERIFY(sim.received().endsWith("AT+CIPSCONT?\r\n"));
}

void TstSim::lineSettingsMustMatch()
{
    SimProcess sim;
    Terminal t;
    QVERIFY(t.open(sim.link()));
    // The reply still comes with the old framing; the new one applies from the next line on. The
    // speed change below behaves the same way.
    QCOMPARE(t.ask("AT+ICF=4,0\r\n"), QByteArray("AT+ICF=4,0\r\n\r\nOK\r\n"));
    // Still on one stop bit: the device now runs 7O2 and hears only noise.
    // (A pseudo-terminal shows the speed and the stop bits, not parity or data bits.)
    QCOMPARE(t.ask("AT+ICF?\r\n"), QByteArray());
    QVERIFY(!sim.trace("rx-garbled").isEmpty());
    QVERIFY(t.open(sim.link(), 115200, QSerialPort::Data7, QSerialPort::OddParity, QSerialPort::TwoStop));
    QCOMPARE(t.ask("AT+CIPR=9600\r\n"), QByteArray("AT+CIPR=9600\r\n\r\nOK\r\n"));
    QCOMPARE(t.ask("AT+ICF?\r\n"), QByteArray());
    QVERIFY(t.open(sim.link(), 9600, QSerialPort::Data7, QSerialPort::OddParity, QSerialPort::TwoStop));
    QCOMPARE(t.ask("AT+ICF?\r\n"), QByteArray("AT+ICF?\r\n\r\n+ICF:4,0\r\n\r\nOK\r\n"));

    // Both ways: the device's banner reaches a PC on another speed as noise,
    // and what that PC sends stays noise in the device's line until a line end.
    SimProcess fresh;
    Terminal u;
    QVERIFY(u.open(fresh.link(), 9600));
    fresh.restart();
    const QByteArray noise = u.read(5000);
    QVERIFY(!noise.isEmpty());
    for (char c : noise)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x80 || c == 0, noise.toHex().constData());
    QCOMPARE(u.ask("AT\r\n").contains("OK"), false);
    QVERIFY(u.open(fresh.link(), 115200));
    // The leading line end closes the line that still holds the noise, which earns the ERROR. The
    // query after it is then read on its own and answered.
    QCOMPARE(u.ask("\r\nAT+CIPR?\r\n"), QByteArray("\r\n\r\nERROR\r\nAT+CIPR?\r\n\r\n+CIPR:115200\r\n\r\nOK\r\n"));
}

void TstSim::stateSurvivesPowerCycle()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("state");
    {
        // The braces end this simulator before the next one starts on the same state file.
        SimProcess sim({"--state", state});
        Terminal t;
        QVERIFY(t.open(sim.link()));
        QCOMPARE(t.ask("AT+CIPCFG=1,70,0,20,300,3600\r\n"), QByteArray("AT+CIPCFG=1,70,0,20,300,3600\r\n\r\nOK\r\n"));
        QCOMPARE(t.ask("AT+CIMOD=\"2\"\r\n"), QByteArray("AT+CIMOD=\"2\"\r\n\r\nOK\r\n"));
        // ATW stores the current settings. Mode 2 is set before it and mode 1 after it, so the
        // restart has to bring back 2.
        QCOMPARE(t.ask("ATW\r\n"), QByteArray("ATW\r\n\r\nOK\r\n"));
        QCOMPARE(t.ask("AT+CIMOD=\"1\"\r\n"), QByteArray("AT+CIMOD=\"1\"\r\n\r\nOK\r\n"));   // not saved
        sim.restart();
        QCOMPARE(t.read(), QByteArray("TAV-GPRS232-DTU"));
        const QByteArray s = t.ask("AT+CIPSCONT?\r\n");
        QVERIFY(s.contains("+CIPCFG:1,70,0,20,300,3600\r\n"));
        QVERIFY(s.contains("+CIMOD:\"2\"\r\n"));
    }
    SimProcess again({"--state", state});
    Terminal t;
    QVERIFY(t.open(again.link()));
    QVERIFY(t.ask("AT+CIPSCONT?\r\n").contains("+CIPCFG:1,70,0,20,300,3600\r\n"));
}

void TstSim::silentAfterWindow()
{
    SimProcess sim({"--window-ms", "400"});
    Terminal t;
    QVERIFY(t.open(sim.link()));
    QCOMPARE(t.ask("AT\r\n"), QByteArray("AT\r\n\r\nOK\r\n"));
    // 500 ms outlast the window of 400 ms. After that the device does not even echo, until a
    // restart opens a new window.
    QTest::qWait(500);
    QCOMPARE(t.ask("AT\r\n"), QByteArray());
    sim.restart();
    QCOMPARE(t.read(), QByteArray("TAV-GPRS232-DTU"));
    QCOMPARE(t.ask("AT\r\n"), QByteArray("AT\r\n\r\nOK\r\n"));
}

void TstSim::faultInjection()
{
    {
        // Commands are counted from 1: the first is answered, the second gets ERROR, and from the
        // third on nothing comes. Without the echo a reply starts at its own line end.
        SimProcess sim({"--error-at", "2", "--silent-from", "3", "--no-echo"});
        Terminal t;
        QVERIFY(t.open(sim.link()));
        QCOMPARE(t.ask("AT\r\n"), QByteArray("\r\nOK\r\n"));
        QCOMPARE(t.ask("AT\r\n"), QByteArray("\r\nERROR\r\n"));
        QCOMPARE(t.ask("AT\r\n"), QByteArray());
    }
    {
        // The pause of 300 ms is longer than the 150 ms of quiet that end read(), so ask() returns
        // the first part and a second read() collects the rest.
        SimProcess sim({"--split-reply", "300"});
        Terminal t;
        QVERIFY(t.open(sim.link()));
        const QByteArray first = t.ask("AT+CIPR?\r\n");   // ends at the pause
        QVERIFY(first.startsWith("AT+CIPR?\r\n\r\n+CIP"));
        QCOMPARE(first + t.read(), QByteArray("AT+CIPR?\r\n\r\n+CIPR:115200\r\n\r\nOK\r\n"));
    }
    {
        SimProcess sim({"--garbage"});
        Terminal t;
        QVERIFY(t.open(sim.link()));
        QCOMPARE(t.ask("AT\r\n"), QByteArray("AT\r\n\r\nOK\r\n"));
        // The stray bytes come after the reply has ended, late enough for ask() to return it
        // unspoilt and within the 1.5 s of this read.
        QVERIFY(!t.read().isEmpty());
    }
}

// No window is used here, so a plain QCoreApplication will do and no display is needed.
QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
