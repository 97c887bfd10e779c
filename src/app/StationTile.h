#pragma once
#include "Fixture.h"
#include "Station.h"

#include <QColor>
#include <QFrame>

class FitLabel;
class QLabel;
class QProgressBar;
class QPushButton;

// One fixture's tile, to be read from two metres: the port's name in large
// type, what the fixture does, then a large PASS or FAIL with the unit's
// number and why, held until its next unit starts, and its counts. Every
// line has a fixed height, so tiles side by side stay level.
class StationTile : public QFrame
{
    Q_OBJECT
public:
    StationTile(Fixture *fixture, const QString &where, QWidget *parent);
    void showState();
    void showResult(const UnitResult &u);
    void applyTexts();
    // Why the station stopped (the counter or the log failed): said on every
    // tile once its fixture has stopped.
    void setStopReason(const QString &why);
    // A line under the result (a label that did not print).
    void showNote(const QString &text);
    // The station stopped: the last verdict stays, greyed, as the last one.
    void setStale(bool stale);
    QSize sizeHint() const override;
    // The fixture's recent results, oldest first: P passed, F failed, N not written.
    const QString &history() const { return m_history; }
    // Three failures in a row: the tile has an amber border.
    bool alarmed() const;
    // The fixture cannot take a unit (port, database, records): amber.
    bool blocked() const;

    // The name a person reads on the fixture's adapter: COM1, ttyUSB0.
    static QString shortName(const QString &port);
    // The narrowest a tile gets (its texts in both languages), and the widest.
    static constexpr int kNarrowest = 236;
    static constexpr int kWidest = 520;
    // A tile, or the banner, with nothing live to say.
    static QColor idleColour() { return QColor(0xe4, 0xe4, 0xe4); }

    FitLabel *port, *where, *state;
    QProgressBar *progress;
    QLabel *verdict;
    FitLabel *unit, *unitId, *detail, *counts;
    QWidget *strip;
    // Labels that did not print: how many, and the button that prints them
    // again; shown until they are printed, whatever units came since.
    QLabel *owed;
    QPushButton *reprint;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void clearResult();
    void paintVerdict();
    void showOwed();

    Fixture *m_fixture;
    bool m_hasResult = false;
    UnitResult m_last;
    QString m_stopReason;
    QString m_history;
    bool m_stale = false;
};
