#!/usr/bin/env python3
"""A shift at the station: simulated fixtures power-cycle their unit as soon
as the last one is done, and one dtu-cli --loop configures and verifies them
all, with numbering and a bench log.

  bench/station.py BUILD_DIR [UNITS]      (default 2000)

Runs: 1 fixture (one unit's cycle time), 8 fixtures, and 7 busy fixtures
beside a silent one. Prints units per hour against the ideal (fixtures x
3,600 s / one unit's cycle), resident memory of dtu-cli after the first 100
units and after the last, and fails when a unit is lost, a number is given
twice, a unit is missing from the log, or a target is missed.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
units_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
sim_path = os.path.join(build, "dtu-sim")
cli_path = os.path.join(build, "dtu-cli")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run(busy, silent, units):
    work = tempfile.mkdtemp(prefix="station-")
    with open(os.path.join(work, "unit.ini"), "w") as f:
        f.write("[DTU]\nIP1=bench.example\nenable2=1\nIP2=second.example\n")
    sims = {}
    for i in range(busy + silent):
        link = os.path.join(work, f"tty{i}")
        p = subprocess.Popen([sim_path, "--link", link, "--window-ms", "15000"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        p.stdout.readline()   # "LINK -> /dev/pts/N": the port is there
        sims[link] = p
    ports = list(sims)
    log = os.path.join(work, "bench.csv")
    args = [cli_path, "--loop", "--wait-banner", "--count", str(units), "--jsonl", "write",
            os.path.join(work, "unit.ini"), "--verify", "--number", "U{n:6}", "--next", "1",
            "--config-dir", work, "--log", log]
    for p in ports:
        args += ["--port", p]
    cli = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    armed = threading.Event()
    armed_count = [0]

    def read_err():
        for line in cli.stderr:
            if line.endswith(": waiting for power-ups\n"):
                armed_count[0] += 1
                if armed_count[0] == len(ports):
                    armed.set()
    threading.Thread(target=read_err, daemon=True).start()
    armed.wait(60)

    def power_cycle(link):
        sims[link].stdin.write("restart\n")
        sims[link].stdin.flush()

    started = 0
    start = time.monotonic()
    for link in ports[:busy]:
        power_cycle(link)
        started += 1
    done = []
    rss_100 = 0
    for line in cli.stdout:
        if not line.startswith("{"):
            continue
        u = json.loads(line)
        done.append(u)
        if len(done) == 100:
            rss_100 = rss_kb(cli.pid)
        if len(done) == units:
            rss_last = rss_kb(cli.pid)
            elapsed = time.monotonic() - start
        if started < units:
            power_cycle(u["port"])
            started += 1
    cli.wait()
    for p in sims.values():
        p.stdin.write("quit\n")
        p.stdin.flush()
    ok = len(done) == units and all(u["passed"] for u in done)
    numbers = [u["number"] for u in done]
    ok = ok and len(set(numbers)) == len(numbers)
    with open(log) as f:
        logged = len(f.read().strip().split("\n")) - 1
    ok = ok and logged == units
    per_port = {}
    for u in done:
        per_port[u["port"]] = per_port.get(u["port"], 0) + 1
    return {"elapsed": elapsed, "units": len(done), "ok": ok, "rss_100": rss_100, "rss_last": rss_last,
            "per_port": per_port, "logged": logged, "distinct": len(set(numbers))}


status = 0
one = run(1, 0, 100)
cycle = one["elapsed"] / one["units"]
print(f"one fixture: {one['units']} units in {one['elapsed']:.1f} s, cycle {cycle * 1000:.0f} ms "
      f"({3600 / cycle:.0f} units/h)")
for busy, silent in ((8, 0), (7, 1)):
    r = run(busy, silent, units_wanted if silent == 0 else units_wanted * 7 // 8)
    per_hour = r["units"] / r["elapsed"] * 3600
    ideal = busy * 3600 / cycle
    per_fixture = per_hour / busy
    mem = r["rss_last"] / r["rss_100"] if r["rss_100"] else 0
    print(f"{busy} busy, {silent} silent: {r['units']} units in {r['elapsed']:.1f} s, {per_hour:.0f} units/h "
          f"({per_fixture:.0f} per busy fixture), x ideal {per_hour / ideal:.2f}; RSS {r['rss_100'] / 1024:.1f} MB "
          f"after 100, {r['rss_last'] / 1024:.1f} MB after the last (x {mem:.2f}); distinct numbers "
          f"{r['distinct']}, log lines {r['logged']}, all passed and kept: {r['ok']}")
    if not r["ok"] or mem > 1.1 or per_hour / ideal < 0.95:
        status = 1
    if silent == 0:
        eight_per_fixture = per_fixture
    elif per_fixture < 0.95 * eight_per_fixture:
        print("a silent fixture slowed the others")
        status = 1
print("PASS" if status == 0 else "FAIL")
sys.exit(status)
