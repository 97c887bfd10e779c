#include "Station.h"

void Station::add(Fixture *f)
{
    m_fixtures << f;
    connect(f, &Fixture::unitDone, this, [this, f](const UnitResult &r) {
        emit unitDone(f, r);
        if (!f->blockedBy().isEmpty() || (count > 0 && tally().passed >= count))
            stop();
    });
    connect(f, &Fixture::done, this, [this] {
        for (Fixture *x : m_fixtures)
            if (!x->finished())
                return;
        if (!m_running)
            return;
        m_running = false;
        emit finished();
    });
}

void Station::start()
{
    m_running = true;
    for (Fixture *f : m_fixtures)
        f->start();
    // Without fixtures no done signal would ever end the run.
    if (m_fixtures.isEmpty()) {
        m_running = false;
        emit finished();
    }
}

void Station::stop()
{
    for (Fixture *f : m_fixtures)
        f->stop();
}

void Station::interrupt()
{
    for (Fixture *f : m_fixtures)
        f->interrupt();
}

Tally Station::tally() const
{
    Tally t;
    for (const Fixture *f : m_fixtures)
        t += f->tally();
    return t;
}
