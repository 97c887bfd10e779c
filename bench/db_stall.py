#!/usr/bin/env python3
"""A station's shift through a database that hangs: 8 simulated fixtures on
one dtu-cli --loop against a private PostgreSQL server (a new cluster in a
temporary folder), twice for the same length of shift: once with the server
answering throughout, once with every server process stopped (SIGSTOP) for
30 s in the middle of the shift.

  bench/db_stall.py BUILD_DIR [SHIFT_SECONDS]      (default 1200)

Each unit is powered again as soon as its result is out; a unit that found
the database away is powered again once its fixture is armed again (it says
"waiting for power-ups"), as an operator would. Prints the units verified per
hour of both shifts and their ratio, the longest a fixture waited for its
record, and fails when a number is given twice, an attempt has no row once
the server answers again, or the shift with the stall does fewer than 0.95x
the units per hour of the one without.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from privatepg import psql, start_server, stop_server  # noqa: E402

build = sys.argv[1]
shift_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1200.0
stall_seconds = 30.0
sim_path = os.path.join(build, "dtu-sim")
cli_path = os.path.join(build, "dtu-cli")
FIXTURES = 8


def server_processes(data):
    with open(os.path.join(data, "postmaster.pid")) as f:
        master = int(f.readline())
    pids = [master]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == master:
                pids.append(int(entry))
    return pids


def signal_server(data, sig):
    for pid in server_processes(data):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def shift(work, url, folder, data, stall):
    with open(os.path.join(work, "unit.ini"), "w") as f:
        f.write("[DTU]\nIP1=stall.example\n")
    sims = {}
    for i in range(FIXTURES):
        link = os.path.join(work, f"tty{i}")
        p = subprocess.Popen([sim_path, "--link", link, "--window-ms", "15000"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        p.stdout.readline()
        sims[link] = p
    station = "stall" if stall else "steady"
    args = [cli_path, "--loop", "--wait-banner", "--jsonl", "write", os.path.join(work, "unit.ini"), "--verify",
            "--number", "S{n:6}", "--config-dir", work, "--station", station, "--db", url]
    for link in sims:
        args += ["--port", link]
    cli = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lock = threading.Lock()
    armed = threading.Semaphore(0)
    away = set()        # fixtures whose last unit found the database away
    done = []

    def power_cycle(link):
        sims[link].stdin.write("restart\n")
        sims[link].stdin.flush()

    def read_err():
        for line in cli.stderr:
            if line.endswith(": waiting for power-ups\n"):
                link = line[:-len(": waiting for power-ups\n")]
                armed.release()
                with lock:
                    again = link in away
                    away.discard(link)
                if again and time.monotonic() < end:
                    power_cycle(link)

    end = float("inf")
    threading.Thread(target=read_err, daemon=True).start()
    for _ in sims:
        armed.acquire(timeout=60)
    start = time.monotonic()
    end = start + shift_seconds

    def read_out():
        for line in cli.stdout:
            if not line.startswith("{"):
                continue
            u = json.loads(line)
            u["at"] = time.monotonic() - start
            with lock:
                done.append(u)
                if u["result"] == "database unreachable":
                    away.add(u["port"])
                    continue
            if time.monotonic() < end:
                power_cycle(u["port"])

    reader = threading.Thread(target=read_out)
    reader.start()
    for link in sims:
        power_cycle(link)
    if stall:
        time.sleep(max(0.0, shift_seconds / 2 - stall_seconds / 2))
        signal_server(data, signal.SIGSTOP)
        time.sleep(stall_seconds)
        signal_server(data, signal.SIGCONT)
    time.sleep(max(0.0, end - time.monotonic()))
    time.sleep(20)   # the units in hand finish
    cli.send_signal(signal.SIGINT)
    cli.wait(timeout=300)
    reader.join()
    for p in sims.values():
        p.stdin.write("quit\n")
        p.stdin.flush()
    verified = [u for u in done if u["result"] == "verified" and u["at"] <= shift_seconds]
    numbers = [u["number"] for u in done if u.get("number_fate") == "used"]
    ids = sorted(u["id"] for u in done)
    rows = []
    for _ in range(30):   # the last records reach the database from the spool
        rows = psql(folder, f"SELECT id FROM dtu_attempts WHERE station = '{station}' ORDER BY id").split("\n")
        if rows == ids:
            break
        time.sleep(1)
    others = sorted({u["result"] for u in done} - {"verified"})
    return {"units": len(verified), "attempts": len(done), "others": others,
            "ok": len(set(numbers)) == len(numbers) and rows == ids}


status = 0
pg_folder = tempfile.mkdtemp(prefix="stall-pg-")
url, data = start_server(pg_folder)
try:
    steady = shift(tempfile.mkdtemp(prefix="stall-steady-"), url, pg_folder, data, False)
    stalled = shift(tempfile.mkdtemp(prefix="stall-hung-"), url, pg_folder, data, True)
finally:
    signal_server(data, signal.SIGCONT)
    stop_server(data)
    shutil.rmtree(pg_folder, ignore_errors=True)
for name, r in (("server answering", steady), (f"server hung {stall_seconds:.0f} s", stalled)):
    print(f"{name}: {r['units']} units verified in {shift_seconds:.0f} s, {r['units'] / shift_seconds * 3600:.0f} units/h "
          f"({r['attempts']} attempts; other results: {', '.join(r['others']) or 'none'}); "
          f"numbered once, every attempt a row: {r['ok']}")
    status |= 0 if r["ok"] else 1
ratio = stalled["units"] / steady["units"] if steady["units"] else 0.0
print(f"hung against answering: x {ratio:.3f}")
if ratio < 0.95:
    status = 1
print("PASS" if status == 0 else "FAIL")
sys.exit(status)
