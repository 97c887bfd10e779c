#include "AppError.h"
#include "ReplyDecoder.h"

#include <QTest>

// The panel as plain data, so the decoding is tested without a window.
class ModelPanel : public PanelAccess
{
public:
    ModelPanel()
    {
        v.apnText = "CMNET";
        for (auto &l : v.links)
            l = LinkValues{false, "TCP", "h", "1"};
    }
    PanelValues values() const override { return v; }
    int comBaudIndex() const override { return baud; }
    void setComBaudIndex(int i) override { baud = i; }
    void setComParityIndex(int i) override { v.comParityIndex = i; }
    void setComByteIndex(int i) override { v.comByteIndex = i; }
    void setComStopIndex(int i) override { v.comStopIndex = i; }
    void setHeartbeatTime(const QString &s) override { v.heartbeatTime = s; }
    void setWaitTime(const QString &s) override { v.waitTime = s; }
    void setWaitLen(const QString &s) override { v.waitLen = s; }
    void setRestartTime(const QString &s) override { v.restartTime = s; }
    void setHeartbeat(const QString &s) override { v.heartbeat = s; }
    void setDevId(const QString &s) override { v.devId = s; }
    void setRegMode0(bool m) override { v.regMode0 = m; }
    void setWorkModeIndex(int i) override { v.workModeIndex = (i >= 0 && i < 4) ? i : -1; }
    void setApnIndex(int i) override { apnIndex = i; }
    void SetApnFixed(const QString &s) override { v.apnText = s; apnState = "fixed"; }
    void SetApnOther(const QString &s) override { v.apnText = s; apnState = "free"; }
    bool hasLink(const QString &n) const override { return QStringList{"1", "2", "3", "4"}.contains(n); }
    LinkValues &link(const QString &n) { return v.links[qBound(1, n.toInt(), 4) - 1]; }
    void setLinkProtocolIndex(const QString &n, int i) override { link(n).protocol = i == 0 ? "TCP" : "UDP"; }
    void setLinkHost(const QString &n, const QString &s) override { link(n).host = s; }
    void setLinkPort(const QString &n, const QString &s) override { link(n).port = s; }
    void setLinkEnabled(const QString &n, bool on) override { link(n).enabled = on; }

    QString get(const QString &name) const
    {
        static const QStringList parity{"NONE", "ODD", "EVEN"};
        if (name == "baud") return QString::number(baud);
        if (name == "format") return QStringList{"7", "8"}.value(v.comByteIndex) + QStringList{"1", "2"}.value(v.comStopIndex) + parity.value(v.comParityIndex);
        if (name == "cfg") return QStringList{v.heartbeatTime, v.waitTime, v.waitLen, v.restartTime}.join('/');
        if (name == "hb") return v.heartbeat;
        if (name == "id") return v.devId + (v.regMode0 ? "/0" : "/1");
        if (name == "work") return QString::number(v.workModeIndex);
        if (name == "apn") return QString::number(apnIndex) + "/" + v.apnText + "/" + apnState;
        if (name.startsWith("link")) {
            const LinkValues &l = v.links[name.mid(4).toInt() - 1];
            return QStringList{l.protocol, l.host, l.port, l.enabled ? "on" : "off"}.join('/');
        }
        return "?";
    }

    PanelValues v;
    int baud = 10;
    int apnIndex = 0;
    QString apnState = "fixed";
};

class TstDecoder : public QObject
{
    Q_OBJECT
private slots:
    void textOperations();
    void decode_data();
    void decode();
};

void TstDecoder::textOperations()
{
    QCOMPARE(StripTerminator("a\r\nb\rc\nd\r\n"), QStringLiteral("ab\rc\nd"));
    QCOMPARE(StripSpaces(" a b "), QStringLiteral("ab"));
    QCOMPARE(StripQuotes("\"a\"\"b\""), QStringLiteral("ab"));
    QCOMPARE(CopyRange("abcdef", 2, 4), QStringLiteral("bcd"));
    QCOMPARE(CopyRange("abcdef", 4, 3), QString());
}

// kind: 1 speed, 2 format, 3 settings. expect: "field=value" after decoding.
void TstDecoder::decode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("hexBoxes");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("expect");

    QTest::newRow("speed 9600") << 1 << "+CIPR:9600OK" << false << false << QStringList{"baud=5"};
    QTest::newRow("speed unknown keeps selection") << 1 << "+CIPR:12345OK" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed split before OK") << 1 << "+CIPR:9600" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed key is case-sensitive") << 1 << "+cipr:300OK" << false << false << QStringList{"baud=10"};
    QTest::newRow("speed key between first + and :") << 1 << "x+CIPR:300OK" << false << false << QStringList{"baud=0"};
    QTest::newRow("format 3,3") << 2 << "+ICF:3,3OK" << false << false << QStringList{"format=81NONE"};
    QTest::newRow("format 5,0") << 2 << "+ICF:5,0OK" << false << false << QStringList{"format=71ODD"};
    QTest::newRow("format 1,1") << 2 << "+ICF:1,1OK" << false << false << QStringList{"format=82EVEN"};
    QTest::newRow("format unknown codes") << 2 << "+ICF:9,7OK" << false << false << QStringList{"format=71NONE"};
    QTest::newRow("format not a digit") << 2 << "+ICF:x,3OK" << false << true << QStringList{"format=71NONE"};
    QTest::newRow("format without parity keeps format") << 2 << "+ICF:4,OK" << false << true << QStringList{"format=72NONE"};

    const QString links = "+CIPSTART:1,TCP,a.example,1001,1+CIPSTART:2,udp,example,5000,0"
                          "+CIPSTART:3,TCP,c.example,1003,1";
    QTest::newRow("settings, all groups")
        << 3
        << "+CIPCFG:1,60,0,20,300,3600+CIPPACK:0,4C4F47+CIPPACK:1,49443132,1+CIMOD:2+CIPMODE:1+CIPMUX:0"
           "+CSTT:CMNET,,+" + links + "+CIPSTART:4,TCP,d.example,1004,0OK"
        << false << false
        << QStringList{"cfg=60/20/300/3600", "hb=LOG", "id=ID12/1", "work=2", "apn=0/CMNET/fixed",
                       "link1=TCP/a.example/1001/on", "link2=UDP/example/5000/off",
                       "link3=TCP/c.example/1003/on", "link4=TCP/d.example/1004/off"};
    QTest::newRow("settings, HEX boxes keep hex") << 3 << "+CIPPACK:0,4C4F47+CIPPACK:1,4142,0OK" << true << false
                                                  << QStringList{"hb=4C4F47", "id=4142/0"};
    QTest::newRow("settings, keys without case, unknown skipped")
        << 3 << "+cimod:3+FOO:1,2+CIPCFG+CIPMODE:x" << false << false << QStringList{"work=3", "cfg=///"};
    QTest::newRow("settings, CIMOD with OK, out of range") << 3 << "+CIMOD:7OK" << false << false << QStringList{"work=-1"};
    QTest::newRow("settings, CIMOD not a number") << 3 << "+CIPCFG:1,9+CIMOD:xOK" << false << true
                                                  << QStringList{"cfg=9///", "work=0"};
    QTest::newRow("settings, UNINET") << 3 << "+CSTT:UNINET,u,pOK" << false << false << QStringList{"apn=1/UNINET/fixed"};
    QTest::newRow("settings, other APN with account and password")
        << 3 << "+CSTT:myapn,user,pwOK" << false << false << QStringList{"apn=0/myapn,user,pw/free"};
    QTest::newRow("settings, other APN with empty account") << 3 << "+CSTT:myapn,,OK" << false << false
                                                            << QStringList{"apn=0/myapn/free"};
    QTest::newRow("settings, other APN with two values skipped") << 3 << "+CSTT:myapn,uOK" << false << false
                                                                 << QStringList{"apn=0/CMNET/fixed"};
    QTest::newRow("settings, empty CSTT fails") << 3 << "+CSTT:+CIMOD:1OK" << false << true << QStringList{"work=0"};
    QTest::newRow("settings, link 5 fails after link 1 applied")
        << 3 << "+CIPSTART:1,UDP,x,9,1+CIPSTART:5,TCP+CIMOD:1" << false << true
        << QStringList{"link1=UDP/x/9/on", "work=0"};
    QTest::newRow("settings, link 5 alone does nothing") << 3 << "+CIPSTART:5OK" << false << false
                                                         << QStringList{"link1=TCP/h/1/off"};
    QTest::newRow("settings, bad packet fails") << 3 << "+CIPCFG:1,70+CIPPACK:0,4G" << false << true
                                                << QStringList{"cfg=70///", "hb="};
    QTest::newRow("settings, last flag 0 stays off") << 3 << "+CIPSTART:4,TCP,d,1,0OK" << false << false
                                                     << QStringList{"link4=TCP/d/1/off"};
}

void TstDecoder::decode()
{
    QFETCH(int, kind);
    QFETCH(QString, reply);
    QFETCH(bool, hexBoxes);
    QFETCH(bool, fails);
    QFETCH(QStringList, expect);
    ModelPanel panel;
    panel.v.comByteIndex = 0;   // "7"
    panel.v.comStopIndex = 0;
    panel.v.comParityIndex = 0;
    panel.v.heartbeatHex = panel.v.devIdHex = hexBoxes;
    bool failed = false;
    try {
        if (kind == 1) decodeSpeedReply(reply, panel);
        else if (kind == 2) decodeFormatReply(reply, panel);
        else decodeSettingsReply(reply, panel);
    } catch (const AppError &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    for (const QString &e : expect) {
        const QString field = e.section('=', 0, 0);
        QCOMPARE(field + "=" + panel.get(field), e);
    }
}

QTEST_GUILESS_MAIN(TstDecoder)
#include "tst_decoder.moc"
