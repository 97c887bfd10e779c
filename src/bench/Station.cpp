#include "Station.h"

void Station::add(Fixture *f)
{
    m_fixtures << f;
    connect(f, &Fixture::unitDone, this, [this, f](const UnitResult &r) {
        emit unitDone(f, r);
        if (!f->blockedBy().isEmpty() || (count > 0 && passed() >= count))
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

int Station::passed() const
{
    int n = 0;
    for (const Fixture *f : m_fixtures)
        n += f->passed();
    return n;
}

int Station::reworked() const
{
    int n = 0;
    for (const Fixture *f : m_fixtures)
        n += f->reworked();
    return n;
}

int Station::failed() const
{
    int n = 0;
    for (const Fixture *f : m_fixtures)
        n += f->failed();
    return n;
}

Tally Station::tally() const
{
    Tally t;
    for (const Fixture *f : m_fixtures)
        t += f->tally();
    return t;
}
