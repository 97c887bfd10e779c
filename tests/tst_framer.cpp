/*
 * Feeds byte bursts to a LineFramer and checks the lines, stripped echo, banner and noise marks it
 * reports for them. Each slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once per row. Tests over several bursts merge the frames into one result, while the others
 * read single frames directly. A framer keeps state between bursts, so each case starts with a new
 * one, and the echo is set before the first burst.
 */
#include "LineFramer.h"

#include <QTest>

using Lines = QList<QByteArray>;

static const QByteArray kBanner("TAV-GPRS232-DTU");

class TstFramer : public QObject
{
    Q_OBJECT
private slots:
    void linesWhereverSplit_data();
    void linesWhereverSplit();
    void oneBurst_data();
    void oneBurst();
    void bannerNotSeenTwice();
    void reopenDropsUnfinishedLine();
    void endlessLineIsCut();
};

struct Fed {
    Lines lines;
    bool banner = false;
};

// The framer comes by reference, so a line begun in one burst can end in a later one. Lines add up
// in order, and the banner mark, once set, stays set through later frames.
static Fed feed(LineFramer &f, const QList<QByteArray> &bursts)
{
    Fed out;
    for (const QByteArray &b : bursts) {
        const Frame fr = f.take(b);
        out.lines += fr.lines;
        out.banner = out.banner || fr.bannerSeen;
    }
    return out;
}

void TstFramer::linesWhereverSplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<bool>("banner");
    const QByteArray q("AT+CIPR?\r\n");
    // The blank lines between CR LF pairs give no entries, so only two lines are expected. Cut
    // between CR and LF, the stream must still yield just these two.
    QTest::newRow("echo, CR LF") << q + "\r\n+CIPR:9600\r\n\r\nOK\r\n" << q << Lines{"+CIPR:9600", "OK"} << false;
    QTest::newRow("no echo") << QByteArray("\r\n+CIPR:9600\r\n\r\nOK\r\n") << q << Lines{"+CIPR:9600", "OK"} << false;
    QTest::newRow("LF only") << QByteArray("AT+CIPR?\n+CIPR:300\nOK\n") << q << Lines{"+CIPR:300", "OK"} << false;
    QTest::newRow("CR only") << QByteArray("AT+CIPR?\r+CIPR:300\rOK\r") << q << Lines{"+CIPR:300", "OK"} << false;
    QTest::newRow("LF CR") << QByteArray("\n\r+ICF:3,3\n\rOK\n\r") << q << Lines{"+ICF:3,3", "OK"} << false;
    QTest::newRow("echo of another command stays")
        << QByteArray("AT+ICF?\r\nOK\r\n") << q << Lines{"AT+ICF?", "OK"} << false;
    QTest::newRow("echo inside a line stays")
        << QByteArray("xAT+CIPR?\r\nOK\r\n") << q << Lines{"xAT+CIPR?", "OK"} << false;
    QTest::newRow("zero bytes are data")
        << "\r\n+CIPPACK:0,\"00" + QByteArray(1, '\0') + "\"\r\nOK\r\n" << QByteArray()
        << Lines{"+CIPPACK:0,\"00" + QByteArray(1, '\0') + "\"", "OK"} << false;
    // The length 4 is given because the literal holds a zero byte, where a plain C string would
    // end. The banner has no line end here, so it is seen but is not a line.
    QTest::newRow("noise, then the banner") << QByteArray("\xF0\x8E\x00\x7F", 4) + kBanner << QByteArray()
                                            << Lines{} << true;
    QTest::newRow("banner, a line after it")
        << kBanner + "\r\nOK\r\n" << QByteArray() << Lines{kBanner, "OK"} << true;
    // The banner has 15 characters; the first 14 with a line end are an ordinary line.
    QTest::newRow("banner cut short") << kBanner.left(14) + "\r\n" << QByteArray() << Lines{kBanner.left(14)} << false;
    QTest::newRow("unfinished line is no line") << QByteArray("\r\n+CIPR:96") << QByteArray() << Lines{} << false;
}

// A stream gives the same lines and the same banner whole, cut in two at
// any byte, and byte by byte.
void TstFramer::linesWhereverSplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, echo);
    QFETCH(Lines, lines);
    QFETCH(bool, banner);
    QList<QList<QByteArray>> ways{{stream}};
    // Starts at 1 so that neither half is empty. A stream of 10 bytes is tried in 11 ways: whole,
    // 9 cuts and byte by byte.
    for (qsizetype i = 1; i < stream.size(); ++i)
        ways << QList<QByteArray>{stream.left(i), stream.mid(i)};
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes << QByteArray(1, c);
    ways << bytes;
    for (const QList<QByteArray> &bursts : ways) {
        LineFramer f;
        f.setEcho(echo);
        const Fed got = feed(f, bursts);
        // In the hex dump, 7c marks the places where the stream was cut.
        const QByteArray how = "cut as " + bursts.join('|').toHex(' ');
        QVERIFY2(got.lines == lines, how.constData());
        QVERIFY2(got.banner == banner, how.constData());
    }
}

void TstFramer::oneBurst_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("echoOnly");
    QTest::addColumn<bool>("banner");
    QTest::addColumn<bool>("noise");
    const QByteArray q("AT+ICF?\r\n");
    QTest::newRow("echo alone") << q << q << QByteArray() << true << false << false;
    QTest::newRow("echo and reply") << q + "\r\nOK\r\n" << q << QByteArray("\r\nOK\r\n") << false << false << false;
    // The echo is taken out even behind other bytes, but only once: the second copy stays in the
    // reply.
    QTest::newRow("first echo only goes")
        << "x " + q + q + "OK" << q << "x " + q + "OK" << false << false << false;
    QTest::newRow("no echo") << QByteArray("\r\nOK\r\n") << q << QByteArray("\r\nOK\r\n") << false << false << false;
    QTest::newRow("banner") << kBanner << q << kBanner << false << true << false;
    QTest::newRow("banner after the echo") << q + kBanner << q << kBanner << false << true << false;
    // This mark is narrower than bannerSeen, which the stream table expects to be true for a
    // banner followed by a line end.
    QTest::newRow("banner with a line end is a reply")
        << kBanner + "\r\n" << q << kBanner + "\r\n" << false << false << false;
    QTest::newRow("zero byte") << QByteArray("O\0K", 3) << q << QByteArray("O\0K", 3) << false << false << true;
    QTest::newRow("high byte") << QByteArray("\xD5\xE2") << QByteArray() << QByteArray("\xD5\xE2") << false << false
                               << true;
    QTest::newRow("DEL") << QByteArray("\x7F") << QByteArray() << QByteArray("\x7F") << false << false << true;
}

void TstFramer::oneBurst()
{
    QFETCH(QByteArray, burst);
    QFETCH(QByteArray, echo);
    LineFramer f;
    f.setEcho(echo);
    const Frame fr = f.take(burst);
    // The raw bytes keep the echo; only the reply loses it.
    QCOMPARE(fr.bytes, burst);
    QTEST(fr.reply, "reply");
    QTEST(fr.echoOnly, "echoOnly");
    QTEST(fr.banner, "banner");
    QTEST(fr.noise, "noise");
}

// A banner is told in the burst it ends in, not again in the next one.
void TstFramer::bannerNotSeenTwice()
{
    LineFramer f;
    QVERIFY(f.take(kBanner).bannerSeen);
    QVERIFY(!f.take("U").bannerSeen);
    QVERIFY(!f.take(kBanner.left(7)).bannerSeen);
    QVERIFY(f.take(kBanner.mid(7)).bannerSeen);
    QVERIFY(f.take(kBanner).bannerSeen);   // a second power-up
}

void TstFramer::reopenDropsUnfinishedLine()
{
    LineFramer f;
    f.take("+CIPR:96");
    f.take(kBanner.left(5));
    f.reset();
    // Without the reset, the first line would be +CIPR:96 joined to the whole banner.
    const Frame fr = f.take(kBanner.mid(5) + "\r\nOK\r\n");
    QCOMPARE(fr.lines, (Lines{kBanner.mid(5), "OK"}));
    QVERIFY(!fr.bannerSeen);
}

void TstFramer::endlessLineIsCut()
{
    // Ten bursts make 10240 bytes with no line end, so no line may come out yet. The line end then
    // releases the first kMaxLine bytes, and the next line arrives whole. This needs kMaxLine to
    // be no more than 10240.
    LineFramer f;
    for (int i = 0; i < 10; ++i)
        QVERIFY(f.take(QByteArray(1024, 'x')).lines.isEmpty());
    const Frame fr = f.take("\r\nOK\r\n");
    QCOMPARE(fr.lines, (Lines{QByteArray(LineFramer::kMaxLine, 'x'), "OK"}));
}

QTEST_GUILESS_MAIN(TstFramer)
#include "tst_framer.moc"
