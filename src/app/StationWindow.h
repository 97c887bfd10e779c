#pragma once
#include "Fixture.h"
#include "ResultText.h"
#include "Station.h"
#include "StationLive.h"
#include "StationTile.h"

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <memory>
#include <vector>

class CommView;
class FitLabel;
class QGridLayout;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class Panel;

// Bench -> Station: any number of ports, each a fixture that configures
// unit after unit on its own, with the main window's panel values and the
// Bench menu's options; tiles, totals, and one information area. The window
// stays whole on the screen; tiles that do not fit scroll.
class StationWindow : public QDialog
{
    Q_OBJECT
public:
    StationWindow(Panel *panel, const CommView *pcLine, const Bench *bench, QWidget *parent);
    ~StationWindow() override;

    void applyTexts();
    bool running() const { return m_station && m_station->running(); }
    const QList<StationTile *> &tiles() const { return m_tiles; }
    // What the banner says now; empty: nothing holds the station up.
    QString bannerText() const;
    Station *station() const { return m_station.get(); }
    // Chooses these ports in the list, and no others (a test, or the kept choice).
    void choosePorts(const QStringList &ports);

    void start();
    void stop();
    // Fixtures with a unit in hand (writing, verifying, finding its speed).
    bool unitsInProgress() const;
    // Ends every fixture now; a unit in hand ends as interrupted.
    void interrupt();
    // A line in the information area: followed unless the operator scrolled back.
    void addInfo(const QString &text);
    // Shown, raised and whole on the screen.
    void present();

signals:
    void runningChanged(bool running);
    // A unit's result, on the fixture of port.
    void unitFinished(const QString &port, const BenchRecord &record);

public slots:
    // Escape: a running station is not hidden while it writes units.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillPorts();
    QStringList chosenPorts() const;
    void showTotals();
    // The amber banner across the station: what holds it up and what to do.
    void showBlocked();
    void clearStation();
    void showRunning(bool on);
    // Stops the station and closes the window once its units are done.
    void closeWhenDone();
    // Grows the window for its tiles, within the screen.
    void fitTiles();
    // As high as the tiles need, within the screen.
    void fitHeight();
    // All tiles one width, what the columns leave them.
    void sizeTiles();

    Panel *m_panel;
    const CommView *m_pcLine;
    const Bench *m_bench;
    QLabel *m_what, *m_portsLabel, *m_total, *m_banner;
    // The shift at a glance: its start, units per hour, numbers and rows
    // left, labels owed.
    FitLabel *m_shift;
    QDateTime m_shiftStart;
    QTimer *m_tick;
    QListWidget *m_ports;
    QPushButton *m_start, *m_stop;
    QScrollArea *m_scroll;
    QWidget *m_tilesHost;
    QGridLayout *m_grid;
    QPlainTextEdit *m_info;
    std::unique_ptr<Station> m_station;
    std::vector<std::unique_ptr<Fixture>> m_fixtures;
    std::unique_ptr<StationLive> m_live;   // the fixtures as the line sees them
    QList<StationTile *> m_tiles;
    bool m_closeWhenDone = false;
    bool m_followInfo = true;   // the operator did not scroll the information area back
    bool m_placed = false;
    int m_columns = 1;
};
