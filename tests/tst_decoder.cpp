/*
 * Feeds written-out device replies to the text helpers and reply decoders and compares the
 * outcome. Most tests are tables, with one reply per row. The decoding test gives each row a fresh
 * ModelPanel, lets one of three decoders fill it and reads fields back as text. Rows that end in
 * an AppError also list fields, which fixes what a decoder has already applied when it gives up.
 */
#include "AppError.h"
#include "ModelPanel.h"
#include "ReplyDecoder.h"

#include <QTest>

class TstDecoder : public QObject
{
    Q_OBJECT
private slots:
    void textOperations();
    void closingOk_data();
    void closingOk();
    void decode_data();
    void decode();
    void speedReported_data();
    void speedReported();
};

void TstDecoder::textOperations()
{
    // Only CR LF pairs go, in the middle as well as at the end; a lone CR or LF stays.
    QCOMPARE(StripTerminator("a\r\nb\rc\nd\r\n"), QStringLiteral("ab\rc\nd"));
    QCOMPARE(StripSpaces(" a b "), QStringLiteral("ab"));
    QCOMPARE(StripQuotes("\"a\"\"b\""), QStringLiteral("ab"));
    // Positions count from 1 and both ends are included: 2 to 4 of "abcdef" is "bcd". An end
    // before the start gives an empty string.
    QCOMPARE(CopyRange("abcdef", 2, 4), QStringLiteral("bcd"));
    QCOMPARE(CopyRange("abcdef", 4, 3), QString());
}

// The closing OK goes only where it stands on a line of its own at the end.
void TstDecoder::closingOk_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("body");
    // The OK and the line end after it go, but the line ends before it stay in the body.
    QTest::newRow("CR LF after") << "+CIPSTART:4,TCP,d,1,0\r\n\r\nOK\r\n" << "+CIPSTART:4,TCP,d,1,0\r\n\r\n";
    QTest::newRow("lone CR after") << "+CIPSTART:4,TCP,d,1,0\r\nOK\r" << "+CIPSTART:4,TCP,d,1,0\r\n";
    QTest::newRow("no line end after") << "x\nOK" << "x\n";
    QTest::newRow("alone") << "OK\r\n" << "";
    // A reply can arrive without its OK. A value that happens to end in those letters must not
    // lose them, quoted or not.
    QTest::newRow("split reply, value ends in OK") << "+CSTT:\"a\",\"b\",\"myOK\"" << "+CSTT:\"a\",\"b\",\"myOK\"";
    QTest::newRow("unquoted value ends in OK") << "+CSTT:a,b,myOK\r\n" << "+CSTT:a,b,myOK\r\n";
    QTest::newRow("NOK line") << "x\r\nNOK\r\n" << "x\r\nNOK\r\n";
    QTest::newRow("OK with a blank") << "x\r\nOK \r\n" << "x\r\nOK \r\n";
}

void TstDecoder::closingOk()
{
    QFETCH(QString, reply);
    QFETCH(QString, body);
    QCOMPARE(StripClosingOk(reply), body);
}

// kind: 1 speed, 2 format, 3 settings. expect: "field=value" after decoding.
void TstDecoder::decode_data()
{
    // A row with fails set expects an AppError, and its expect list is still checked afterwards.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("hexBoxes");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("expect");

    // baud is a position in the list of speeds, not the speed: 9600 is 5 and 300 is 0. A fresh
    // panel stands at 10, so "baud=10" below means that nothing was changed.
    QTest::newRow("speed 9600") << 1 << "+CIPR:9600OK" << false << false << QStringList{"baud=5"};
    QTest::newRow("speed unknown keeps selection") << 1 << "+CIPR:12345OK" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed split before OK") << 1 << "+CIPR:9600" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed key is case-sensitive") << 1 << "+cipr:300OK" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed key between first + and :") << 1 << "x+CIPR:300OK" << false << false << QStringList{"baud=0"};
    // The text joins data bits, stop bits and parity. Each row starts from 71NONE, which is also
    // what unknown codes leave behind.
    QTest::newRow("format 3,3") << 2 << "+ICF:3,3OK" << false << false << QStringList{"format=81NONE"};
    QTest::newRow("format 5,0") << 2 << "+ICF:5,0OK" << false << false << QStringList{"format=71ODD"};
    QTest::newRow("format 1,1") << 2 << "+ICF:1,1OK" << false << false << QStringList{"format=82EVEN"};
    QTest::newRow("format unknown codes") << 2 << "+ICF:9,7OK" << false << false << QStringList{"format=71NONE"};
    QTest::newRow("format not a digit") << 2 << "+ICF:x,3OK" << false << true << QStringList{"format=71NONE"};
    // The format code is applied before the parity is read, so 72 stays although the empty parity
    // throws.
    QTest::newRow("format without parity keeps format") << 2 << "+ICF:4,OK" << false << true << QStringList{"format=72NONE"};

    // The second link has its protocol in small letters and its flag at 0; it must come out as
    // "UDP" and "off".
    const QString links = "+CIPSTART:1,TCP,a.example,1001,1+CIPSTART:2,udp,example,5000,0"
                          "+CIPSTART:3,TCP,c.example,1003,1";
    // Packets arrive as hex digits: 4C4F47 is "LOG" and 49443132 is "ID12", followed by its own
    // flag. Of the six CIPCFG values, the first and third do not appear in cfg.
    QTest::newRow("settings, all groups")
        << 3
        << "+CIPCFG:1,60,0,20,300,3600+CIPPACK:0,4C4F47+CIPPACK:1,49443132,1+CIMOD:2+CIPMODE:1+CIPMUX:0"
           "+CSTT:CMNET,,+" + links + "+CIPSTART:4,TCP,d.example,1004,0"
        << false << false
        << QStringList{"cfg=60/20/300/3600", "hb=LOG", "id=ID12/1", "work=2", "apn=0/CMNET/fixed",
                       "link1=TCP/a.example/1001/on", "link2=UDP/example/5000/off",
                       "link3=TCP/c.example/1003/on", "link4=TCP/d.example/1004/off"};
    QTest::newRow("settings, HEX boxes keep hex") << 3 << "+CIPPACK:0,4C4F47+CIPPACK:1,4142,0" << true << false
                                                  << QStringList{"hb=4C4F47", "id=4142/0"};
    // Unlike +CIPR above, these keys match in small letters too. An unknown key is passed over,
    // and a CIPCFG without values leaves four empty fields.
    QTest::newRow("settings, keys without case, unknown skipped")
        << 3 << "+cimod:3+FOO:1,2+CIPCFG+CIPMODE:x" << false << false << QStringList{"work=3", "cfg=///"};
    // The OK stuck to the number does no harm here; 7 is outside the choices, which gives -1.
    QTest::newRow("settings, CIMOD with OK, out of range") << 3 << "+CIMOD:7OK" << false << false << QStringList{"work=-1"};
    // Groups are applied in order: the 9 stays, then the bad CIMOD throws and work keeps its 0.
    QTest::newRow("settings, CIMOD not a number") << 3 << "+CIPCFG:1,9+CIMOD:xOK" << false << true
                                                  << QStringList{"cfg=9///", "work=0"};
    QTest::newRow("settings, UNINET") << 3 << "+CSTT:UNINET,u,pOK" << false << false << QStringList{"apn=1/UNINET/fixed"};
    // A name that is not a preset is shown as free text. Account and password follow it only when
    // there are exactly three values and they are filled in; with two values the group is skipped
    // and the starting CMNET stays.
    QTest::newRow("settings, other APN with account and password")
        << 3 << "+CSTT:myapn,user,pw" << false << false << QStringList{"apn=0/myapn,user,pw/free"};
    QTest::newRow("settings, other APN with empty account") << 3 << "+CSTT:myapn,," << false << false
                                                            << QStringList{"apn=0/myapn/free"};
    QTest::newRow("settings, other APN with four values: the name alone")
        << 3 << "+CSTT:myapn,u,p,x" << false << false << QStringList{"apn=0/myapn/free"};
    QTest::newRow("settings, other APN with two values skipped") << 3 << "+CSTT:myapn,u" << false << false
                                                                 << QStringList{"apn=0/CMNET/fixed"};
    // The error ends the whole decoding, so the CIMOD:1 behind it is never applied.
    QTest::newRow("settings, empty CSTT fails") << 3 << "+CSTT:+CIMOD:1OK" << false << true << QStringList{"work=0"};
    // Nothing is rolled back: link 1 keeps its new values although link 5 throws.
    QTest::newRow("settings, link 5 fails after link 1 applied")
        << 3 << "+CIPSTART:1,UDP,x,9,1+CIPSTART:5,TCP+CIMOD:1" << false << true
        << QStringList{"link1=UDP/x/9/on", "work=0"};
    QTest::newRow("settings, link 5 alone does nothing") << 3 << "+CIPSTART:5OK" << false << false
                                                         << QStringList{"link1=TCP/h/1/off"};
    QTest::newRow("settings, bad packet fails") << 3 << "+CIPCFG:1,70+CIPPACK:0,4G" << false << true
                                                << QStringList{"cfg=70///", "hb="};
    QTest::newRow("settings, flag with OK stuck to it reads as on") << 3 << "+CIPSTART:4,TCP,d,1,0OK" << false << false
                                                                   << QStringList{"link4=TCP/d/1/on"};
    // Link 5 fails only when there is something to store in it. An unknown protocol gives nothing
    // to store, so decoding goes on and CIMOD sets work to 1; a known protocol or a host throws
    // first.
    QTest::newRow("settings, link 5 with unknown protocol applies nothing")
        << 3 << "+CIPSTART:5,XYZ+CIMOD:1" << false << false << QStringList{"work=1", "link1=TCP/h/1/off"};
    QTest::newRow("settings, link 5 with a protocol to apply fails") << 3 << "+CIPSTART:5,udp+CIMOD:1" << false << true
                                                                     << QStringList{"work=0"};
    QTest::newRow("settings, link 5 with a host to apply fails") << 3 << "+CIPSTART:5,XYZ,h+CIMOD:1" << false << true
                                                                 << QStringList{"work=0"};
    // The byte FF never occurs in UTF-8, so the packet can't be shown as text. Its digits stay,
    // and kept names the field this happened to.
    QTest::newRow("settings, binary packet keeps HEX") << 3 << "+CIPPACK:0,FF41AA55" << false << false
                                                       << QStringList{"hb=FF41AA55", "kept=hb"};
    QTest::newRow("settings, GBK packet keeps HEX") << 3 << "+CIPPACK:1,c9e8b1b8,0" << false << false
                                                    << QStringList{"id=c9e8b1b8/0", "kept=id"};
    // These bytes are valid UTF-8, yet the zero between "A" and "B" is enough to keep the digits,
    // here 410042.
    QTest::newRow("settings, zero byte keeps HEX") << 3 << "+CIPPACK:1,410042,1" << false << false
                                                   << QStringList{"id=410042/1", "kept=id"};
    QTest::newRow("settings, UTF-8 packet as text") << 3 << "+CIPPACK:0,E8AEBEE5A487" << false << false
                                                    << QStringList{"hb=设备", "kept="};
}

void TstDecoder::decode()
{
    QFETCH(int, kind);
    QFETCH(QString, reply);
    QFETCH(bool, hexBoxes);
    QFETCH(bool, fails);
    QFETCH(QStringList, expect);
    ModelPanel panel;
    // All three start at 0, which reads as 71NONE, so a row can tell an untouched format from a
    // decoded one.
    panel.v.comByteIndex = 0;   // "7"
    panel.v.comStopIndex = 0;
    panel.v.comParityIndex = 0;
    panel.v.heartbeatHex = panel.v.devIdHex = hexBoxes;
    bool failed = false;
    // Only AppError counts as the expected failure; another exception type would escape and fail
    // the test.
    try {
        if (kind == 1) decodeSpeedReply(reply, panel);
        else if (kind == 2) decodeFormatReply(reply, panel);
        else decodeSettingsReply(reply, panel);
    } catch (const AppError &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    // Each entry is compared whole, with its field name, so a mismatch shows which field was
    // wrong.
    for (const QString &e : expect) {
        const QString field = e.section('=', 0, 0);
        QCOMPARE(field + "=" + panel.get(field), e);
    }
}

// The speed query's reply is whole once an OK follows its +CIPR: line.
void TstDecoder::speedReported_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("speed");   // null: no speed (yet)
    using L = QList<QByteArray>;
    QTest::newRow("reply") << L{"+CIPR:9600", "OK"} << QStringLiteral("9600");
    // Stray bytes in front of the key on the same line must not hide the speed.
    QTest::newRow("noise before it") << L{"\xF0\x8E+CIPR:300", "OK"} << QStringLiteral("300");
    QTest::newRow("no OK yet") << L{"+CIPR:9600"} << QString();
    // Only an OK after the speed line completes the reply; a different line there, or an OK before
    // it, does not.
    QTest::newRow("a line after it, no OK") << L{"+CIPR:9600", "+ICF:3,3"} << QString();
    QTest::newRow("OK before it only") << L{"OK", "+CIPR:9600"} << QString();
    QTest::newRow("another reply") << L{"+ICF:3,3", "OK"} << QString();
    QTest::newRow("an error") << L{"ERROR"} << QString();
    QTest::newRow("nothing") << L{} << QString();
}

void TstDecoder::speedReported()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, speed);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // arguments.
    const std::optional<QString> got = ::speedReported(lines);
    // A null string stands for no result. QStringLiteral is never null, so the two kinds of row
    // can't be confused.
    QCOMPARE(got.has_value(), !speed.isNull());
    if (got)
        QCOMPARE(*got, speed);
}

QTEST_GUILESS_MAIN(TstDecoder)
#include "tst_decoder.moc"
