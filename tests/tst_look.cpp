// The windows as the operator sees them, on a 1024x768 screen, in both
// languages: sizes, fits, places, and what the keyboard does.
#include "AppFixture.h"
#include "Bench.h"
#include "BenchUi.h"
#include "Dialogs.h"
#include "FitLabel.h"
#include "LookCheck.h"
#include "SimProcess.h"
#include "StationWindow.h"
#include "UnitCounter.h"
#include "UnitList.h"
#include "WindowLook.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGlyphRun>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRawFont>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextLayout>
#include <QTreeView>

namespace {

QByteArray benchIni(bool chinese, const QString &com1 = QStringLiteral("/nonexistent"), const QByteArray &more = {})
{
    return iniWithPort(com1, chinese,
                       "[Bench]\r\nVerify=1\r\nNumbering=1\r\nPattern=LOGIN:{n:4}\r\nNextNumber=42\r\n" + more);
}

// The texts the widgets of a window show now, visible ones only, with their tooltips.
QString visibleTexts(QWidget *window)
{
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible()) {
            out << shownText(w);
            if (!w->toolTip().isEmpty())
                out << QStringLiteral("tooltip:") + w->toolTip();
        }
    return out.join(QLatin1Char('\n'));
}

// Where a widget is, in its window's coordinates.
QRect placeIn(QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The station seen at a glance: the window check, the port names at twice
// the program's size, tiles of one size in straight rows whose lines keep
// together, the port list beside its label.
QStringList stationProblems(StationWindow *w)
{
    QStringList out = lookProblems(w);
    const QList<StationTile *> &tiles = w->tiles();
    // The shift's line is said whole, never shortened.
    if (auto *shift = w->findChild<FitLabel *>(QStringLiteral("lbl_StationShift")); shift && shift->shortened())
        out << QStringLiteral("the shift's line is shortened: %1").arg(shift->fullText());
    for (StationTile *t : tiles) {
        if (QFontInfo(t->port->font()).pixelSize() < 2 * programPixels())
            out << QStringLiteral("%1: port name %2 px high").arg(t->objectName()).arg(QFontInfo(t->port->font()).pixelSize());
        if (t->size() != tiles.first()->size())
            out << QStringLiteral("%1 is %2x%3, the first tile %4x%5").arg(t->objectName()).arg(t->width()).arg(t->height())
                       .arg(tiles.first()->width()).arg(tiles.first()->height());
        // Its lines one below the other, without wide gaps.
        QList<QWidget *> lines;
        for (QLabel *l : t->findChildren<QLabel *>())
            if (l->isVisible())
                lines << l;
        std::sort(lines.begin(), lines.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        for (int i = 1; i < lines.size(); ++i)
            if (lines.at(i)->y() - lines.at(i - 1)->geometry().bottom() > 2 * programPixels())
                out << QStringLiteral("%1: %2 px between %3 and %4").arg(t->objectName())
                           .arg(lines.at(i)->y() - lines.at(i - 1)->geometry().bottom())
                           .arg(nameOf(lines.at(i - 1)), nameOf(lines.at(i)));
        // A tile beside another in its row has each of its lines at the same height.
        for (StationTile *o : tiles) {
            const QRect a = placeIn(t), b = placeIn(o);
            if (o == t || a.top() >= b.bottom() || b.top() >= a.bottom())
                continue;
            if (a.top() != b.top())
                out << QStringLiteral("%1 and %2 share a row at %3 and %4").arg(t->objectName(), o->objectName()).arg(a.top()).arg(b.top());
            for (QLabel *l : std::initializer_list<QLabel *>{t->port, t->state, t->verdict, t->unit, t->detail, t->counts}) {
                QLabel *m = o->findChild<QLabel *>(l->objectName());
                if (m && l->isVisible() && m->isVisible() && placeIn(l).top() != placeIn(m).top())
                    out << QStringLiteral("%1 of %2 and %3 at %4 and %5").arg(l->objectName(), t->objectName(), o->objectName())
                               .arg(placeIn(l).top()).arg(placeIn(m).top());
            }
        }
    }
    // Tiles as high as their lines need, a whole row of them in sight at the
    // least; more rows scroll.
    if (!tiles.isEmpty()) {
        const int high = tiles.first()->sizeHint().height();
        for (StationTile *t : tiles)
            if (t->height() < high)
                out << QStringLiteral("%1 is %2 px high, its lines need %3").arg(t->objectName()).arg(t->height()).arg(high);
        auto *area = w->findChild<QScrollArea *>(QStringLiteral("scr_StationTiles"));
        if (!area || area->viewport()->height() < high)
            out << QStringLiteral("the tiles' area shows %1 px of a tile %2 px high").arg(area ? area->viewport()->height() : 0).arg(high);
    }
    auto *label = w->findChild<QLabel *>(QStringLiteral("lbl_StationPorts"));
    auto *list = w->findChild<QListWidget *>(QStringLiteral("lst_StationPorts"));
    if (label && list && list->isVisible()) {
        const QRect l = placeIn(label), p = placeIn(list);
        if (qAbs(l.top() - p.top()) > programPixels() || l.right() >= p.left())
            out << QStringLiteral("the port list (%1,%2) is not beside its label (%3,%4)").arg(p.x()).arg(p.y()).arg(l.x()).arg(l.y());
    }
    return out;
}

// A simulated unit of a kind: what its tile ends with.
struct Unit {
    QString kind;
    QStringList args;
};
const QList<Unit> kUnits = {
    {"pass", {}},
    {"differs", {"--misstore", "id"}},
    {"no reply", {"--silent-from", "7"}},
    {"long difference", {"--misstore", "link1"}},
};

bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// The glyph a font draws for a character in its text, as a path in pixels.
QPainterPath glyphOf(const QFont &font, const QString &text, int at)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns(at, 1))
        if (!run.glyphIndexes().isEmpty())
            return run.rawFont().pathForGlyph(run.glyphIndexes().first());
    return QPainterPath();
}

} // namespace

class TstLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stationAtAGlance_data();
    void stationAtAGlance();
    void runningStationStaysInSight();
    void unitNotWrittenIsNoFailure_data();
    void unitNotWrittenIsNoFailure();
    void restartedWithMoreFixtures();
    void informationFollowsUnlessScrolledBack();
    void benchEntriesHaveAccessKeys_data();
    void benchEntriesHaveAccessKeys();
    void verdictWhole_data();
    void verdictWhole();
    void boxesFitTheScreen_data();
    void boxesFitTheScreen();
    void boxTextsWithoutInfoPrefix_data();
    void boxTextsWithoutInfoPrefix();
    void fileDialogsFollowTheLanguage_data();
    void fileDialogsFollowTheLanguage();
    void arrowsChangeNoOtherSetting();
    void standInIsABox();
    void unhintedFontsAsTheSystemSays_data();
    void unhintedFontsAsTheSystemSays();
};

void TstLook::initTestCase()
{
    QScreen *s = QGuiApplication::primaryScreen();
    QCOMPARE(s->geometry().size(), QSize(1024, 768));
}

void TstLook::stationAtAGlance_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("fixtures");
    for (int n : {1, 4, 8}) {
        QTest::addRow("English, %d", n) << false << n;
        QTest::addRow("Chinese, %d", n) << true << n;
    }
    // More than the screen has room for, one of them a port that is not there.
    QTest::addRow("Chinese, 12") << true << 12;
}

// Each state of the station, from the port list to PASS and each kind of FAIL.
void TstLook::stationAtAGlance()
{
    QFETCH(bool, chinese);
    QFETCH(int, fixtures);
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QTemporaryDir nowhere;
    const bool missing = fixtures > 8;
    for (int i = 0; i < fixtures - (missing ? 1 : 0); ++i) {
        const Unit &u = kUnits.at(fixtures == 1 ? 1 : i % kUnits.size());
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"} + u.args));
        ports << sims.back()->link();
    }
    if (missing)
        ports << nowhere.filePath("ttyUSB9");
    // Every label fails to print: a unit that passes owes one.
    QTemporaryDir labels;
    QFile label(labels.filePath("label.txt"));
    QVERIFY(label.open(QIODevice::WriteOnly) && label.write("{packet}\n") > 0);
    label.close();
    AppFixture app({{"program.ini", benchIni(chinese, QStringLiteral("/nonexistent"),
                                             "LabelTemplate=" + label.fileName().toUtf8()
                                                 + "\r\nLabelCommand=echo 'printer offline' >&2; exit 3\r\n")}});
    app.ui()->edt_IP1->setText("a-long-host-name-for-the-first-link.factory.example.net");
    StationWindow *w = app.main()->benchUi().openStation();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QStringList bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable("before start: " + bad.join("\n")));

    w->choosePorts(ports);
    w->start();
    QCOMPARE(w->tiles().size(), fixtures);
    const QString waiting = GetText("lang_Station_Waiting");
    // The tiles of the units; a port that is not there waits for it.
    QList<StationTile *> units = w->tiles();
    if (missing) {
        QCOMPARE(units.takeLast()->state->fullText(), GetText("lang_Station_Closed"));
        QVERIFY(w->findChild<QScrollArea *>("scr_StationTiles")->verticalScrollBar()->maximum() > 0);
    }
    QVERIFY(waitUntil([&] {
        return std::all_of(units.begin(), units.end(), [&](StationTile *t) { return t->state->fullText() == waiting; });
    }));
    QTest::qWait(0);
    bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable("waiting: " + bad.join("\n")));

    for (auto &s : sims)
        s->restart();
    if (fixtures > 1) {
        // The unit that gets no reply sits in its write step until the reply time runs out.
        const QString writing = GetText("lang_Station_Writing").arg(7);
        QVERIFY(waitUntil([&] { return w->tiles().at(2)->state->fullText() == writing; }));
        bad = stationProblems(w);
        QVERIFY2(bad.isEmpty(), qPrintable("writing: " + bad.join("\n")));
    }
    QVERIFY(waitUntil([&] {
        return std::all_of(units.begin(), units.end(), [](StationTile *t) { return !t->verdict->text().isEmpty(); });
    }));
    // A unit that passed owes its label: said on its tile, with a reprint, whole.
    QVERIFY(waitUntil([&] {
        return std::all_of(units.begin(), units.end(), [](StationTile *t) {
            return t->verdict->text() != GetText("lang_Result_Pass") || t->reprint->isVisible();
        });
    }));
    QTest::qWait(0);
    bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable("results: " + bad.join("\n")));
    // Each tile says its unit's number (for a unit that kept it), and for a failure why.
    const QStringList around = GetText("lang_Unit_Number").split("%1");
    const QRegularExpression number(QRegularExpression::escape(around.first()) + "\\d+" + QRegularExpression::escape(around.last()));
    for (StationTile *t : units) {
        const QString seen = visibleTexts(t);
        const bool differs = seen.contains(GetText("lang_Reason_NotVerified"));
        if (t->verdict->text() == GetText("lang_Result_Pass") || differs)
            QVERIFY2(seen.contains(number), qPrintable(QString(seen).replace('\n', '|')));
        else
            QVERIFY2(seen.contains(GetText("lang_Reason_Timeout")), qPrintable(QString(seen).replace('\n', '|')));
    }
    w->stop();
    QVERIFY(waitUntil([&] { return !w->running(); }));
}

// New lines are in sight as they come, past the area's last 200 lines and
// after the window was hidden between shifts, until the operator scrolls back
// to read; scrolled to the end, they are followed again.
void TstLook::informationFollowsUnlessScrolledBack()
{
    AppFixture app({{"program.ini", benchIni(false)}});
    StationWindow *w = app.main()->benchUi().openStation();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *info = w->findChild<QPlainTextEdit *>("memo_StationInfo");
    QScrollBar *bar = info->verticalScrollBar();
    auto lines = [w](int from, int count) {
        for (int i = from; i < from + count; ++i)
            w->addInfo(QStringLiteral("line %1").arg(i));
    };
    lines(0, 500);
    QCOMPARE(bar->value(), bar->maximum());
    w->hide();
    lines(500, 50);
    w->present();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    lines(550, 50);
    QCOMPARE(bar->value(), bar->maximum());
    // The area made lower (the station laid out again for more tiles) while at the end.
    info->setFixedHeight(info->height() / 2);
    QTRY_VERIFY(bar->value() < bar->maximum());
    lines(600, 1);
    QCOMPARE(bar->value(), bar->maximum());
    // Back to read: the lines read stay in sight as the area drops old ones.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int read = bar->value();
    QVERIFY(read < bar->maximum());
    lines(601, 49);
    QVERIFY(bar->value() < bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    lines(650, 50);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(info->toPlainText().endsWith("line 699"));
}

// Escape does not hide a running station; its close box stops it and closes
// it once its units are done; the main window says while a station runs.
// Opened and started again, it is as whole as the first time.
void TstLook::runningStationStaysInSight()
{
    SimProcess sim({"--window-ms", "600000", "--reply-delay", "150"});
    AppFixture app({{"program.ini", benchIni(false)}});
    app.main()->show();
    BoxCatcher boxes;   // a question is answered No
    const QString runs = GetText("lang_Station_Running").arg(1);
    StationWindow *w = app.main()->benchUi().openStation();
    w->choosePorts({sim.link()});
    QVERIFY(!visibleTexts(app.main()->statusBar()).contains(runs));
    w->start();
    QVERIFY(visibleTexts(app.main()->statusBar()).contains(runs));
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QVERIFY(w->running());
    // A unit in progress: the close box lets it finish, then the window goes, at one press.
    QVERIFY(waitUntil([&] { return w->tiles().at(0)->state->fullText() == GetText("lang_Station_Waiting"); }));
    sim.restart();
    QVERIFY(waitUntil([&] { return w->tiles().at(0)->state->fullText().startsWith(GetText("lang_Station_Writing").arg(1).left(4)); }));
    w->close();
    QVERIFY(w->isVisible());
    QVERIFY(waitUntil([&] { return !w->isVisible(); }));
    QCOMPARE(w->tiles().at(0)->verdict->text(), QStringLiteral("PASS"));
    QVERIFY(!visibleTexts(app.main()->statusBar()).contains(runs));
    // Started again: an idle station closes at the first press too.
    app.main()->benchUi().openStation();
    w->start();
    QVERIFY(waitUntil([&] { return w->tiles().at(0)->state->fullText() == GetText("lang_Station_Waiting"); }));
    const QStringList bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join("\n")));
    w->close();
    QVERIFY(waitUntil([&] { return !w->isVisible(); }));
    QVERIFY(!w->running());
}

void TstLook::unitNotWrittenIsNoFailure_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

// A list of one row: the second unit finds none. It is not written, shows
// no FAIL, is counted apart from the yield, and the station says in amber
// what holds it up and what to do. A busy fixture shows its unit's number
// and a bar of its steps.
void TstLook::unitNotWrittenIsNoFailure()
{
    QFETCH(bool, chinese);
    SimProcess first({"--window-ms", "600000", "--reply-delay", "100"}), second({"--window-ms", "600000"});
    AppFixture app({{"program.ini", benchIni(chinese)}, {"units.csv", "IP1\nrow.example\n"}});
    QList<UnitListFault> faults;
    app.main()->bench().options.list = std::make_shared<UnitList>(
        readUnitListFile(app.path("units.csv"), app.main()->panel().settings(), &faults));
    QVERIFY(faults.isEmpty());
    app.main()->show();
    StationWindow *w = app.main()->benchUi().openStation();
    w->choosePorts({first.link(), second.link()});
    w->start();
    const QString waiting = GetText("lang_Station_Waiting");
    QVERIFY(waitUntil([&] { return w->tiles().at(0)->state->fullText() == waiting && w->tiles().at(1)->state->fullText() == waiting; }));
    QVERIFY(w->bannerText().isEmpty());
    first.restart();
    StationTile *busy = w->tiles().at(0);
    QVERIFY(waitUntil([&] { return busy->progress->isVisible() && busy->progress->value() >= 3; }));
    QCOMPARE(busy->unit->fullText(), GetText("lang_Unit_Number").arg(42));
    QStringList bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable("busy: " + bad.join("\n")));
    QVERIFY(waitUntil([&] { return busy->verdict->text() == GetText("lang_Result_Pass"); }));
    second.restart();
    StationTile *tile = w->tiles().at(1);
    QVERIFY(waitUntil([&] { return !tile->verdict->text().isEmpty(); }));
    QCOMPARE(tile->verdict->text(), GetText("lang_Result_NotWritten"));
    QVERIFY(waitUntil([&] { return !w->running(); }));
    QCOMPARE(w->bannerText(), GetText("lang_Block_NoRow").arg("units.csv"));
    QVERIFY(w->findChild<QLabel *>("lbl_StationBlocked")->isVisible());
    QVERIFY(second.idsSent().isEmpty());
    const Tally t = w->station()->tally();
    QCOMPARE(t.passed, 1);
    QCOMPARE(t.failed, 0);
    QCOMPARE(t.notWritten, 1);
    const QString seen = visibleTexts(w);
    QVERIFY2(!seen.contains(GetText("lang_Result_Fail")), qPrintable(QString(seen).replace('\n', '|')));
    QVERIFY2(seen.contains(GetText("lang_Counts").arg(1).arg(0).arg("100.0") + GetText("lang_Counts_NotWritten").arg(1)),
             qPrintable(QString(seen).replace('\n', '|')));
    // The main window counts what the station counts.
    QVERIFY(visibleTexts(app.main()->statusBar()).contains(t.text()));
    QTest::qWait(0);
    bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable("blocked: " + bad.join("\n")));
}

// Started with one fixture, then again with four: four whole tiles in sight,
// the window inside the screen.
void TstLook::restartedWithMoreFixtures()
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList links;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<SimProcess>(QStringList{"--window-ms", "600000"}));
        links << sims.back()->link();
    }
    AppFixture app({{"program.ini", benchIni(false)}});
    StationWindow *w = app.main()->benchUi().openStation();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QString waiting = GetText("lang_Station_Waiting");
    auto allWaiting = [&] {
        return std::all_of(w->tiles().begin(), w->tiles().end(), [&](StationTile *t) { return t->state->fullText() == waiting; });
    };
    w->choosePorts({links.first()});
    w->start();
    QVERIFY(waitUntil(allWaiting));
    w->stop();
    QVERIFY(waitUntil([&] { return !w->running(); }));
    w->choosePorts(links);
    w->start();
    QCOMPARE(w->tiles().size(), 4);
    QVERIFY(waitUntil(allWaiting));
    QTest::qWait(0);
    const QStringList bad = stationProblems(w);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join("\n")));
    auto *area = w->findChild<QScrollArea *>("scr_StationTiles");
    for (StationTile *t : w->tiles()) {
        const QRect seen(t->mapTo(area->viewport(), QPoint(0, 0)), t->size());
        QVERIFY2(area->viewport()->rect().contains(seen),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a view of %6x%7").arg(t->objectName()).arg(seen.x()).arg(seen.y())
                                .arg(seen.width()).arg(seen.height()).arg(area->viewport()->width()).arg(area->viewport()->height())));
    }
    w->stop();
    QVERIFY(waitUntil([&] { return !w->running(); }));
}

void TstLook::benchEntriesHaveAccessKeys_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

// Every entry of the Bench menu has a key of its own, and its dialog's title none.
void TstLook::benchEntriesHaveAccessKeys()
{
    QFETCH(bool, chinese);
    AppFixture app({{"program.ini", benchIni(chinese)}});
    QMap<QChar, QString> taken;
    for (QAction *a : app.main()->benchUi().menu()->actions()) {
        if (a->isSeparator())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        QVERIFY2(!key.isEmpty(), qPrintable(a->text() + " has no access key"));
        const QChar c = a->text().at(a->text().indexOf('&') + 1).toUpper();
        QVERIFY2(!taken.contains(c), qPrintable(a->text() + " and " + taken.value(c) + " share their key"));
        taken.insert(c, a->text());
        const QString title = plainEntryText(a->text());
        QVERIFY2(!title.contains('&') && !title.contains("...") && !title.contains('('), qPrintable(title));
    }
}

void TstLook::verdictWhole_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

// The main window's verdict: the word, the number and the counts whole at
// the window's fixed width, the reason shortened with the whole as tooltip.
void TstLook::verdictWhole()
{
    QFETCH(bool, chinese);
    SimProcess good({"--window-ms", "600000"}), bad({"--window-ms", "600000", "--misstore", "id"});
    AppFixture app({{"program.ini", iniWithPort(good.link(), chinese,
                                                "[Bench]\r\nPowerUp=2\r\nVerify=1\r\nNumbering=1\r\nPattern=LOGIN:{n:4}\r\n"
                                                "NextNumber=42\r\nLog=1\r\nLogFile=/nonexistent-folder/bench-log-of-this-station.csv\r\n")}});
    app.main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.main()));
    app.ui()->edt_IP1->setText("a-long-host-name-for-the-first-link.factory.example.net");
    int finished = 0;
    connect(&app.main()->bench(), &Bench::finished, this, [&] { ++finished; });
    // A log that cannot be written stops the bench: the status line says why, at length.
    good.restart();
    QVERIFY(waitUntil([&] { return finished == 1; }));
    QTest::qWait(0);
    QStringList problems = lookProblems(app.main());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    QVERIFY(visibleTexts(app.main()->statusBar()).contains(GetText("lang_Bench_Blocked").trimmed()));
    // Then one unit passes and two keep a wrong registration packet, a long one.
    app.main()->bench().options.log = false;
    good.restart();
    QVERIFY(waitUntil([&] { return finished == 2; }));
    app.main()->bench().options.pattern = "LOGIN-OF-THE-SECOND-PRODUCTION-LINE-{n:6}";
    app.main()->comm().CloseComm();
    app.main()->comm().setPortMap({{"COM1", bad.link()}});
    app.main()->comm().OpenComm();
    for (int n = 3; n <= 4; ++n) {
        bad.restart();
        QVERIFY(waitUntil([&] { return finished == n; }));
    }
    QTest::qWait(0);
    problems = lookProblems(app.main());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    const QString seen = visibleTexts(app.main()->statusBar());
    QVERIFY2(seen.contains(GetText("lang_Result_Fail")), qPrintable(seen));
    QVERIFY2(seen.contains(GetText("lang_Unit_Number").arg(UnitCounter(app.path("program.ini")).peek() - 1)), qPrintable(seen));
    QVERIFY2(seen.contains(GetText("lang_Counts").arg(1).arg(2).arg("33.3")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("tooltip:") + GetText("lang_Reason_NotVerified") + "DevID: LOGIN-OF-THE-SECOND"), qPrintable(QString(seen).replace('\n', '|')));
}

void TstLook::boxesFitTheScreen_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("opener");
    for (bool chinese : {false, true})
        for (const char *opener : {"lbl_Hint_APN", "lbl_Hint_ComBaudRate", "lbl_Hint_ComParam", "lbl_Hint_DevID",
                                   "Label1", "Label4", "Label3", "lbl_Hint_HbF", "lbl_Hint_HbT", "lbl_Hint_WaitLen",
                                   "lbl_Hint_WaitTime", "lbl1", "N13", "error", "question"})
            QTest::addRow("%s, %s", chinese ? "Chinese" : "English", opener) << chinese << QString::fromLatin1(opener);
}

// Every box and hint: placed centred before it is shown (a window manager
// gets no second placement to race with), inside the screen, its text whole
// (wrapped at the screen's edge), room for the whole title beside the title
// bar's buttons in the window manager's bold title font.
void TstLook::boxesFitTheScreen()
{
    QFETCH(bool, chinese);
    QFETCH(QString, opener);
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", chinese)}});
    app.main()->show();
    app.main()->move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(app.main()));
    QRect atShow, atEnd;
    QStringList problems;
    QString title;
    struct ShowSpy : QObject {
        QRect *at;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && at->isNull())
                *at = static_cast<QWidget *>(o)->frameGeometry();
            return false;
        }
    } spy;
    spy.at = &atShow;
    ModalWatcher look([&](QWidget *w) {
        QTest::qWait(20);
        atEnd = w->frameGeometry();
        title = w->windowTitle();
        problems = lookProblems(w);
        static_cast<QDialog *>(w)->done(0);
    });
    // Boxes are made when they are opened: the spy goes on the first top-level that appears.
    struct NewWindowHook : QObject {
        ShowSpy *spy;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Polish && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()
                && qobject_cast<QMessageBox *>(o))
                o->installEventFilter(spy);
            return false;
        }
    } hook;
    hook.spy = &spy;
    qApp->installEventFilter(&hook);
    if (opener == "N13")
        app.ui()->N13->trigger();
    else if (opener == "error")
        showErrorBox(app.main(), GetText("lang_Info_LogFailed") + "/home/operator/bench/logs/" + QString(60, 'x') + ".csv: no such folder");
    else if (opener == "question")
        askYesNo(app.main(), GetText("lang_Ask_CloseUnsaved"));
    else
        QTest::mouseClick(app.main()->findChild<QLabel *>(opener), Qt::LeftButton);
    qApp->removeEventFilter(&hook);
    QVERIFY(!atEnd.isNull());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    const QRect room = app.main()->screen()->availableGeometry();
    // Its size settled before it was shown (its place then follows from the
    // window system's frame, which the platform applies).
    QCOMPARE(atShow.size(), atEnd.size());
    QVERIFY2((atEnd.center() - room.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre %1,%2").arg(atEnd.center().x()).arg(atEnd.center().y())));
    QFont bold = QApplication::font();
    bold.setPixelSize(14);
    bold.setBold(true);
    QVERIFY2(atEnd.width() >= QFontMetrics(bold).horizontalAdvance(title) + 150,
             qPrintable(QStringLiteral("%1 px for the title").arg(atEnd.width())));
}

void TstLook::boxTextsWithoutInfoPrefix_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("logFile");
    QTest::newRow("English, no file") << false << "";
    QTest::newRow("Chinese, no file") << true << "";
    QTest::newRow("Chinese, a folder") << true << "/";
}

// A box is no line of the information area: no "[Note]:" before its text,
// no doubled colon where a part is missing.
void TstLook::boxTextsWithoutInfoPrefix()
{
    QFETCH(bool, chinese);
    QFETCH(QString, logFile);
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", chinese)}});
    BoxCatcher boxes;
    ModalWatcher fill([&](QWidget *w) {
        if (w->objectName() != "dlg_BenchLog")
            return;
        w->findChild<QCheckBox *>("chk_BenchLog")->setChecked(true);
        w->findChild<QLineEdit *>("edt_LogFile")->setText(logFile);
        // OK is refused with a box; then Cancel.
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        static_cast<QDialog *>(w)->reject();
    });
    QAction *log = app.main()->findChild<QAction *>("N_BenchLog");
    log->trigger();
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().section(": ", 1);
    for (const QString &wrong : {QStringLiteral("[Note]"), QStringLiteral("[提示]"), QStringLiteral("：:"),
                                 QStringLiteral(": :"), QStringLiteral("::"), QStringLiteral("：："), QStringLiteral(":：")})
        QVERIFY2(!text.contains(wrong), qPrintable(text));
    QVERIFY2(!text.trimmed().isEmpty() && !text.startsWith('['), qPrintable(text));
}

void TstLook::fileDialogsFollowTheLanguage_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

// The lists of the file dialogs: kinds, sizes and dates in the window's language, whole.
void TstLook::fileDialogsFollowTheLanguage()
{
    QFETCH(bool, chinese);
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", chinese)}});
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    QFile f(dir.filePath("unit.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[DTU]\nIP1=x.example\n");   // 20 bytes
    f.close();
    const QDateTime when = QFileInfo(f).lastModified();
    QStringList kinds, sizes, dates, cut;
    ModalWatcher look([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        if (!d)
            return;
        d->setDirectory(dir.path());
        auto *view = d->findChild<QTreeView *>("treeView");
        QAbstractItemModel *m = view->model();
        if (!waitUntil([&] { return m->rowCount(view->rootIndex()) == 2; }, 30000)) {
            d->reject();   // the counts below say what was missing
            return;
        }
        for (int row = 0; row < 2; ++row) {
            kinds << m->index(row, 2, view->rootIndex()).data().toString();
            sizes << m->index(row, 1, view->rootIndex()).data().toString();
            dates << m->index(row, 3, view->rootIndex()).data().toString();
        }
        // Each of them whole in its column, once the list has settled.
        QTest::qWait(50);
        for (int row = 0; row < 2; ++row)
            for (int column = 1; column <= 3; ++column) {
                const QString text = m->index(row, column, view->rootIndex()).data().toString();
                // The item draws its text between margins of the focus frame's width.
                const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
                const int need = view->fontMetrics().horizontalAdvance(text) + 2 * margin;
                if (view->columnWidth(column) < need)
                    cut << QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(need).arg(view->columnWidth(column));
            }
        d->reject();
    });
    app.main()->findChild<QAction *>("N_LoadProfile")->trigger();
    QCOMPARE(kinds.size(), 2);
    const QLocale locale(chinese ? QLocale::Chinese : QLocale::English, chinese ? QLocale::China : QLocale::UnitedStates);
    const QString fileSize = locale.formattedDataSize(20);
    QVERIFY2(sizes.contains(fileSize), qPrintable(sizes.join("|") + " / " + fileSize));
    QVERIFY2(dates.contains(locale.toString(when, QLocale::ShortFormat)), qPrintable(dates.join("|")));
    QVERIFY2(kinds.contains(chinese ? QStringLiteral("文件夹") : QStringLiteral("Folder")), qPrintable(kinds.join("|")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
}

// An arrow key moves within the control that has the focus or nowhere: it
// never changes a setting of another control (which would then be written).
void TstLook::arrowsChangeNoOtherSetting()
{
    AppFixture app({{"program.ini", iniWithPort("/nonexistent")}});
    app.main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.main()));
    app.main()->activateWindow();
    QList<QWidget *> boxes;
    for (QCheckBox *c : app.main()->findChildren<QCheckBox *>())
        if (c->isVisible())
            boxes << c;
    QVERIFY(boxes.size() >= 3);
    for (QWidget *box : boxes) {
        const DeviceSettings before = app.main()->panel().settings();
        box->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), box);
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QVERIFY2(QApplication::focusWidget() == box,
                     qPrintable(nameOf(box) + " gave the focus to " + nameOf(QApplication::focusWidget())));
        }
        const DeviceSettings after = app.main()->panel().settings();
        QVERIFY2(after.regMode0 == before.regMode0 && after.workModeIndex == before.workModeIndex
                     && after.baudIndex == before.baudIndex && after.heartbeatHex == before.heartbeatHex
                     && after.devIdHex == before.devIdHex,
                 qPrintable(nameOf(box)));
    }
}

// A byte's stand-in is a box in every field's font, not a letter or a sign.
void TstLook::standInIsABox()
{
    AppFixture app({{"program.ini", iniWithPort("/nonexistent", true)}});
    const QString text = QStringLiteral("caf") + QChar(0xEFE9) + QStringLiteral(".com 设备");
    QList<QWidget *> fields = {app.ui()->edt_IP1, app.ui()->edt_DevID, app.ui()->mmo_Info, app.ui()->cbb_Open_ComName};
    StationWindow *w = app.main()->benchUi().openStation();
    fields << w->findChild<QPlainTextEdit *>("memo_StationInfo");
    for (QWidget *field : fields) {
        const QPainterPath glyph = glyphOf(field->font(), text, 3);
        const QRectF r = glyph.boundingRect();
        const qreal cap = QFontMetricsF(field->font()).capHeight();
        QVERIFY2(r.height() >= 0.6 * cap && r.width() >= 0.3 * r.height() && !glyph.contains(r.center())
                     && glyph.contains(QPointF(r.left() + 0.5, r.center().y())),
                 qPrintable(QStringLiteral("%1: %2x%3 at %4").arg(nameOf(field)).arg(r.width()).arg(r.height()).arg(r.top())));
    }
}

void TstLook::unhintedFontsAsTheSystemSays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hinted");
    // Debian marks its CJK font as not to be hinted; the text font is hinted.
    QTest::addRow("Chinese") << QStringLiteral("设备参数 网络链接") << false;
    QTest::addRow("Latin") << QStringLiteral("Serial port parameters") << true;
}

// Text is drawn as the system says of its font: hinted or not.
void TstLook::unhintedFontsAsTheSystemSays()
{
    QFETCH(QString, text);
    QFETCH(bool, hinted);
    AppFixture app;
    const auto drawn = [&](const QFont &font) {
        QImage image(320, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(2, 17), text);
        return image;
    };
    QFont unhinted = QApplication::font();
    unhinted.setHintingPreference(QFont::PreferNoHinting);
    const QImage asDrawn = drawn(QApplication::font());
    QImage blank(asDrawn.size(), asDrawn.format());
    blank.fill(Qt::white);
    QVERIFY(asDrawn != blank);
    QCOMPARE(asDrawn != drawn(unhinted), hinted);
}

QTEST_MAIN(TstLook)
#include "tst_look.moc"
