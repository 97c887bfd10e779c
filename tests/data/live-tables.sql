-- The live-state tables the stations publish to (as the stations make them),
-- for the web pages' tests.
-- The line's live state. A row per station, its heartbeat every 2 s on the
-- server's clock: a station whose heartbeat is older than 6 s is offline
-- (stopped, or its network lost). A row per fixture, each change announced
-- with NOTIFY on the channel dtu_live (payload: {"station": ..., "port": ...}).
-- Schema 2 without them keeps working: its stations publish nothing.
CREATE TABLE IF NOT EXISTS dtu_stations (
    station text PRIMARY KEY,
    host text NOT NULL,
    started timestamptz NOT NULL,
    heartbeat timestamptz NOT NULL DEFAULT now(),
    running boolean NOT NULL,
    version text NOT NULL
);

CREATE TABLE IF NOT EXISTS dtu_live (
    station text NOT NULL,
    port text NOT NULL,
    state text NOT NULL,               -- waiting, busy, pass, fail, not written, blocked, stopped
    step text,                         -- busy: write N, verify, read, speed
    result text,
    reason text,
    number bigint,
    unit_id text,
    identity text,
    list_name text,
    list_row integer,
    changed timestamptz NOT NULL,      -- on the station's clock
    PRIMARY KEY (station, port)
);

-- Every fixture with its station's state: online, offline or stopped.
CREATE OR REPLACE VIEW dtu_line AS
SELECT l.station, l.port, l.state, l.step, l.result, l.reason, l.number, l.unit_id, l.identity, l.list_name,
       l.list_row, l.changed, s.host, s.heartbeat,
       CASE WHEN s.station IS NULL OR NOT s.running THEN 'stopped'
            WHEN s.heartbeat < now() - interval '6 seconds' THEN 'offline' ELSE 'online' END AS station_state
FROM dtu_live l LEFT JOIN dtu_stations s ON s.station = l.station;
