#pragma once
#include "RecordsClient.h"
#include "Station.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

// A station's fixtures as the line's live state (with a database: the
// records publish it), each change as it happens, and the station's
// heartbeat from its start to its stop. Nothing here waits: the records
// send it on their own thread, the newest of each fixture when it answers.
class StationLive : public QObject
{
    Q_OBJECT
public:
    // After the station's fixtures are added, before it starts.
    StationLive(Station *station, RecordsClient *records, QObject *parent = nullptr);
    // A station that did not finish (a window closed, a program leaving)
    // says its fixtures stopped all the same.
    ~StationLive() override;
    StationLive(const StationLive &) = delete;
    StationLive &operator=(const StationLive &) = delete;

    // A fixture as a reader of the line sees it: what it does, and the unit
    // it has or last had (its tile's verdict until the next unit starts).
    static LiveState stateOf(const Fixture &f);

private:
    void publish(const Fixture *f);
    void stopped();

    QPointer<RecordsClient> m_records;
    LiveStation m_station;
    QHash<QString, LiveState> m_sent;   // by port, as last published
    bool m_stopped = false;
};
