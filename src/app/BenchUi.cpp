#include "BenchUi.h"
#include "BenchStatus.h"
#include "BenchLogDialog.h"
#include "DatabaseDialog.h"
#include "IdentityDialog.h"
#include "LabelsDialog.h"
#include "NumberingDialog.h"
#include "UnitListDialog.h"
#include "BenchOpen.h"
#include "Comm.h"
#include "Fixture.h"
#include "StationWindow.h"
#include "Catalogue.h"
#include "IniFile.h"
#include "Numbering.h"
#include "Panel.h"
#include "Paths.h"
#include "Profile.h"
#include "SafeFile.h"
#include "Dialogs.h"
#include "BenchLog.h"
#include "DbRecords.h"
#include "LocalRecords.h"
#include "RecordsDialog.h"
#include "ResultText.h"
#include "WindowLook.h"
#include "ui_Tfrm_Main.h"

#include <QActionGroup>
#include <QDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QSysInfo>
#include <QLayout>

namespace {
const QString kBench = QStringLiteral("Bench");
}

BenchUi::BenchUi(QMainWindow *window, Ui::Tfrm_Main *u, Panel *panel, Bench *bench,
                 std::function<void(const QString &)> showMessage, std::function<void(const QString &)> addInfo,
                 std::function<QString()> infoText)
    : QObject(window), m_window(window), ui(u), m_panel(panel), m_bench(bench), m_showMessage(std::move(showMessage)),
      m_addInfo(std::move(addInfo)), m_infoText(std::move(infoText))
{
    // The records are opened once, by load(), with the settings read.
    m_menu = new QMenu(window);
    m_menu->setObjectName(QStringLiteral("mnu_Bench"));
    ui->mm1->addMenu(m_menu);
    m_powerUpGroup = new QActionGroup(this);
    const char *names[] = {"N_PowerUpNothing", "N_PowerUpRead", "N_PowerUpWrite"};
    for (int i = 0; i < 3; ++i) {
        m_powerUp[i] = m_menu->addAction(QString());
        m_powerUp[i]->setObjectName(QLatin1String(names[i]));
        m_powerUp[i]->setCheckable(true);
        m_powerUpGroup->addAction(m_powerUp[i]);
        connect(m_powerUp[i], &QAction::triggered, this, [this, i] {
            m_bench->options.powerUp = PowerUpAction(i);
            keepOptions();
        });
    }
    m_powerUp[0]->setChecked(true);
    m_menu->addSeparator();
    m_verify = m_menu->addAction(QString());
    m_verify->setObjectName(QStringLiteral("N_Verify"));
    m_verify->setCheckable(true);
    connect(m_verify, &QAction::toggled, this, [this](bool on) {
        m_bench->options.verify = on;
        if (!m_loading)
            keepOptions();
    });
    m_numbering = m_menu->addAction(QString());
    m_numbering->setObjectName(QStringLiteral("N_Numbering"));
    connect(m_numbering, &QAction::triggered, this, &BenchUi::editNumbering);
    m_log = m_menu->addAction(QString());
    m_log->setObjectName(QStringLiteral("N_BenchLog"));
    connect(m_log, &QAction::triggered, this, &BenchUi::editLog);

    // File menu: after the AT console, before the separator and Exit.
    m_saveProfile = new QAction(window);
    m_saveProfile->setObjectName(QStringLiteral("N_SaveProfile"));
    m_loadProfile = new QAction(window);
    m_loadProfile->setObjectName(QStringLiteral("N_LoadProfile"));
    m_saveInfo = new QAction(window);
    m_saveInfo->setObjectName(QStringLiteral("N_SaveInfo"));
    ui->N1->insertActions(ui->N1->actions().at(ui->N1->actions().indexOf(ui->N_AT) + 1),
                          {m_saveProfile, m_loadProfile, m_saveInfo});
    connect(m_saveProfile, &QAction::triggered, this, [this] {
        const QString path = askPath(m_saveProfile, GetText("lang_Bench_ProfileFilter"), QStringLiteral("ini"), true);
        if (!path.isEmpty())
            saveProfile(path);
    });
    connect(m_loadProfile, &QAction::triggered, this, [this] {
        const QString path = askPath(m_loadProfile, GetText("lang_Bench_ProfileFilter"), QString(), false);
        if (!path.isEmpty())
            loadProfile(path);
    });
    connect(m_saveInfo, &QAction::triggered, this, [this] {
        const QString path = askPath(m_saveInfo, GetText("lang_Bench_TextFilter"), QStringLiteral("txt"), true);
        if (!path.isEmpty())
            saveInformation(path);
    });

    m_identity = m_menu->addAction(QString());
    m_identity->setObjectName(QStringLiteral("N_Identity"));
    connect(m_identity, &QAction::triggered, this, [this] {
        IdentityDialog d(m_bench->options, m_window);
        if (d.exec() != QDialog::Accepted)
            return;
        d.store(&m_bench->options);
        keepOptions();
    });
    m_database = m_menu->addAction(QString());
    m_database->setObjectName(QStringLiteral("N_Database"));
    connect(m_database, &QAction::triggered, this, &BenchUi::editDatabase);
    m_unitList = m_menu->addAction(QString());
    m_unitList->setObjectName(QStringLiteral("N_UnitList"));
    connect(m_unitList, &QAction::triggered, this, &BenchUi::editUnitList);
    m_labels = m_menu->addAction(QString());
    m_labels->setObjectName(QStringLiteral("N_Labels"));
    connect(m_labels, &QAction::triggered, this, &BenchUi::editLabels);
    m_recordsAction = m_menu->addAction(QString());
    m_recordsAction->setObjectName(QStringLiteral("N_Records"));
    connect(m_recordsAction, &QAction::triggered, this, [this] {
        RecordsDialog d(m_records.get(), m_window);
        d.exec();
    });

    m_menu->addSeparator();
    m_stationAction = m_menu->addAction(QString());
    m_stationAction->setObjectName(QStringLiteral("N_Station"));
    connect(m_stationAction, &QAction::triggered, this, &BenchUi::openStation);

    QStatusBar *bar = window->statusBar();
    bar->setSizeGripEnabled(false);
    m_statusLine = new BenchStatus(bar);
    bar->addWidget(m_statusLine, 1);
    connect(m_bench, &Bench::nextNumberChanged, this, &BenchUi::showStatus);
    connect(m_bench, &Bench::benchBlocked, this, &BenchUi::showStatus);
    // Units the bench took count; a write from a button shows its verdict
    // too, without counting.
    connect(m_bench, &Bench::finished, this, [this](const BenchRecord &r) {
        showStatus();
        if (r.unit || r.notWritten() || (r.reached && r.action != QLatin1String("read")))
            takeResult(r, QString());
    });
    // What the records last said, asked again now and then: another station
    // takes numbers and rows of a shared database too.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(5000);
    connect(m_refresh, &QTimer::timeout, this, &BenchUi::refreshKnown);
    m_refresh->start();
    // The next number as the file holds it, whoever moved it.
    m_settingsWatch = new QFileSystemWatcher(this);
    watchSettings();
    connect(m_settingsWatch, &QFileSystemWatcher::fileChanged, this, &BenchUi::watchSettings);
    connect(m_settingsWatch, &QFileSystemWatcher::directoryChanged, this, &BenchUi::watchSettings);
}

BenchUi::~BenchUi()
{
    delete m_station;
    m_station = nullptr;
}

QAction *BenchUi::powerUpAction(PowerUpAction a) const
{
    return m_powerUp[int(a)];
}

// May run again at any time: the verdict row and the status line are rebuilt from kept data
// (m_last, the counts, the options) and not from their old texts.
void BenchUi::applyTexts()
{
    m_menu->setTitle(GetText("lang_Menu_Bench"));
    m_powerUp[0]->setText(GetText("lang_Menu_PowerUpNothing"));
    m_powerUp[1]->setText(GetText("lang_Menu_PowerUpRead"));
    m_powerUp[2]->setText(GetText("lang_Menu_PowerUpWrite"));
    m_verify->setText(GetText("lang_Menu_Verify"));
    m_numbering->setText(GetText("lang_Menu_Numbering"));
    m_log->setText(GetText("lang_Menu_BenchLog"));
    m_saveProfile->setText(GetText("lang_Menu_SaveProfile"));
    m_loadProfile->setText(GetText("lang_Menu_LoadProfile"));
    m_saveInfo->setText(GetText("lang_Menu_SaveInfo"));
    m_stationAction->setText(GetText("lang_Menu_Station"));
    m_identity->setText(GetText("lang_Menu_Identity"));
    m_database->setText(GetText("lang_Menu_Database"));
    m_recordsAction->setText(GetText("lang_Menu_Records"));
    m_unitList->setText(GetText("lang_Menu_UnitList"));
    m_labels->setText(GetText("lang_Menu_Labels"));
    showResult();
    if (m_station)
        m_station->applyTexts();
    // Comes after the menu texts, because the status line borrows the text of the chosen power-up
    // entry.
    showStatus();
}

// PASS or FAIL with the unit's number, why, and the counts, readable at a glance.
void BenchUi::showResult()
{
    if (!m_hasResult)
        return;
    QString text = verdictText(m_last);
    if (m_last.number >= 0)
        text += QLatin1Char(' ') + GetText("lang_Unit_Number").arg(m_last.number);
    const QString why = reasonText(m_last);
    // A station's units are counted by the station: one set of counts on both windows.
    const Tally t = m_station && m_station->station() ? m_station->station()->tally() : m_tally;
    const bool appeared = m_statusLine->showVerdict(
        text, m_lastPort.isEmpty() ? why : why.isEmpty() ? m_lastPort : m_lastPort + QStringLiteral(": ") + why,
        t.passed + t.failed + t.notWritten > 0 ? t.text() : QString(), verdictColour(m_last),
        m_last.notWritten() ? Qt::black : Qt::white);
    // The window grows by the row: it stays whole on the screen.
    if (appeared && m_window->isVisible()) {
        m_window->layout()->activate();
        keepInScreen(m_window);
    }
}

// The verdict row shows r (of a station's fixture when port is given); a
// unit the bench took counts.
void BenchUi::takeResult(const BenchRecord &r, const QString &port)
{
    if (port.isEmpty())
        m_tally.take(r);
    m_last = r;
    m_lastPort = port;
    m_hasResult = true;
    showResult();
}

// A file dialog titled as its menu entry (without "...").
QString BenchUi::askPath(const QAction *entry, const QString &filter, const QString &suffix, bool save)
{
    return askFilePath(m_window, plainEntryText(entry->text()), filter, suffix, save);
}

StationWindow *BenchUi::openStation()
{
    if (!m_station) {
        m_station = new StationWindow(m_panel, dynamic_cast<CommView *>(m_window), m_bench, m_window);
        connect(m_station, &StationWindow::runningChanged, this, &BenchUi::showStatus);
        // The station's units are the bench's too: one verdict and one count
        // of every unit this window's bench took, naming the fixture.
        connect(m_station, &StationWindow::unitFinished, this, [this](const QString &port, const BenchRecord &r) {
            if (r.unit || r.notWritten())
                takeResult(r, StationTile::shortName(port));
        });
    }
    m_station->present();
    return m_station;
}

// A file replaced by a rename is a new file: it is watched again.
void BenchUi::watchSettings()
{
    const QString path = settingsPath();
    // The folder is watched beside the file. When a rename replaces the file, its own watch is
    // lost, and the folder's signal leads back here to set it again. A file that does not exist
    // yet is picked up in the same way once it is created.
    const QString folder = QFileInfo(path).absolutePath();
    if (!m_settingsWatch->directories().contains(folder))
        m_settingsWatch->addPath(folder);
    if (QFileInfo::exists(path) && !m_settingsWatch->files().contains(path))
        m_settingsWatch->addPath(path);
    // Shared records are left to the timer's refreshKnown; a change to this file prompts a
    // question only to records that are not shared.
    if (m_bench->options.numbering && !m_records->shared())
        m_records->refreshNext(m_bench->options.pattern);
}

// Asks the records what the status line shows; it is drawn when they answer.
void BenchUi::refreshKnown()
{
    const BenchOptions &o = m_bench->options;
    if (o.numbering)
        m_records->refreshNext(o.pattern);
    // No callback is passed: the answer shows through rowsLeftKnown, which setRecords connects to
    // showStatus.
    if (o.list)
        m_records->checkList(o.list->path, listRows(*o.list), this, nullptr);
}

// Takes ownership of the records and wraps them in a RecordsClient, the form in which this class
// and the bench use them.
void BenchUi::setRecords(std::unique_ptr<Records> records)
{
    // The bench must let go before reset() destroys the client it points to. It gets the new one
    // only when that is complete.
    m_bench->setRecords(nullptr);
    m_records.reset();
    m_records = std::make_unique<RecordsClient>(std::move(records));
    m_bench->setRecords(m_records.get());
    // Connections end with the client that sends the signals, so each new client has to be
    // connected again.
    connect(m_records.get(), &RecordsClient::nextKnown, this, &BenchUi::showStatus);
    connect(m_records.get(), &RecordsClient::rowsLeftKnown, this, &BenchUi::showStatus);
    connect(m_records.get(), &RecordsClient::databaseStateChanged, this, &BenchUi::showStatus);
}

QString BenchUi::settingsPath()
{
    return fileBesideProgram(QStringLiteral("program.ini"));
}

bool BenchUi::unitsInProgress() const
{
    return m_bench->unitInHand() || (m_station && m_station->unitsInProgress());
}

void BenchUi::interruptUnits()
{
    m_bench->interrupt();
    if (m_station)
        m_station->interrupt();
    // Their attempts are on record before the window goes.
    m_records->flush();
}

void BenchUi::showStatus()
{
    const BenchOptions &o = m_bench->options;
    QStringList parts;
    if (m_station && m_station->running())
        parts << GetText("lang_Station_Running").arg(m_station->tiles().size());
    if (!m_bench->blockedBy().isEmpty())
        parts << GetText("lang_Bench_Blocked") + plainText(m_bench->blockedBy());
    parts << plainEntryText(m_powerUp[int(o.powerUp)]->text());
    if (o.verify)
        parts << GetText("lang_Bench_VerifyOn");
    if (o.numbering) {
        const QString id = m_bench->nextUnitId();
        // Where the numbers come from: two stations on this PC's counter would share nothing.
        parts << GetText("lang_Bench_NextUnit")
                     + (id.isEmpty() ? GetText("lang_Bench_PatternInvalid")
                                     : id + (m_records->shared() ? GetText("lang_Bench_FromDb").arg(m_records->place())
                                                                 : GetText("lang_Bench_FromHere")));
    }
    if (!o.identityQuery.isEmpty())
        parts << GetText("lang_Bench_IdentityBy").arg(o.identityQuery);
    if (o.log && !o.logPath.isEmpty())
        parts << GetText("lang_Bench_LogTo") + QFileInfo(o.logPath).fileName();
    if (o.list) {
        const int left = m_records->knownRowsLeft(o.list->path);
        parts << GetText("lang_Bench_ListLeft").arg(QFileInfo(o.list->path).fileName())
                     .arg(left < 0 ? QStringLiteral("?") : QString::number(left));
    }
    if (!o.labelCommand.isEmpty())
        parts << GetText("lang_Bench_LabelsOn");
    m_statusLine->setStatus(parts.join(QStringLiteral("  |  ")));
}

void BenchUi::load(const IniFile &ini)
{
    m_used = ini.hasSection(kBench);
    m_setup = BenchSetup::read(ini);
    m_setup.applyTo(&m_bench->options);
    BenchOptions &o = m_bench->options;
    // A query kept from before without the rule to read its answers: every
    // unit would end without an identity; said at once.
    QString identityWhy;
    if (!checkIdentityRule(o.identityQuery, o.identityPattern, &identityWhy))
        m_bench->reportStop(GetText("lang_Id_Unusable").arg(o.identityQuery, identityWhy));
    useRecords(true);
    // A list or a label that no longer reads stops the bench, with its reason.
    QString why;
    if (!useList(m_setup.listPath, &why, false) || !useLabels(m_setup.labels, &why))
        m_bench->reportStop(why);
    m_powerUp[int(o.powerUp)]->setChecked(true);
    m_loading = true;
    m_verify->setChecked(o.verify);
    m_loading = false;
    showStatus();
}

void BenchUi::save(IniFile &ini) const
{
    // m_used is set by a [Bench] section found in load or by keepOptions. A program.ini in which
    // no bench option was ever kept is therefore not given the section.
    if (m_used)
        writeOptions(ini);
}

BenchSetup BenchUi::setup() const
{
    BenchSetup s = m_setup;
    s.takeFrom(m_bench->options);
    return s;
}

// NextNumber is the counter's: it is written only under the counter's lock.
void BenchUi::writeOptions(IniFile &ini) const
{
    setup().write(ini);
}

// The list is read over the panel's values as they stand, checked whole, and
// against the rows taken; false (why, every fault on a line of its own)
// otherwise. Without waitForRecords the rows taken are asked for without
// waiting (the window's start): a list they refuse stops the bench then.
bool BenchUi::useList(const QString &path, QString *why, bool waitForRecords)
{
    BenchOptions &o = m_bench->options;
    if (path.isEmpty()) {
        o.list.reset();
        return true;
    }
    QList<UnitListFault> faults;
    const std::shared_ptr<const UnitList> list = BenchOpen::list(path, m_panel->settings(), &faults);
    QStringList said;
    for (const UnitListFault &f : faults)
        said << describe(f);
    auto refused = [path](const QStringList &said) {
        return GetText("lang_List_Refused").arg(path) + QLatin1Char('\n') + said.mid(0, 20).join(QLatin1Char('\n'));
    };
    if (said.isEmpty() && waitForRecords) {
        // Asked with a deadline: a database that does not answer is a reason too.
        const BenchOpen::ListCheck c = BenchOpen::checkListNow(*m_records, *list);
        if (!c.answered || !c.ok)
            said << (c.why.isEmpty() ? GetText("lang_Why_DbNoAnswer").arg(RecordsClient::kWaitMs / 1000) : c.why);
    } else if (said.isEmpty()) {
        BenchOpen::checkListLater(*m_records, *list, this, [this, list, refused](bool ok, int, const QString &problem) {
            if (ok || m_bench->options.list != list)
                return;
            m_bench->options.list.reset();
            m_bench->reportStop(refused({problem}));
        });
    }
    if (!said.isEmpty()) {
        if (why)
            *why = refused(said);
        o.list.reset();
        return false;
    }
    o.list = list;
    return true;
}

bool BenchUi::useLabels(const LabelChoice &c, QString *why)
{
    BenchOptions &o = m_bench->options;
    QString problem;
    if (BenchOpen::loadLabels(c, &o, &problem) && BenchOpen::checkLabels(o, &problem))
        return true;
    if (why)
        *why = GetText("lang_Label_Refused").arg(c.pdfSize.isEmpty() ? c.templatePath : c.pdfSize, problem);
    o.labelCommand.clear();
    o.labelPdf = QSizeF();
    o.labelTemplate.clear();
    return false;
}

void BenchUi::editUnitList()
{
    UnitListDialog d(m_setup.listPath, [this](const QString &p, QString *why) { return useList(p, why, true); }, m_window);
    if (d.exec() != QDialog::Accepted)
        return;
    m_setup.listPath = d.path();
    useList(m_setup.listPath, nullptr, false);
    keepOptions();
}

void BenchUi::editLabels()
{
    LabelsDialog d(m_setup.labels, [this](const LabelChoice &choice, QString *why) { return useLabels(choice, why); },
                   m_window);
    if (d.exec() != QDialog::Accepted)
        return;
    m_setup.labels = d.choice();
    useLabels(m_setup.labels, nullptr);
    keepOptions();
}

// The records of [Bench] Database, or of this folder. A database that cannot
// be used at the start stops the bench, with the reason, until it can.
void BenchUi::useRecords(bool atStart)
{
    const BenchSetup s = setup();
    // Records set aside, said in the information area whichever thread found them.
    setRecords(BenchOpen::records(s, [this](const QString &text) {
        QMetaObject::invokeMethod(this, [this, text] { m_addInfo(GetText("lang_Info_Note") + text); });
    }));
    if (s.usesDatabase()) {
        // Opened on the records' thread: the window is up meanwhile, and a
        // database that cannot be used stops the bench once it says so.
        const QString url = m_setup.database;
        auto why = std::make_shared<QString>();
        auto ok = std::make_shared<bool>(false);
        m_records->ask([why, ok](Records &r) { *ok = BenchOpen::connectDatabase(r, why.get()); }, this,
                       [this, why, ok, url, atStart] {
                           if (*ok || url != m_setup.database)
                               return;
                           const QString problem = GetText("lang_Info_DatabaseUnusable").arg(DbRecords::describe(url), *why);
                           if (atStart)
                               m_startProblem = problem;
                           m_bench->reportStop(problem);
                       });
    }
    if (!m_startProblem.isEmpty())
        m_bench->reportStop(m_startProblem);
    refreshKnown();
}

void BenchUi::editDatabase()
{
    // Fixtures at work keep the records they started with.
    if (m_station && m_station->running()) {
        m_showMessage(GetText("lang_Db_StationRuns"));
        return;
    }
    auto tryIt = [this](QWidget *dialog, const DatabaseChoice &c, QString *why) {
        if (!DbRecords::checkUrl(c.url, why))
            return false;
        // Tried on a thread of its own, with a deadline; tables are made
        // here only when the person says so.
        auto owned = std::make_unique<DbRecords>(c.url, c.station, QString());
        owned->setMakeTables(false);
        DbRecords *db = owned.get();
        RecordsClient trial(std::move(owned));
        bool ok = false;
        QString problem;
        auto tryOpen = [&](bool make) {
            if (!trial.wait([&](Records &) {
                    db->setMakeTables(make);
                    ok = db->open(&problem);
                }))
                problem = GetText("lang_Why_DbNoAnswer").arg(RecordsClient::kWaitMs / 1000);
        };
        tryOpen(false);
        const DbRecords::Tables t = db->tables();
        if (!ok && t.mayMake && !t.missing.isEmpty()
            && askYesNo(dialog, GetText("lang_Ask_MakeTables")
                                    .arg(t.missing.join(QStringLiteral(", ")), DbRecords::describe(c.url), t.role))) {
            tryOpen(true);
            if (ok)
                m_addInfo(GetText("lang_Info_Note") + DbRecords::describe(c.url) + QStringLiteral(": ") + db->tables().done);
        }
        if (ok)
            return true;
        *why = GetText("lang_Info_DatabaseUnusable").arg(DbRecords::describe(c.url), problem);
        return false;
    };
    DatabaseDialog d({m_setup.database, m_bench->options.station}, tryIt, m_window);
    if (d.exec() != QDialog::Accepted)
        return;
    const DatabaseChoice choice = d.choice();
    m_setup.database = choice.url;
    m_bench->options.station = choice.station.isEmpty() ? QSysInfo::machineHostName() : choice.station;
    m_startProblem.clear();
    useRecords(false);
    m_bench->recheck();
    keepOptions();
}

void BenchUi::keepOptions()
{
    // From here on save writes the section as well. The options are already in force when this
    // method runs, so a failed write is reported but undoes nothing.
    m_used = true;
    QString why;
    if (!editIniFile(settingsPath(), [this](IniFile &ini) { writeOptions(ini); }, &why))
        m_showMessage(GetText("lang_Bench_OptionsNotSaved") + settingsPath() + QStringLiteral(": ") + why);
    showStatus();
}

void BenchUi::saveProfile(const QString &path)
{
    QString why;
    if (!saveProfileFile(path, m_panel->settings(), &why))
        m_showMessage(GetText("lang_Bench_ProfileNotSaved") + path + QStringLiteral(": ") + why);
}

// A profile that holds anything wrong is refused whole, naming the key at
// fault; the panel stays as it was.
void BenchUi::loadProfile(const QString &path)
{
    // The file is read into settings of its own, which reach the panel only when error is clear.
    ProfileError error;
    const DeviceSettings s = readProfileFile(path, DefaultServerHost(), &error);
    if (!error) {
        m_panel->applySettings(s);
        return;
    }
    QString why;
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // new kind that has no message yet.
    switch (error.kind) {
    case ProfileError::CannotRead: why = GetText("lang_Bench_ProfileCannotRead") + path; break;
    case ProfileError::NoSection: why = GetText("lang_Bench_ProfileNoSection"); break;
    case ProfileError::UnknownKey: why = error.key + QStringLiteral(": ") + GetText("lang_Bench_ProfileUnknownKey"); break;
    case ProfileError::NotANumber: why = error.key + QStringLiteral("=") + error.value + QStringLiteral(": ") + GetText("lang_Bench_ProfileNotANumber"); break;
    case ProfileError::OutOfRange: why = error.key + QStringLiteral("=") + error.value + QStringLiteral(": ") + GetText("lang_Bench_ProfileOutOfRange"); break;
    case ProfileError::NotHex: why = error.key + QStringLiteral("=") + error.value + QStringLiteral(": ") + GetText("lang_Bench_ProfileNotHex"); break;
    case ProfileError::BadLine: why = error.value + QStringLiteral(": ") + GetText("lang_Bench_ProfileBadLine"); break;
    case ProfileError::DuplicateKey: why = error.key + QStringLiteral(": ") + GetText("lang_Bench_ProfileDuplicate"); break;
    case ProfileError::OutsideSection: why = error.key + QStringLiteral(": ") + GetText("lang_Bench_ProfileOutside"); break;
    case ProfileError::Empty: why = error.key + QStringLiteral(": ") + GetText("lang_Bench_ProfileEmpty"); break;
    case ProfileError::ZeroByte: why = GetText("lang_Bench_ProfileZeroByte"); break;
    case ProfileError::None: break;
    }
    if (error.line > 0)
        why = GetText("lang_Bench_ProfileLine").arg(error.line) + why;
    m_showMessage(GetText("lang_Bench_ProfileRefused") + why);
}

void BenchUi::saveInformation(const QString &path)
{
    QString why;
    // The text is asked for at this moment, so the file holds what the information area gives when
    // the path has been chosen.
    if (!replaceFile(path, m_infoText().toUtf8(), &why))
        m_showMessage(GetText("lang_Bench_InfoNotSaved") + path + QStringLiteral(": ") + why);
}

void BenchUi::editNumbering()
{
    BenchOptions &o = m_bench->options;
    // The counter as the records hold it now.
    RecordsClient *records = m_bench->records();
    qint64 asked = -1;
    const QString askedSeries = o.pattern;
    if (!records->wait([&](Records &r) { asked = r.nextNumber(askedSeries); }, 3000))
        asked = records->knownNext(askedSeries);
    const qint64 current = qMax<qint64>(asked, 1);
    // Where the numbers come from: this PC's counter, or the database every station shares.
    const QString source = records->shared() ? GetText("lang_Bench_NumbersFromDb").arg(records->place())
                                             : GetText("lang_Bench_NumbersFromHere").arg(records->place());
    NumberingDialog d(o.numbering, o.pattern, current, source, m_window);
    d.setWindowTitle(plainEntryText(m_numbering->text()));
    if (d.exec() != QDialog::Accepted)
        return;
    o.numbering = d.numbering();
    o.pattern = d.pattern();
    qint64 n = current;
    // Only a number the user changed moves the counter (others may have taken numbers meanwhile).
    if (parseNextNumber(d.nextNumber(), &n) && n != current) {
        QString why;
        qint64 now = current;
        const QString series = d.pattern();
        Records::Set done = Records::Set::NotSaved;
        auto set = [&](bool rewind) {
            done = Records::Set::NotSaved;
            if (!records->wait([&](Records &r) { done = r.setNext(series, n, rewind, &why, &now); }))
                why = GetText("lang_Why_DbNoAnswer").arg(RecordsClient::kWaitMs / 1000);
        };
        set(false);
        // Numbers below the counter were handed out already: only on an explicit yes.
        if (done == Records::Set::Backwards && askYesNo(m_window, GetText("lang_Ask_Rewind").arg(now).arg(n)))
            set(true);
        if (done == Records::Set::NotSaved)
            m_showMessage(GetText("lang_Info_CounterNotSaved").arg(records->place(), why));
        records->refreshNext(series);
    }
    keepOptions();
}

void BenchUi::editLog()
{
    BenchOptions &o = m_bench->options;
    BenchLogDialog d(o.log, o.logPath, plainEntryText(m_log->text()), m_window);
    if (d.exec() != QDialog::Accepted)
        return;
    o.log = d.logOn();
    o.logPath = d.path();
    // Results the old log did not take go to this one now.
    m_bench->recheck();
    keepOptions();
}
