#!/usr/bin/env python3
"""A year of one line's records: a private PostgreSQL server (as
bench/records.py starts one) with ROWS attempts (default 1,000,000) made by
one INSERT ... SELECT generate_series, first on tables as they were before
the history's indexes, then after `dtu-cli db init` added them.

  bench/history.py BUILD_DIR [ROWS]

Prints the look-ups by number, packet, identity (through `dtu-cli history`,
start to end, and the statement alone) and by list row (the statement), the
time db init takes to add the indexes, and a full `history` export with the
program's resident memory at 10k, 100k and every row, paged as it is and in
one page (as it was before). Fails when a look-up's statement takes more
than 50 ms or the paged export's memory grows by more than 1.5x.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from privatepg import psql, start_server, stop_server  # noqa: E402

build = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
cli = os.path.join(build, "dtu-cli")
NEW_INDEXES = ["dtu_attempts_latest", "dtu_attempts_number_alone", "dtu_attempts_station", "dtu_attempts_failures",
               "dtu_attempts_list_row"]
COLUMNS = ("id, time, station, port, action, result, unit, unit_id, identity, series, number, number_fate, rework,"
           " seconds, failed_step, differences, note, speed_found, profile, profile_sha256, values_sha256, list_name,"
           " list_row, recorded")


def cli_ms(args, work, runs=5):
    times = []
    for _ in range(runs):
        t = time.monotonic()
        subprocess.run([cli, "--config-dir", work] + args, check=True, stdout=subprocess.DEVNULL)
        times.append((time.monotonic() - t) * 1000)
    return statistics.median(times)


def statement_ms(folder, sql, runs=5):
    times = []
    for _ in range(runs):
        out = psql(folder, "EXPLAIN (ANALYZE, FORMAT TEXT) " + sql)
        times.append(float(re.search(r"Execution Time: ([0-9.]+) ms", out).group(1)))
    return statistics.median(times)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return {k: int(v.split()[0]) for k, v in (line.split(":", 1) for line in f) if k in ("VmRSS", "VmHWM")}


def export(url, work, page):
    """A full history export read line by line: resident memory at 10k, 100k and the last row."""
    env = dict(os.environ)
    if page:
        env["DTU_HISTORY_PAGE"] = str(page)
    t = time.monotonic()
    p = subprocess.Popen([cli, "--config-dir", work, "--db", url, "history"], stdout=subprocess.PIPE, env=env)
    marks, n = {}, -1   # the header is no record
    for _ in p.stdout:
        n += 1
        if n in (10000, 100000):
            marks[n] = rss_kb(p.pid)["VmRSS"]
    # The peak of the whole run, as the kernel kept it.
    _, _, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    marks[n] = usage.ru_maxrss
    return n, time.monotonic() - t, marks


with tempfile.TemporaryDirectory() as folder:
    url, data = start_server(folder)
    work = os.path.join(folder, "work")
    os.mkdir(work)
    try:
        subprocess.run([cli, "--config-dir", work, "db", "init", url], check=True, stdout=subprocess.DEVNULL)
        psql(folder, "DROP INDEX " + ", ".join(NEW_INDEXES))
        t = time.monotonic()
        psql(folder, "INSERT INTO dtu_attempts (id, time, station, port, action, result, passed, unit, unit_id,"
                     " identity, series, number, list_name, list_row, version, values_sha256)"
                     " SELECT gen_random_uuid(), now() - n * interval '30 seconds', 'line-' || n % 10,"
                     " 'ttyUSB' || n % 8, 'write', CASE WHEN n % 40 = 0 THEN 'timeout' ELSE 'verified' END,"
                     " n % 40 <> 0, true, 'LOGIN:' || lpad(n::text, 7, '0'), (860000000000000 + n)::text, 'LOGIN:{n:7}',"
                     f" n, 'units-' || n / 100000 || '.csv', n % 100000 + 2, '1.7.8.0', md5(n::text)"
                     f" FROM generate_series(1, {rows}) n")
        psql(folder, "VACUUM ANALYZE dtu_attempts")
        print(f"{rows:,} attempts made in {time.monotonic() - t:.1f} s;"
              f" table and indexes {psql(folder, 'SELECT pg_size_pretty(pg_total_relation_size(' + chr(39) + 'dtu_attempts' + chr(39) + '))')}")
        n = rows // 2
        lookups = [
            ("number", ["--number", str(n)], f"number = {n}"),
            ("packet", ["--packet", f"LOGIN:{n:07d}"], f"unit_id = 'LOGIN:{n:07d}'"),
            ("identity", ["--identity", str(860000000000000 + n)], f"identity = '{860000000000000 + n}'"),
            ("list row", None, f"list_name = 'units-{n // 100000}.csv' AND list_row = {n % 100000 + 2}"),
        ]

        def measure():
            out = {}
            for name, args, where in lookups:
                sql = f"SELECT {COLUMNS} FROM dtu_attempts WHERE {where} ORDER BY time DESC, recorded DESC, id DESC LIMIT 1000"
                out[name] = (cli_ms(["--db", url, "history"] + args, work) if args else None, statement_ms(folder, sql))
            return out

        before = measure()
        t = time.monotonic()
        subprocess.run([cli, "--config-dir", work, "db", "init", url], check=True, stdout=subprocess.DEVNULL)
        init_s = time.monotonic() - t
        psql(folder, "ANALYZE dtu_attempts")
        after = measure()
        print(f"db init adding the indexes: {init_s:.1f} s")
        print("| look-up | before: dtu-cli history | before: statement | after: dtu-cli history | after: statement |")
        print("|---|---|---|---|---|")
        slow = False
        for name, _, _ in lookups:
            b, a = before[name], after[name]
            cell = lambda v: "" if v is None else f"{v:.1f} ms"  # noqa: E731
            print(f"| {name} | {cell(b[0])} | {cell(b[1])} | {cell(a[0])} | {cell(a[1])} |")
            slow = slow or a[1] > 50
        print()
        print("| export | rows | seconds | RSS at 10k | RSS at 100k | peak RSS at the last |")
        print("|---|---|---|---|---|---|")
        flat = True
        for label, page in (("a page of 1,000 (now)", 0), ("one page (as before)", rows + 1)):
            count, seconds, marks = export(url, work, page)
            mb = lambda k: "" if marks.get(k) is None else f"{marks[k] / 1024:.1f} MB"  # noqa: E731
            print(f"| {label} | {count:,} | {seconds:.1f} | {mb(10000)} | {mb(100000)} | {mb(count)} |")
            if page == 0 and marks.get(10000) and marks.get(count):
                flat = marks[count] <= 1.5 * marks[10000]
        print()
        print("PASS" if not slow and flat else "FAIL")
        sys.exit(0 if not slow and flat else 1)
    finally:
        stop_server(data)
