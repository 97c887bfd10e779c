#pragma once
#include "Bench.h"
#include "BenchSetup.h"
#include "ResultText.h"
#include "RecordsClient.h"
#include "LabelsDialog.h"

#include <memory>

#include <QObject>

class IniFile;
class QAction;
class QActionGroup;
class BenchStatus;
class QMainWindow;
class QMenu;
class QFileSystemWatcher;
class QTimer;
class Panel;
class StationWindow;
namespace Ui { class Tfrm_Main; }

// The main window's side of the bench features: the Bench menu (power-up
// action, verify, unit numbering, bench log), the profile and "Save
// information" entries of the File menu, a status line that shows what is
// on, and the [Bench] keys of program.ini.
class BenchUi : public QObject
{
    Q_OBJECT
public:
    // addInfo adds a line to the information area; infoText gives its text,
    // every line drawn.
    BenchUi(QMainWindow *window, Ui::Tfrm_Main *ui, Panel *panel, Bench *bench,
            std::function<void(const QString &)> showMessage, std::function<void(const QString &)> addInfo,
            std::function<QString()> infoText);
    // The station's units end (as interrupted) while their records are still there.
    ~BenchUi() override;

    // The texts of the current language, on every entry and the status line.
    void applyTexts();
    // [Bench] of program.ini: read at start; written at close only when
    // there is something to keep (a file of someone who never used the
    // bench features stays as it was).
    void load(const IniFile &ini);
    void save(IniFile &ini) const;
    // The set-up as the window works by it now (what save() writes).
    BenchSetup setup() const;

    void saveProfile(const QString &path);
    void loadProfile(const QString &path);
    void saveInformation(const QString &path);

    QMenu *menu() const { return m_menu; }
    QAction *powerUpAction(PowerUpAction a) const;
    QAction *verifyAction() const { return m_verify; }
    QAction *stationAction() const { return m_stationAction; }
    // Bench -> Station: made on first use, kept while the main window lives.
    StationWindow *openStation();
    // Units being configured now, by the main window's bench or the station.
    bool unitsInProgress() const;
    // Ends them as interrupted (the program is closing), each logged.
    void interruptUnits();

private:
    void showStatus();
    void takeResult(const BenchRecord &r, const QString &port);
    QString askPath(const QAction *entry, const QString &filter, const QString &suffix, bool save);
    void editNumbering();
    void editLog();
    // Writes the [Bench] options to program.ini now (a crash must not lose them).
    void keepOptions();
    void writeOptions(IniFile &ini) const;

    QMainWindow *m_window;
    Ui::Tfrm_Main *ui;
    Panel *m_panel;
    Bench *m_bench;
    std::function<void(const QString &)> m_showMessage, m_addInfo;
    std::function<QString()> m_infoText;
    QMenu *m_menu;
    QActionGroup *m_powerUpGroup;
    QAction *m_powerUp[3];
    QAction *m_verify, *m_numbering, *m_log;
    QAction *m_saveProfile, *m_loadProfile, *m_saveInfo;
    QAction *m_stationAction;
    StationWindow *m_station = nullptr;
    // The status line and, once a unit is done, the verdict row above it.
    BenchStatus *m_statusLine;
    void showResult();
    bool m_hasResult = false;
    BenchRecord m_last;
    QString m_lastPort;   // the station fixture's, for a unit the station took
    Tally m_tally;   // of units this window's own bench took
    bool m_used = false;   // a bench option was set at some point
    bool m_loading = false;
    QFileSystemWatcher *m_settingsWatch;
    // Where units are numbered and recorded: this folder's counter and log,
    // or the database of [Bench] Database.
    std::unique_ptr<RecordsClient> m_records;
    void setRecords(std::unique_ptr<Records> records);
    void refreshKnown();
    QTimer *m_refresh;
    // The [Bench] keys as read, and as chosen since: the database, the list
    // and the labels here; the rest lives in the bench's options.
    BenchSetup m_setup;
    QString m_startProblem;   // the database could not be used at the start
    void useRecords(bool atStart);
    void editDatabase();
    QAction *m_identity, *m_database, *m_recordsAction, *m_unitList, *m_labels;
    bool useList(const QString &path, QString *why, bool waitForRecords);
    bool useLabels(const LabelChoice &choice, QString *why);
    void editUnitList();
    void editLabels();
    static QString settingsPath();
    void watchSettings();
};
