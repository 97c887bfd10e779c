#!/usr/bin/env python3
"""Several stations on one database: 8 simulated fixtures on two dtu-cli
--loop processes (4 each) configure and verify units with numbering, once
with the counter of one shared settings folder and once against a private
PostgreSQL server (a new cluster in a temporary folder, stopped at the end).

  bench/records.py BUILD_DIR [UNITS]      (default 1000 per run)

Prints units per hour of both runs and their ratio, and fails when a unit
is lost, a number is given twice, an attempt has no row, or the database
run is slower than 0.95x the run without it.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from privatepg import psql, start_server, stop_server  # noqa: E402

build = sys.argv[1]
units_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
sim_path = os.path.join(build, "dtu-sim")
cli_path = os.path.join(build, "dtu-cli")


def shift(work, units, db):
    with open(os.path.join(work, "unit.ini"), "w") as f:
        f.write("[DTU]\nIP1=records.example\n")
    sims = {}
    for i in range(8):
        link = os.path.join(work, f"tty{i}")
        p = subprocess.Popen([sim_path, "--link", link, "--window-ms", "15000"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        p.stdout.readline()
        sims[link] = p
    ports = list(sims)
    runs, armed = [], threading.Semaphore(0)
    for r in range(2):
        args = [cli_path, "--loop", "--wait-banner", "--count", str(units // 2), "--jsonl", "write",
                os.path.join(work, "unit.ini"), "--verify", "--number", "R{n:6}", "--config-dir", work,
                "--station", f"bench{r}"]
        if db:
            args += ["--db", db]
        for p in ports[4 * r:4 * r + 4]:
            args += ["--port", p]
        cli = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def read_err(c=cli):
            for line in c.stderr:
                if line.endswith(": waiting for power-ups\n"):
                    armed.release()
        threading.Thread(target=read_err, daemon=True).start()
        runs.append(cli)
    for _ in ports:
        armed.acquire(timeout=60)
    lock = threading.Lock()
    done = []

    def power_cycle(link):
        sims[link].stdin.write("restart\n")
        sims[link].stdin.flush()

    def read_out(c):
        started = 4
        for line in c.stdout:
            if not line.startswith("{"):
                continue
            u = json.loads(line)
            with lock:
                done.append(u)
            if started < units // 2:
                power_cycle(u["port"])
                started += 1
    start = time.monotonic()
    for link in ports:
        power_cycle(link)
    readers = [threading.Thread(target=read_out, args=(c,)) for c in runs]
    for t in readers:
        t.start()
    for t in readers:
        t.join()
    elapsed = time.monotonic() - start
    for c in runs:
        c.wait()
    for p in sims.values():
        p.stdin.write("quit\n")
        p.stdin.flush()
    numbers = [u["number"] for u in done]
    ok = all(u["passed"] for u in done) and len(set(numbers)) == len(numbers) and len(done) >= units - units % 2
    return {"elapsed": elapsed, "units": len(done), "ok": ok, "ids": [u["id"] for u in done]}


status = 0
local_work = tempfile.mkdtemp(prefix="records-local-")
local = shift(local_work, units_wanted, None)
pg_folder = tempfile.mkdtemp(prefix="records-pg-")
url, data = start_server(pg_folder)
try:
    db_work = tempfile.mkdtemp(prefix="records-db-")
    with_db = shift(db_work, units_wanted, url)
    rows = int(psql(pg_folder, "SELECT count(*) FROM dtu_attempts"))
    with_db["ok"] = with_db["ok"] and rows == with_db["units"]
finally:
    stop_server(data)
    shutil.rmtree(pg_folder, ignore_errors=True)
for name, r in (("one settings folder", local), ("one database", with_db)):
    print(f"{name}: {r['units']} units in {r['elapsed']:.1f} s, {r['units'] / r['elapsed'] * 3600:.0f} units/h, "
          f"all passed, numbered once and recorded: {r['ok']}")
    status |= 0 if r["ok"] else 1
ratio = (with_db["units"] / with_db["elapsed"]) / (local["units"] / local["elapsed"])
print(f"database against settings folder: x {ratio:.2f}")
if ratio < 0.95:
    status = 1
print("PASS" if status == 0 else "FAIL")
sys.exit(status)
