// Renders the windows in both languages to PNG files, for a person to look
// at: dtu-screenshots [--readme] [--screen] OUTPUT_FOLDER (needs a display,
// e.g. under xvfb-run; --screen takes the whole screen for each box, as the
// window manager shows it). With --readme only the README's pictures: the main window with
// its verdict, and the station with PASS and FAIL tiles, both of simulated
// units (dtu-sim) configured for real.
#include "AppWindows.h"
#include "Bench.h"
#include "BenchUi.h"
#include "Catalogue.h"
#include "FitLabel.h"
#include "LangList.h"
#include "Paths.h"
#include "StationWindow.h"
#include "Tfrm_APN.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"
#include "Tfrm_Main.h"
#include "UnitList.h"

#include "ui_Tfrm_Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void shoot(QWidget *w, const QString &file)
{
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QTest::qWait(200);
    w->grab().save(file);
    w->hide();
}

// With --screen: the whole screen, as the window manager shows it (frames,
// title bars, placement), instead of the window's own drawing.
bool g_wholeScreen = false;

void save(QWidget *w, const QString &file)
{
    if (g_wholeScreen)
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    else
        w->grab().save(file);
}

// Shoots the modal box that an action opens, then closes it.
void shootModal(const std::function<void()> &open, const QString &file, int ms = 0)
{
    QTimer::singleShot(ms ? ms : g_wholeScreen ? 1200 : 400, [file] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            save(w, file);
            w->close();
        }
    });
    open();
}

bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// A simulated unit on a pseudo-terminal named as an adapter would be.
class Unit
{
public:
    Unit(const QString &link, const QStringList &options)
    {
        m_proc.start(QStringLiteral(DTU_SIM_PATH), QStringList{"--link", link, "--window-ms", "600000"} + options);
        // The simulator says "LINK -> /dev/pts/N" once its port is there.
        waitUntil([this] {
            m_said += m_proc.readAllStandardOutput();
            return m_said.contains(" -> ") || m_proc.state() == QProcess::NotRunning;
        }, 30000);
    }
    ~Unit()
    {
        m_proc.write("quit\n");
        if (!m_proc.waitForFinished(2000))
            m_proc.kill();
    }
    void powerUp()
    {
        m_proc.write("restart\n");
        m_proc.waitForBytesWritten();
    }

private:
    QProcess m_proc;
    QByteArray m_said;
};

// The main window after two units on power-up: one passed, one kept a
// registration packet other than the one written.
void shootVerdict(Tfrm_Main *main, Unit &good, Unit &bad, const QString &badLink, const QString &file)
{
    int finished = 0;
    const auto counting = QObject::connect(&main->bench(), &Bench::finished, main, [&finished] { ++finished; });
    main->show();
    (void)QTest::qWaitForWindowExposed(main);
    good.powerUp();
    waitUntil([&] { return finished == 1; });
    main->comm().CloseComm();
    const QHash<QString, QString> before = {{QStringLiteral("COM1"), badLink}};
    main->comm().setPortMap(before);
    main->comm().OpenComm();
    bad.powerUp();
    waitUntil([&] { return finished == 2; });
    QObject::disconnect(counting);
    QTest::qWait(200);
    main->grab().save(file);
}

// Every tile of the station says so.
bool allTiles(StationWindow *w, const std::function<bool(StationTile *)> &says)
{
    return waitUntil([&] { return std::all_of(w->tiles().begin(), w->tiles().end(), says); });
}

bool allWaiting(StationWindow *w)
{
    const QString waiting = GetText("lang_Station_Waiting");
    return allTiles(w, [&](StationTile *t) { return t->state->fullText() == waiting; });
}

// The station started on these ports, every fixture armed.
StationWindow *startStation(Tfrm_Main *main, const QStringList &ports)
{
    StationWindow *w = main->benchUi().openStation();
    (void)QTest::qWaitForWindowExposed(w);
    w->choosePorts(ports);
    w->start();
    allWaiting(w);
    return w;
}

// Every unit powered once, and each tile with its verdict.
void firstRound(StationWindow *w, std::vector<std::unique_ptr<Unit>> &units)
{
    for (auto &u : units)
        u->powerUp();
    allTiles(w, [](StationTile *t) { return !t->verdict->text().isEmpty(); });
}

void stopStation(StationWindow *w)
{
    w->stop();
    waitUntil([&] { return !w->running(); });
    w->hide();
}

// Simulated units on adapters named NAME0, NAME1...
std::vector<std::unique_ptr<Unit>> unitsOn(const QString &dev, const QString &name, const QList<QStringList> &kinds,
                                           QStringList *ports)
{
    std::vector<std::unique_ptr<Unit>> units;
    for (int i = 0; i < kinds.size(); ++i) {
        *ports << dev + QLatin1Char('/') + name + QString::number(i);
        units.push_back(std::make_unique<Unit>(ports->last(), kinds.at(i)));
    }
    return units;
}

// The station with four fixtures, each unit ending its own way.
void shootStation(Tfrm_Main *main, std::vector<std::unique_ptr<Unit>> &units, const QStringList &ports, const QString &file)
{
    StationWindow *w = startStation(main, ports);
    firstRound(w, units);
    QTest::qWait(300);
    save(w, file);
    stopStation(w);
}

// The station of eight fixtures in the middle of a shift: units passed and
// failed, two in their write.
void shootShift(Tfrm_Main *main, const QString &dev, const QString &name, const QString &file)
{
    QStringList ports;
    auto units = unitsOn(dev, name,
                         {{}, {"--misstore", "id"}, {"--reply-delay", "700"}, {}, {"--error-at", "5"},
                          {"--reply-delay", "900"}, {}, {"--silent-from", "9"}},
                         &ports);
    StationWindow *w = startStation(main, ports);
    // A first round, then the slow ones again: caught in their write.
    firstRound(w, units);
    for (int i : {2, 5, 7})
        units.at(size_t(i))->powerUp();
    waitUntil([&] { return w->tiles().at(5)->progress->value() >= 6; });
    save(w, file);
    stopStation(w);
}

// The station while its database cannot be reached: units wait, not written.
void shootBlocked(Tfrm_Main *main, const QString &dev, const QString &name, const QString &file, const QString &freeze,
                  const QString &thaw)
{
    QStringList ports;
    auto units = unitsOn(dev, name, QList<QStringList>(4), &ports);
    StationWindow *w = startStation(main, ports);
    // A first round while the database answers, then it hangs.
    firstRound(w, units);
    allWaiting(w);
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), freeze});
    for (int i : {0, 1, 3})
        units.at(size_t(i))->powerUp();
    waitUntil([&] { return !w->bannerText().isEmpty() && w->tiles().at(3)->verdict->text() == GetText("lang_Result_NotWritten"); });
    QTest::qWait(300);
    save(w, file);
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), thaw});
    // The next pictures' units are numbered: the station sees the database back first.
    waitUntil([&] { return w->bannerText().isEmpty(); });
    w->stop();
    waitUntil([&] { return !w->running(); });
    w->hide();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool readme = args.removeAll(QStringLiteral("--readme")) > 0;
    const bool states = args.removeAll(QStringLiteral("--states")) > 0;
    // --database URL --freeze CMD --thaw CMD: the blocked station's picture.
    auto take = [&args](const QString &name) {
        const qsizetype at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    const QString database = take(QStringLiteral("--database"));
    const QString freeze = take(QStringLiteral("--freeze")), thaw = take(QStringLiteral("--thaw"));
    // --dev DIR: where the simulated adapters appear (the README's pictures
    // name them as a PC does, /dev/ttyUSB0, not a temporary folder).
    const QString devDir = take(QStringLiteral("--dev"));
    g_wholeScreen = args.removeAll(QStringLiteral("--screen")) > 0;
    const QString out = args.isEmpty() ? QStringLiteral(".") : args.first();
    QDir().mkpath(out);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dtu-station-XXXXXX"));
    const QString dev = devDir.isEmpty() ? dir.filePath(QStringLiteral("dev")) : devDir;
    QDir().mkpath(dev);
    // Units: two for the main window, four for the station.
    const QList<QStringList> kinds = {{}, {"--misstore", "id"}, {}, {"--misstore", "id"}, {"--silent-from", "7"},
                                      {"--error-at", "5"}};
    std::vector<std::unique_ptr<Unit>> units;
    QStringList links;
    for (int i = 0; i < kinds.size(); ++i) {
        // The main window's two units, then the station's four as its adapters would be named.
        links << dev + (i < 2 ? QStringLiteral("/unit%1").arg(i) : QStringLiteral("/ttyUSB%1").arg(i - 2));
        units.push_back(std::make_unique<Unit>(links.last(), kinds.at(i)));
    }
    std::vector<std::unique_ptr<Unit>> stationUnits;
    for (int i = 2; i < 6; ++i)
        stationUnits.push_back(std::move(units.at(size_t(i))));
    QFile ini(dir.filePath(QStringLiteral("program.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Sys]\r\nLang=1\r\n[Ports]\r\nCOM1=" + links.first().toUtf8()
              + "\r\n[Bench]\r\nPowerUp=2\r\nVerify=1\r\nNumbering=1\r\nPattern=LOGIN:{n:4}\r\nNextNumber=41\r\n"
              + (database.isEmpty() ? QByteArray() : "Station=line-1\r\nDatabase=" + database.toUtf8() + "\r\n"));
    ini.close();
    setFilesFolder(dir.path());
    AppWindows w = createWindows();
    // The window's own press of Open at start comes first.
    waitUntil([&] { return w.frm_Main->startedUp(); });
    w.frm_Main->ui->edt_IP1->setText(QStringLiteral("data.factory.example.net"));
    if (states) {
        // The station's states, as an operator sees them: a shift with a
        // label owed, and with a database, its records and the station
        // blocked while the freeze command holds the database.
        for (const char *lang : {"zh", "en"}) {
            // One label of the shift does not print: the tile owes it.
            BenchOptions &o = w.frm_Main->bench().options;
            o.labelTemplate = "{packet}\n";
            o.labelCommand = QStringLiteral("[ -e '%1' ] || { touch '%1'; echo 'printer offline' >&2; exit 3; }")
                                 .arg(dir.filePath(QStringLiteral("printed-%1").arg(QLatin1String(lang))));
            // Adapters of names of their own in each language: a name used again
            // would be a link the station saw lead elsewhere.
            const bool zh = QLatin1String(lang) == QLatin1String("zh");
            shootShift(w.frm_Main, dev, zh ? QStringLiteral("ttyS") : QStringLiteral("ttyUSB"),
                       out + QStringLiteral("/shift_%1.png").arg(lang));
            o.labelCommand.clear();
            o.labelTemplate.clear();
            if (!database.isEmpty()) {
                // The shift's records, as Records... lists them (their first page takes a moment).
                shootModal([&] { w.frm_Main->benchUi().menu()->findChild<QAction *>(QStringLiteral("N_Records"))->trigger(); },
                           out + QStringLiteral("/records_%1.png").arg(QLatin1String(lang)), 2500);
                shootBlocked(w.frm_Main, dev, zh ? QStringLiteral("ttyXRUSB") : QStringLiteral("ttyACM"),
                             out + QStringLiteral("/blocked_%1.png").arg(lang), freeze, thaw);
            }
            w.frm_Main->SwitchLanguage();
        }
        destroyWindows(w);
        return 0;
    }
    for (const char *lang : {"zh", "en"}) {
        if (!readme) {
            shoot(w.frm_Main, out + QStringLiteral("/main_%1.png").arg(lang));
            shoot(w.frm_About, out + QStringLiteral("/about_%1.png").arg(lang));
            shoot(w.frm_APN, out + QStringLiteral("/apn_%1.png").arg(lang));
            shoot(w.frm_AT, out + QStringLiteral("/at_%1.png").arg(lang));
            shootModal([&] { w.frm_Main->ui->N13->trigger(); }, out + QStringLiteral("/sms_help_%1.png").arg(lang));
            shootModal([&] { w.frm_Main->panel().lbl_Hint_APNClick(w.frm_Main->ui->Label3); },
                       out + QStringLiteral("/hint_workmode_%1.png").arg(lang));
            // The bench's dialogs.
            for (const char *entry : {"N_Numbering", "N_BenchLog", "N_Identity", "N_Database", "N_UnitList", "N_Labels",
                                      "N_Records"})
                shootModal([&] { w.frm_Main->benchUi().menu()->findChild<QAction *>(QLatin1String(entry))->trigger(); },
                           out + QStringLiteral("/%1_%2.png").arg(QString::fromLatin1(entry).mid(2).toLower(), QLatin1String(lang)));
        }
        // The main window's port goes back to the unit that passes.
        w.frm_Main->comm().CloseComm();
        w.frm_Main->comm().setPortMap({{QStringLiteral("COM1"), links.at(0)}});
        w.frm_Main->comm().OpenComm();
        shootVerdict(w.frm_Main, *units.at(0), *units.at(1), links.at(1), out + QStringLiteral("/verdict_%1.png").arg(lang));
        shootStation(w.frm_Main, stationUnits, links.mid(2), out + QStringLiteral("/station_%1.png").arg(lang));
        w.frm_Main->hide();
        w.frm_Main->SwitchLanguage();
    }
    if (!readme) {
        // The station on a unit list, with each unit's identity and labels,
        // one of which does not print.
        QFile list(dir.filePath(QStringLiteral("sites.csv")));
        list.open(QIODevice::WriteOnly);
        list.write("Identity,DevID,IP1\n867000000000002,SITE-B,b.example\n,SITE-{n:3},free.example\n"
                   ",SITE-{n:3},free.example\n,SITE-{n:3},free.example\n");
        list.close();
        BenchOptions &o = w.frm_Main->bench().options;
        QList<UnitListFault> faults;
        o.list = std::make_shared<UnitList>(readUnitListFile(list.fileName(), w.frm_Main->panel().settings(), &faults));
        o.identityQuery = QStringLiteral("AT+CGSN");
        o.labelTemplate = "{packet}\n";
        o.labelCommand = QStringLiteral("grep -q SITE-B || { echo 'printer offline' >&2; exit 3; }");
        std::vector<std::unique_ptr<Unit>> listed;
        QStringList ports;
        for (int i = 0; i < 4; ++i) {
            ports << dev + QStringLiteral("/ttyACM%1").arg(i);
            listed.push_back(std::make_unique<Unit>(ports.last(), QStringList{"--imei", QStringLiteral("86700000000000%1").arg(i + 1)}));
        }
        shootStation(w.frm_Main, listed, ports, out + QStringLiteral("/station_list_zh.png"));
    }
    destroyWindows(w);
    std::printf("%s\n", qPrintable(QDir(out).absolutePath()));
    return 0;
}
