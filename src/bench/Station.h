#pragma once
#include "Fixture.h"

#include <QObject>

// Fixtures side by side, with their totals; stops them all when enough
// units passed or the bench cannot go on.
class Station : public QObject
{
    Q_OBJECT
public:
    explicit Station(QObject *parent = nullptr) : QObject(parent) {}
    void add(Fixture *f);
    void start();
    void stop();
    void interrupt();
    const QList<Fixture *> &fixtures() const { return m_fixtures; }
    // The fixtures' counts together.
    Tally tally() const;
    // Stop once this many units passed in all (0: no limit).
    int count = 0;
    bool running() const { return m_running; }

signals:
    void unitDone(Fixture *fixture, const UnitResult &result);
    void finished();

private:
    QList<Fixture *> m_fixtures;
    bool m_running = false;
};
