-- The tables of dtu-config's shared records, schema 2: the same tables that
-- `dtu-cli db init URL` makes. For an administrator who makes them without
-- the tool: once, as the role that is to own them, in the stations' database:
--
--     psql -v ON_ERROR_STOP=1 -d factory -f schema.sql
--
-- Tables already there are left as they are. A station checks the tables at
-- every connect (their version below) and changes nothing when they are
-- current.

BEGIN;

-- Two makers at once make the tables once.
DO $$ BEGIN PERFORM pg_advisory_xact_lock(7340551); END $$;

CREATE TABLE IF NOT EXISTS dtu_schema (version integer NOT NULL);

-- One series of unit numbers per numbering pattern.
CREATE TABLE IF NOT EXISTS dtu_series (
    pattern text PRIMARY KEY,
    next_number bigint NOT NULL CHECK (next_number >= 0),
    changed timestamptz NOT NULL DEFAULT now()
);

-- One row per attempt at a unit, passed or not. Text columns hold a unit's
-- text as it was, with one exception that PostgreSQL forces: a zero
-- character (U+0000) is stored as U+2400, and a U+2400 or U+FDD0 of the text
-- itself with U+FDD0 before it.
CREATE TABLE IF NOT EXISTS dtu_attempts (
    id uuid PRIMARY KEY,
    time timestamptz NOT NULL,
    station text NOT NULL,
    port text NOT NULL,
    action text NOT NULL,
    result text NOT NULL,
    passed boolean NOT NULL,
    unit boolean NOT NULL,
    unit_id text NOT NULL,             -- '' for an attempt that wrote no packet
    identity text,
    series text,
    number bigint,
    number_fate text,
    rework boolean NOT NULL DEFAULT false,
    seconds double precision,
    failed_step text,
    differences jsonb NOT NULL DEFAULT '[]',
    note text,
    speed_found integer,
    profile text,
    profile_sha256 text,
    values_sha256 text,
    list_name text,
    list_row integer,
    version text NOT NULL,
    recorded timestamptz NOT NULL DEFAULT now()
);

-- The rows of unit lists that units took.
-- Schema 1 kept a list's rows by the list's file name alone: they go on
-- under that name as their key.
DO $$ BEGIN IF to_regclass('dtu_list_rows') IS NOT NULL AND NOT EXISTS (SELECT FROM information_schema.columns
    WHERE table_schema = current_schema() AND table_name = 'dtu_list_rows' AND column_name = 'list_key') THEN
  ALTER TABLE dtu_list_rows ADD COLUMN list_key text;
  UPDATE dtu_list_rows SET list_key = 'name:' || list_name;
  ALTER TABLE dtu_list_rows ALTER COLUMN list_key SET NOT NULL;
  ALTER TABLE dtu_list_rows ADD COLUMN free boolean NOT NULL DEFAULT false;
  ALTER TABLE dtu_list_rows DROP CONSTRAINT dtu_list_rows_pkey;
  ALTER TABLE dtu_list_rows ADD PRIMARY KEY (list_key, line);
END IF; END $$;

-- A list's rows taken, under the list's key (a hash of what the list held
-- when its first row was taken); a row given back is marked free, never deleted.
CREATE TABLE IF NOT EXISTS dtu_list_rows (
    list_key text NOT NULL,
    list_name text NOT NULL,
    line integer NOT NULL,
    row_hash text NOT NULL,
    identity text,
    taken timestamptz NOT NULL DEFAULT now(),
    station text NOT NULL,
    free boolean NOT NULL DEFAULT false,
    PRIMARY KEY (list_key, line)
);

CREATE INDEX IF NOT EXISTS dtu_list_rows_name ON dtu_list_rows (list_name);
CREATE INDEX IF NOT EXISTS dtu_list_rows_identity ON dtu_list_rows (list_key, identity) WHERE NOT free;
CREATE INDEX IF NOT EXISTS dtu_list_rows_free ON dtu_list_rows (list_key, line) WHERE free;
CREATE INDEX IF NOT EXISTS dtu_attempts_time ON dtu_attempts (time);
CREATE INDEX IF NOT EXISTS dtu_attempts_identity ON dtu_attempts (identity);
CREATE INDEX IF NOT EXISTS dtu_attempts_number ON dtu_attempts (series, number);
CREATE INDEX IF NOT EXISTS dtu_attempts_unit_id ON dtu_attempts (unit_id);
-- Every look-up of the history answered from an index, in its order.
-- Tables made before these indexes take them from this file too, or from
-- `dtu-cli db init URL` (which builds them without holding up the stations).
CREATE INDEX IF NOT EXISTS dtu_attempts_latest ON dtu_attempts (time, recorded, id);
CREATE INDEX IF NOT EXISTS dtu_attempts_number_alone ON dtu_attempts (number);
CREATE INDEX IF NOT EXISTS dtu_attempts_station ON dtu_attempts (station, time, recorded, id);
CREATE INDEX IF NOT EXISTS dtu_attempts_failures ON dtu_attempts (time, recorded, id) WHERE result NOT IN ('ok', 'verified');
CREATE INDEX IF NOT EXISTS dtu_attempts_list_row ON dtu_attempts (list_name, list_row);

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

UPDATE dtu_schema SET version = 2 WHERE version < 2;
INSERT INTO dtu_schema (version) SELECT 2 WHERE NOT EXISTS (SELECT FROM dtu_schema);

COMMIT;

-- The stations' role may read, insert and update, and nothing more (no
-- sequences to grant: an attempt carries its own UUID). As the owner:
--
--     GRANT SELECT ON dtu_schema TO dtu_station;
--     GRANT SELECT, INSERT, UPDATE ON dtu_series, dtu_list_rows TO dtu_station;
--     GRANT SELECT, INSERT ON dtu_attempts TO dtu_station;
--     GRANT SELECT, INSERT, UPDATE ON dtu_stations, dtu_live TO dtu_station;
--
-- A reader of the line (a web page, a factory's own system) needs only
--
--     GRANT SELECT ON dtu_stations, dtu_live, dtu_line TO dtu_reader;
