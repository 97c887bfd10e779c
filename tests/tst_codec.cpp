/*
 * Checks the conversions between panel text and device bytes, and the AT command formed for a
 * write step. The functions are called directly, with no port or window, mostly from tables of
 * input and expected result. Command rows start from a copy of factoryPanel() and change just the
 * fields at issue, so the expected strings also pin the factory values. Text and bytes are checked
 * in both directions, because device data has to survive being shown and written back.
 */
#include "AppError.h"
#include "Commands.h"
#include "DeviceText.h"
#include "HexCodec.h"
#include "ModelPanel.h"

#include <QTest>

// Lets PanelValues travel through a test table as a QVariant; it has to stand at global scope,
// ahead of the first addColumn<PanelValues>.
Q_DECLARE_METATYPE(PanelValues)

class TstCodec : public QObject
{
    Q_OBJECT
private slots:
    void strToHex_data();
    void strToHex();
    void hexToStr_data();
    void hexToStr();
    void roundTrip();
    void deviceText_data();
    void deviceText();
    void splitList_data();
    void splitList();
    void writeCommands_data();
    void writeCommands();
    void formatAndParityCodes_data();
    void formatAndParityCodes();
    void emptyApnFormsNothing();
};

void TstCodec::strToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("LOG") << "LOG" << "4C4F47";
    QTest::newRow("LOGIN:1001") << "LOGIN:1001" << "4C4F47494E3A31303031";
    QTest::newRow("empty") << "" << "";
    // U+00FF is written as its two UTF-8 bytes C3 BF, not as the single byte FF.
    QTest::newRow("upper case, local bytes") << QString(QChar(0xFF)) << "C3BF";
}

void TstCodec::strToHex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(StrToHexText(text), hex);
}

void TstCodec::hexToStr_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    // A row with an error expects an AppError with exactly that message; its text column is then
    // not looked at.
    QTest::addColumn<QString>("error");
    QTest::newRow("lower case") << "4c4f47" << "LOG" << "";
    QTest::newRow("upper case") << "4C4F47" << "LOG" << "";
    // Seven digits make three pairs and the last 4 is dropped without an error. By the same rule a
    // single digit gives empty text.
    QTest::newRow("odd digit dropped") << "4C4F474" << "LOG" << "";
    QTest::newRow("single digit") << "4" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("zero byte ends the text") << "410042" << "A" << "";
    QTest::newRow("bytes that are no UTF-8 stay bytes") << "41E9" << QStringLiteral("A\uEFE9") << "";
    QTest::newRow("bad pair") << "414G" << "" << "'$4G' is not a valid integer value";
    // Blanks are not trimmed: " 41" is cut into " 4" and "1", and the first pair is refused.
    QTest::newRow("blank in pair") << " 41" << "" << "'$ 4' is not a valid integer value";
    QTest::newRow("plain text") << "LOG" << "" << "'$LO' is not a valid integer value";
}

void TstCodec::hexToStr()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QFETCH(QString, error);
    try {
        const QString got = HexTextToStr(hex);
        // Without this line, a missing exception would pass unnoticed whenever the result happened
        // to be empty. The opposite case, an unexpected exception, fails in the handler because
        // its message is compared with an empty one.
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(got, text);
    } catch (const AppError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstCodec::roundTrip()
{
    for (const QString &s : {QStringLiteral("LOGIN:1001"), QStringLiteral("设备 ID,\"x\""), QStringLiteral("~!@#$%^&*()")})
        QCOMPARE(HexTextToStr(StrToHexText(s)), s);
}

// Device bytes as window text: the text shown, and the bytes it gives back.
void TstCodec::deviceText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");
    QTest::newRow("ASCII") << QByteArray("LOGIN:1001") << "LOGIN:1001" << true;
    QTest::newRow("UTF-8 Chinese") << QByteArray("\xE8\xAE\xBE\xE5\xA4\x87") << "设备" << true;
    QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("\U0001F600") << true;
    // Read as UTF-8 where it happens to be valid: no plain text, but every byte comes back.
    QTest::newRow("GBK Chinese") << QByteArray("\xC9\xE8\xB1\xB8") << QStringLiteral("\uEFC9\u8C78") << false;
    // The literal is split because a hex escape takes every hex digit after it: "\xFFA" would be
    // read as one escape.
    QTest::newRow("binary bytes") << QByteArray("\xFF" "A" "\xAA" "U") << QStringLiteral("\uEFFFA\uEFAAU") << false;
    // Both lengths are given, since the zero would otherwise end the literal early. Here the zero
    // byte stays in the text, whereas HexTextToStr stops at it.
    QTest::newRow("zero byte") << QByteArray("A\0B", 3) << QString::fromUtf16(u"A\0B", 3) << false;
    QTest::newRow("control byte") << QByteArray("A\r\n") << "A\r\n" << false;
    QTest::newRow("high byte in a host name") << QByteArray("caf\xE9.example") << QStringLiteral("caf\uEFE9.example")
                                              << false;
    QTest::newRow("UTF-8 of a stand-in goes byte by byte")
        << QByteArray("\xEE\xBF\xA9") << QStringLiteral("\uEFEE\uEFBF\uEFA9") << false;
    // Read leniently, C0 AF would be "/" and come back as the single byte 2F.
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << QStringLiteral("\uEFC0\uEFAF") << false;
    QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\xAF") << QStringLiteral("\uEFE0\uEF80\uEFAF")
                                              << false;
    QTest::newRow("cut sequence at the end") << QByteArray("A\xE8\xAE") << QStringLiteral("A\uEFE8\uEFAE") << false;
    QTest::newRow("empty") << QByteArray() << "" << true;
}

void TstCodec::deviceText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, plain);
    // The :: is needed because the slot of the same name hides the free function inside the class.
    QCOMPARE(::deviceText(bytes), text);
    // U+FFFD would mean that a byte was replaced and could not be recovered.
    QVERIFY(!::deviceText(bytes).contains(QChar(0xFFFD)));
    QCOMPARE(deviceBytes(text), bytes);
    QCOMPARE(isPlainText(bytes), plain);
    QCOMPARE(HexTextToBytes(StrToHexText(text)), bytes);
}

void TstCodec::splitList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("one") << "CMNET" << QStringList{"CMNET"};
    QTest::newRow("three") << "apn,user,pass" << QStringList{"apn", "user", "pass"};
    // A comma promises another item, so "apn," has two, the second empty, while empty or blank
    // text has none at all.
    QTest::newRow("trailing comma") << "apn," << QStringList{"apn", ""};
    QTest::newRow("blank ends an item") << "my apn" << QStringList{"my", "apn"};
    QTest::newRow("leading blanks and controls skipped") << " \t\r\napn" << QStringList{"apn"};
    QTest::newRow("empty between commas") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("blanks between commas") << "a,  ,b" << QStringList{"a", "", "b"};
    // Inside quotes a comma is ordinary text and "" stands for one quote, so the first item is
    // a,b"c.
    QTest::newRow("quoted with comma and doubled quote") << "\"a,b\"\"c\",d" << QStringList{"a,b\"c", "d"};
    QTest::newRow("unclosed quote takes the rest") << "\"abc,def" << QStringList{"abc,def"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
}

void TstCodec::splitList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(::splitList(text), items);
}

void TstCodec::writeCommands_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<PanelValues>("values");
    QTest::addColumn<QString>("command");
    const PanelValues f = factoryPanel();
    QTest::newRow("1 CMNET") << 1 << f << "AT+CSTT=\"CMNET\"";
    PanelValues apn3 = f;
    apn3.apnText = "apn,user,pw";
    QTest::newRow("1 three items") << 1 << apn3 << "AT+CSTT=\"apn\",\"user\",\"pw\"";
    PanelValues apnComma = f;
    apnComma.apnText = "apn,";
    // The empty second item is still sent, as a pair of quotes.
    QTest::newRow("1 trailing comma") << 1 << apnComma << "AT+CSTT=\"apn\",\"\"";
    QTest::newRow("2") << 2 << f << "AT+CIPCFG=1,50,0,10,200,1800";
    QTest::newRow("3 plain") << 3 << f << "AT+CIPPACK=0,\"4C4F47\"";
    PanelValues hex = f;
    // An unticked box has the text converted, LOG to 4C4F47; a ticked one sends the field's text
    // as it stands.
    hex.heartbeatHex = hex.devIdHex = true;
    hex.regMode0 = false;
    QTest::newRow("3 HEX ticked") << 3 << hex << "AT+CIPPACK=0,\"LOG\"";
    QTest::newRow("4 plain") << 4 << f << "AT+CIPPACK=1,\"4C4F47494E3A31303031\",\"0\"";
    QTest::newRow("4 HEX ticked, mode 1") << 4 << hex << "AT+CIPPACK=1,\"LOGIN:1001\",\"1\"";
    QTest::newRow("5") << 5 << f << "AT+CIMOD=\"0\"";
    PanelValues noMode = f;
    noMode.workModeIndex = -1;
    QTest::newRow("5 no selection") << 5 << noMode << "AT+CIMOD=\"-1\"";
    // Blanks inside the expected commands count, here around the signs and in later rows before
    // the port number.
    QTest::newRow("6") << 6 << f << "AT + CIPMUX = 0";
    QTest::newRow("7") << 7 << f << "AT + CIPMODE = 1";
    // The first number is the step less 7, so step 8 gives 1 and step 11 gives 4; the last one is
    // 1 for enabled and 0 for disabled.
    QTest::newRow("8 enabled") << 8 << f << "AT+CIPSCONT=1,\"TCP\",\"host.example\", 2317,1";
    QTest::newRow("11 disabled") << 11 << f << "AT+CIPSCONT=4,\"TCP\",\"host.example\", 2317,0";
    QTest::newRow("12") << 12 << f << "AT+ICF=3,3";
    QTest::newRow("13") << 13 << f << "AT+CIPR=115200";
    QTest::newRow("14") << 14 << f << "ATW";
}

void TstCodec::writeCommands()
{
    QFETCH(int, step);
    QFETCH(PanelValues, values);
    QFETCH(QString, command);
    const std::optional<QString> got = writeCommandText(step, values);
    // Has to come before *got, as reading an empty optional is undefined.
    QVERIFY(got.has_value());
    QCOMPARE(*got, command);
}

void TstCodec::formatAndParityCodes_data()
{
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("stopIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<QString>("command");
    // The second number is not the parity index itself: index 0 gives 3, 1 gives 0 and 2 gives 1,
    // and no selection counts as 0. The first number falls back to 3 when data or stop bits are
    // not selected.
    QTest::newRow("8E2") << 1 << 1 << 2 << "AT+ICF=1,1";
    QTest::newRow("7N1") << 0 << 0 << 0 << "AT+ICF=5,3";
    QTest::newRow("7O2") << 0 << 1 << 1 << "AT+ICF=4,0";
    QTest::newRow("8, no stop selected") << 1 << -1 << -1 << "AT+ICF=3,3";
    QTest::newRow("no data bits selected") << -1 << 1 << 2 << "AT+ICF=3,1";
}

void TstCodec::formatAndParityCodes()
{
    QFETCH(int, byteIndex);
    QFETCH(int, stopIndex);
    QFETCH(int, parityIndex);
    QFETCH(QString, command);
    PanelValues v = factoryPanel();
    v.comByteIndex = byteIndex;
    v.comStopIndex = stopIndex;
    v.comParityIndex = parityIndex;
    QCOMPARE(*writeCommandText(12, v), command);
}

void TstCodec::emptyApnFormsNothing()
{
    PanelValues v = factoryPanel();
    // A null string and one of blanks both hold no items, so step 1 yields no command rather than
    // one without arguments.
    for (const QString &apn : {QString(), QStringLiteral("   ")}) {
        v.apnText = apn;
        QVERIFY(!writeCommandText(1, v).has_value());
    }
    // 0 and 15 lie just outside the steps 1 to 14 and give no command either.
    QVERIFY(!writeCommandText(0, v).has_value());
    QVERIFY(!writeCommandText(15, v).has_value());
}

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
