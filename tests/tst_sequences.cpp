/*
 * Drives the whole configuration tool through its buttons against a simulated device on a serial
 * link, then checks the bytes the device received, the panel fields and the information area. Each
 * test starts a SimProcess first, because the fixture's program.ini needs the port from
 * sim.link(), and only then the AppFixture that uses it. A click starts a read or write sequence
 * that replies, refusals or a time-out carry forward, so tests wait for an information text or a
 * progress flag before comparing. Command-line switches or a state file give the simulator its
 * faults or settings. Simulator and application are local to each test, so no device or panel
 * state passes between tests.
 */
#include "AppFixture.h"
#include "Panel.h"
#include "SerialLink.h"
#include "SimProcess.h"

#include <QTest>

// The whole tool against dtu-sim: real serial link, real panel, real bytes.
class TstSequences : public QObject
{
    Q_OBJECT
private slots:
    void writeAllWorkedExample();
    void readFillsPanel();
    void newLineSettingsWrittenAndReadBack();
    void portFollowsDeviceAtSteps13And14();
    // Qt Test pairs this slot with the next by the _data suffix and runs the test once per row, so
    // the two names must change together.
    void readThenWriteKeepsEveryByte_data();
    void readThenWriteKeepsEveryByte();
    void silentDeviceTimesOut();
    void errorReplyAdvancesLikeOk();
    void splitReplyMovesReadOn();
    void bannerNotice();
    void emptyApnEndsWriteAll();
    void garbageNeverHangs();
};

static QByteArray commands(const QList<QByteArray> &lines)
{
    // Every command gets its own CR LF, the last one included, so the result can be compared with
    // the device's whole input. An empty list gives an empty array.
    QByteArray all;
    for (const QByteArray &l : lines)
        all += l + "\r\n";
    return all;
}

void TstSequences::writeAllWorkedExample()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    QVERIFY(app.main()->comm().PortIsOpen());
    // This one click both sets the default values and runs the write sequence; btn_SetAll is not
    // needed. The comparison below fixes order, spacing and count: 14 commands, with AT+ICF as
    // step 12, AT+CIPR as step 13 and ATW last.
    QTest::mouseClick(app.ui()->btn_Default, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess"));
    const QByteArray host = DefaultServerHost().toLatin1();
    QCOMPARE(sim.received(), commands({"AT+CSTT=\"CMNET\"", "AT+CIPCFG=1,50,0,10,200,1800", "AT+CIPPACK=0,\"4C4F47\"",
                                       "AT+CIPPACK=1,\"4C4F47494E3A31303031\",\"0\"", "AT+CIMOD=\"0\"", "AT + CIPMUX = 0",
                                       "AT + CIPMODE = 1", "AT+CIPSCONT=1,\"TCP\",\"" + host + "\", 2317,1",
                                       "AT+CIPSCONT=2,\"TCP\",\"" + host + "\", 2317,0",
                                       "AT+CIPSCONT=3,\"TCP\",\"" + host + "\", 2317,0",
                                       "AT+CIPSCONT=4,\"TCP\",\"" + host + "\", 2317,0", "AT+ICF=3,3",
                                       "AT+CIPR=115200", "ATW"}));
    // A finished sequence must leave nothing behind: the step counter is back at 1 for the next
    // run, no reply timer is pending and the port stays open.
    QVERIFY(!app.main()->protocol().WriteInProgress());
    QCOMPARE(app.main()->protocol().WriteStep(), 1);
    QVERIFY(!app.main()->comm().replyTimeoutActive());
    QVERIFY(app.main()->comm().PortIsOpen());
    // The information area shows each exchange; the receive lines carry no echo.
    QVERIFY(app.info().contains("  [Send]:AT+CSTT=\"CMNET\""));
    // On the list, contains() matches whole entries, so this asks for a receive entry with nothing
    // after the colon. The next check joins the entries first, which turns it into a substring
    // search.
    QVERIFY(app.info().contains("  [Receive]:"));
    QVERIFY(!app.info().join('\n').contains("[Receive]:AT+"));
}

void TstSequences::readFillsPanel()
{
    QTemporaryDir dir;
    QFile state(dir.filePath("state"));
    QVERIFY(state.open(QIODevice::WriteOnly));
    // The numbers differ from the defaults the write test expects, so a field left unfilled shows
    // up. For example cipcfg1=90 must reach the heartbeat time, where the default command carries
    // 50, and the hex text 4142 must appear decoded as AB. Link 3 is left out on purpose of the
    // checks below: its box must stay unchecked.
    state.write("apn=my.apn\nuser=bob\npassword=pw\ncipcfg1=90\ncipcfg3=30\ncipcfg4=512\ncipcfg5=7200\n"
                "heartbeat=4142\nid=49443031\nidmode=1\nworkmode=1\n"
                "link2=UDP,6000,1,two.example\nlink4=TCP,7000,1,four.example\n");
    // Closing flushes the text to disk before the simulator starts and reads it.
    state.close();
    SimProcess sim({"--state", dir.filePath("state")});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Ui::Tfrm_Main *ui = app.ui();
    QTest::mouseClick(ui->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
    QCOMPARE(sim.received(), QByteArray("AT+CIPR?\r\nAT+ICF?\r\nAT+CIPSCONT?\r\n"));
    QCOMPARE(ui->edtl_HeartbeatTime->text(), QStringLiteral("90"));
    QCOMPARE(ui->edt_WaitTime->text(), QStringLiteral("30"));
    QCOMPARE(ui->edt_WaitLen->text(), QStringLiteral("512"));
    QCOMPARE(ui->edt_RestartTime->text(), QStringLiteral("7200"));
    QCOMPARE(ui->edt_HeartbeatFormat->text(), QStringLiteral("AB"));
    QCOMPARE(ui->edt_DevID->text(), QStringLiteral("ID01"));
    QVERIFY(ui->rb_edt_DevID_1->isChecked());
    QCOMPARE(ui->cbb_WorkMode->currentIndex(), 1);
    // Three separate device values, APN, user and password, come back as one comma-separated panel
    // field.
    QCOMPARE(ui->edt_APN_other->text(), QStringLiteral("my.apn,bob,pw"));
    QVERIFY(ui->edt_APN_other->isEnabled());
    QCOMPARE(ui->cbb_NetProtocol2->currentText(), QStringLiteral("UDP"));
    QCOMPARE(ui->edt_IP2->text(), QStringLiteral("two.example"));
    QCOMPARE(ui->edt_Port2->text(), QStringLiteral("6000"));
    QVERIFY(ui->chk_NetPort2->isChecked());
    QVERIFY(!ui->chk_NetPort3->isChecked());
    QCOMPARE(ui->edt_IP4->text(), QStringLiteral("four.example"));
    QVERIFY(ui->chk_NetPort4->isChecked());
    // The password never shows in the information area.
    QVERIFY(!app.info().join('\n').contains("\"pw\""));
    QVERIFY(app.info().join('\n').contains("+CSTT:\"my.apn\",\"bob\",\"****\""));
}

void TstSequences::newLineSettingsWrittenAndReadBack()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Ui::Tfrm_Main *ui = app.ui();
    // The device moves to 9600 bit/s, even parity, 8 data bits, 2 stop bits.
    ui->cbb_Com_BaudRate->setCurrentIndex(5);
    ui->cbb_Com_Parity->setCurrentIndex(2);
    ui->cbb_Com_Stop->setCurrentIndex(1);
    ui->edt_Port1->setText("4001");
    QTest::mouseClick(ui->btn_SetAll, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess"));
    // Steps 13 and 14 were heard only because the port was reopened first.
    QVERIFY(sim.trace("rx-garbled").isEmpty());
    // The first AT+ICF number stands for data and stop bits together, the second for parity: 8
    // data bits, 2 stop bits and even parity give 1,1. The following test gets 4,0 from 7 data
    // bits, 2 stop bits and odd parity.
    QVERIFY(sim.received().endsWith("AT+ICF=1,1\r\nAT+CIPR=9600\r\nATW\r\n"));
    QCOMPARE(ui->cbb_Open_BaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui->cbb_Open_Parity->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(ui->cbb_Open_Stop->currentText(), QStringLiteral("2"));
    QCOMPARE(app.main()->comm().link().baudRate(), 9600);
    QCOMPARE(app.main()->comm().replyTimeoutMs(), 3000);

    // Power-cycle the device, forget the panel, read everything back.
    sim.restart();
    // The notice follows the start-up banner, so waiting for it means the restarted device is up
    // and was heard at the new line settings before the read begins.
    QVERIFY(app.waitForInfo("lang_Info_SendInfo", 4000));
    // These values differ from the ones written, so the comparisons after the read cannot pass on
    // leftovers. The tool's port stays at 9600, since changing these boxes does not reopen it.
    ui->cbb_Com_BaudRate->setCurrentIndex(10);
    ui->cbb_Com_Parity->setCurrentIndex(0);
    ui->cbb_Com_Stop->setCurrentIndex(0);
    ui->edt_Port1->setText("1");
    QTest::mouseClick(ui->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
    QCOMPARE(ui->cbb_Com_BaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui->cbb_Com_Parity->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(ui->cbb_Com_Byte->currentText(), QStringLiteral("8"));
    QCOMPARE(ui->cbb_Com_Stop->currentText(), QStringLiteral("2"));
    QCOMPARE(ui->edt_Port1->text(), QStringLiteral("4001"));
}

void TstSequences::portFollowsDeviceAtSteps13And14()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Ui::Tfrm_Main *ui = app.ui();
    // The device moves to 9600 bit/s, odd parity, 7 data bits, 2 stop bits.
    ui->cbb_Com_BaudRate->setCurrentIndex(5);
    ui->cbb_Com_Parity->setCurrentIndex(1);
    ui->cbb_Com_Byte->setCurrentIndex(0);
    ui->cbb_Com_Stop->setCurrentIndex(1);
    // The tool's own port settings at each reopen (a pseudo-terminal shows
    // the simulator neither parity nor data bits).
    QStringList opens;
    const SerialLink &link = app.main()->comm().link();
    // Connected after the fixture has opened the port, so only the reopens during the write are
    // recorded. The settings are taken at the moment of the signal, because the second reopen
    // replaces those of the first.
    QObject::connect(&app.main()->comm(), &Comm::portOpened, [&] {
        opens << QStringLiteral("%1 %2 %3 %4").arg(link.baudRate()).arg(link.parity()).arg(link.dataBits()).arg(link.stopBits());
    });
    QTest::mouseClick(ui->btn_SetAll, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess"));
    const QString odd = QString::number(QSerialPort::OddParity), seven = QString::number(QSerialPort::Data7),
                  two = QString::number(QSerialPort::TwoStop);
    // The framing changes first, at the old speed, after AT+ICF; the speed follows after AT+CIPR.
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(opens, (QStringList{"115200 " + odd + " " + seven + " " + two, "9600 " + odd + " " + seven + " " + two}));
    QVERIFY(sim.received().endsWith("AT+ICF=4,0\r\nAT+CIPR=9600\r\nATW\r\n"));
    QVERIFY(sim.trace("rx-garbled").isEmpty());
    // mid(1) drops the line setting traced before the write, leaving the two changes the device
    // itself made.
    QCOMPARE(sim.trace("line").mid(1), (QList<QByteArray>{"115200 7O2", "9600 7O2"}));
}

// A device state in the simulator's own file format.
static QByteArray simState(const QByteArray &apn, const QByteArray &password, const QByteArray &heartbeat,
                           const QByteArray &id, const QByteArray &host)
{
    // Key order and line ends matter, because the round-trip test compares the file saved by the
    // simulator with this text byte for byte. The heartbeat and id are passed as hex text, the
    // other arguments as raw bytes.
    return "apn=" + apn + "\nuser=u\npassword=" + password
           + "\ncipcfg0=1\ncipcfg1=50\ncipcfg2=0\ncipcfg3=10\ncipcfg4=200\ncipcfg5=1800\nheartbeat=" + heartbeat
           + "\nid=" + id + "\nidmode=1\nworkmode=2\ncipmux=0\ncipmode=1\nlink1=UDP,4001,1," + host
           + "\nlink2=TCP,2317,0,b.example\nlink3=TCP,2317,0,c.example\nlink4=TCP,2317,1," + host
           + "\nline=115200,8,N,1\n";
}

void TstSequences::readThenWriteKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::newRow("ASCII") << simState("my.apn", "pw", "4C4F47", "4C4F47494E3A31303031", "a.example");
    QTest::newRow("UTF-8 Chinese") << simState("\xE7\xA7\xBB\xE5\x8A\xA8", "\xE5\xAF\x86", "E8AEBEE5A487",
                                               "E8AEBEE5A48731", "\xE6\x9C\x8D.example");
    // These bytes are not valid UTF-8: D2 calls for a continuation byte and C6 is none. Decoding
    // them as UTF-8 alone would lose them.
    QTest::newRow("GBK Chinese") << simState("\xD2\xC6\xB6\xAF", "\xC3\xDC", "C9E8B1B8", "D6D0CEC4",
                                             "\xB7\xFE\xCE\xF1.example");
    QTest::newRow("binary bytes") << simState("apn", "pw", "FF41AA55", "00FF10", "a.example");
    // A lone zero byte must not be taken for an empty value, and the zeros inside and at the end
    // of the id must not cut it short.
    QTest::newRow("zero byte") << simState("apn", "pw", "00", "41004200", "a.example");
    // A \x escape takes in every hex digit that follows, so the character after it must not be 0-9
    // or a-f; here it is s or a full stop.
    QTest::newRow("high bytes in a host name") << simState("apn", "p\xE9ss", "4C4F47", "4944", "caf\xE9.example");
}

void TstSequences::readThenWriteKeepsEveryByte()
{
    QFETCH(QByteArray, state);
    QTemporaryDir dir;
    const QString path = dir.filePath("state");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(state);
    f.close();
    SimProcess sim({"--state", path});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_ReadSuccess"));
    // U+FFFD is what Qt puts in place of bytes it cannot decode. Once it stands in a field the
    // original byte is gone and cannot be written back.
    QVERIFY(!app.ui()->edt_DevID->text().contains(QChar(0xFFFD)));
    QVERIFY(!app.ui()->edt_IP1->text().contains(QChar(0xFFFD)));
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_Info_SetSuccess"));
    // The device saved (ATW) exactly what it had reported.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), state);
}

void TstSequences::silentDeviceTimesOut()
{
    SimProcess sim({"--silent-from", "2"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
    QVERIFY(app.waitForInfo("lang_receive_Timeout", 8000));
    Protocol &p = app.main()->protocol();
    QVERIFY(!p.ReadInProgress() && !p.WriteInProgress());
    QCOMPARE(p.ReadStep(), 1);
    QVERIFY(!app.main()->comm().replyTimeoutActive());
    // The second query arrived but got no answer. It appears once and no third follows, so a
    // single time-out ends the read without a retry.
    QCOMPARE(sim.received(), QByteArray("AT+CIPR?\r\nAT+ICF?\r\n"));
    QVERIFY(!app.infoContains("lang_Info_ReadSuccess"));
}

void TstSequences::errorReplyAdvancesLikeOk()
{
    SimProcess sim({"--error-at", "3"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    // The sequence runs to its end, and the end names what was refused.
    QTRY_VERIFY_WITH_TIMEOUT(!app.main()->protocol().WriteInProgress(), 10000);
    QVERIFY(sim.received().endsWith("ATW\r\n"));
    QCOMPARE(app.info().last(),
             QStringLiteral("  [Note]: Not all parameters were set, the device refused: AT+CIPPACK=0,\"4C4F47\""));
    QVERIFY(!app.infoContains("lang_Info_SetSuccess"));
}

void TstSequences::splitReplyMovesReadOn()
{
    SimProcess sim({"--split-reply", "200"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    Ui::Tfrm_Main *ui = app.ui();
    // A known selection, so that the last check can tell that the half reply left it alone.
    ui->cbb_Com_BaudRate->setCurrentIndex(3);
    QTest::mouseClick(ui->btn_Read, Qt::LeftButton);
    // Out of step with the device, the read still comes to an end, and no
    // time-out was needed for that.
    QTRY_VERIFY_WITH_TIMEOUT(!app.main()->protocol().ReadInProgress(), 10000);
    QVERIFY(!app.infoContains("lang_receive_Timeout"));
    // The first half of the reply moved the read on: the second query went out
    // before the device had sent the rest of its first reply.
    const QList<QByteArray> trace = sim.traceAll();
    const qsizetype secondQuery = trace.indexOf("rx AT+ICF?\r\n");
    qsizetype endOfFirst = 0;
    // Finds the first sent piece that ends in OK, which completes the first reply. The size test
    // comes first so that at() never goes past the end.
    while (endOfFirst < trace.size() && !(trace.at(endOfFirst).startsWith("tx ") && trace.at(endOfFirst).endsWith("OK\r\n")))
        ++endOfFirst;
    // indexOf() gives -1 for a query that was never received, and -1 would pass the order check
    // below.
    QVERIFY(secondQuery > 0);
    QVERIFY(secondQuery < endOfFirst);
    QCOMPARE(ui->cbb_Com_BaudRate->currentIndex(), 3);   // the half reply matched no speed
}

void TstSequences::bannerNotice()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    sim.restart();
    QTRY_VERIFY(app.info().contains("  [Receive]:TAV-GPRS232-DTU"));
    // This must directly follow the banner check: the notice is due only after a delay, and any
    // wait in between could let it appear.
    QVERIFY(!app.infoContains("lang_Info_SendInfo"));   // 1500 ms later
    QVERIFY(app.waitForInfo("lang_Info_SendInfo", 3000));
    QCOMPARE(app.info().filter(GetText("lang_Info_SendInfo")).size(), 1);
}

void TstSequences::emptyApnEndsWriteAll()
{
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    // Blanks alone count as an empty APN.
    app.main()->panel().SetApnOther("  ");
    QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
    QCOMPARE(app.info(), QStringList{"  " + GetText("lang_Info_APNEmpty")});
    QVERIFY(!app.main()->protocol().WriteInProgress());
    // Runs the event loop for a moment, so that a command sent by mistake would have time to reach
    // the simulator before its input is checked.
    QTest::qWait(100);
    QCOMPARE(sim.received(), QByteArray());
}

void TstSequences::garbageNeverHangs()
{
    SimProcess sim({"--garbage", "--garbage-gap", "120"});
    AppFixture app({{"program.ini", iniWithPort(sim.link())}});
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(app.ui()->btn_Read, Qt::LeftButton);
        // Clicked straight after the read, with no wait between, so the two requests meet while
        // noise is coming in. Only the ending is checked, not the outcome.
        QTest::mouseClick(app.ui()->btn_SetAll, Qt::LeftButton);
        // Whatever the noise does to the sequences, they end.
        QTRY_VERIFY_WITH_TIMEOUT(!app.main()->protocol().ReadInProgress() && !app.main()->protocol().WriteInProgress(),
                                 15000);
    }
}

QTEST_MAIN(TstSequences)
#include "tst_sequences.moc"
