#pragma once
#include "Fixture.h"
#include "ResultText.h"
#include "Station.h"

#include <QDialog>
#include <memory>
#include <vector>

class CommView;
class QGridLayout;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class Panel;

// One fixture's tile: the port, what it does, and its last unit's result
// large enough to be read from across the bench.
class StationTile : public QWidget
{
    Q_OBJECT
public:
    StationTile(Fixture *fixture, QWidget *parent);
    void showState();
    void showResult(const UnitResult &u);
    void applyTexts();
    // Why the station stopped (the counter or the log failed): said on every
    // tile once its fixture has stopped.
    void setStopReason(const QString &why);

    QLabel *port, *state, *verdict, *detail, *counts;

private:
    Fixture *m_fixture;
    bool m_hasResult = false;
    UnitResult m_last;
    QString m_stopReason;
};

// Bench -> Station: any number of ports, each a fixture that configures
// unit after unit on its own, with the main window's panel values and the
// Bench menu's options; tiles, totals, and one information area.
class StationWindow : public QDialog
{
    Q_OBJECT
public:
    StationWindow(Panel *panel, const CommView *pcLine, const Bench *bench, QWidget *parent);
    ~StationWindow() override;

    void applyTexts();
    bool running() const { return m_station && m_station->running(); }
    const QList<StationTile *> &tiles() const { return m_tiles; }
    Station *station() const { return m_station.get(); }
    // Chooses these ports in the list (a test, or the kept choice).
    void choosePorts(const QStringList &ports);

    void start();
    void stop();
    // Fixtures with a unit in hand (writing, verifying, finding its speed).
    bool unitsInProgress() const;
    // Ends every fixture now; a unit in hand ends as interrupted.
    void interrupt();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void fillPorts();
    QStringList chosenPorts() const;
    void addInfo(const QString &text);
    void showTotals();
    void clearStation();

    Panel *m_panel;
    const CommView *m_pcLine;
    const Bench *m_bench;
    QLabel *m_what, *m_portsLabel, *m_total;
    QListWidget *m_ports;
    QPushButton *m_start, *m_stop;
    QGridLayout *m_grid;
    QPlainTextEdit *m_info;
    std::unique_ptr<Station> m_station;
    std::vector<std::unique_ptr<Fixture>> m_fixtures;
    QList<StationTile *> m_tiles;
};
