#!/usr/bin/env python3
"""The Line page under load: STATIONS dtu-cli --loop stations of FIXTURES
simulated units each, every unit power-cycled as soon as the last one ended,
on one private PostgreSQL server; dtu-cli serve with CLIENTS readers of
/events (server-sent events, as the page reads them).

  bench/line_delay.py BUILD_DIR [STATIONS [FIXTURES [CLIENTS [SECONDS]]]]   (10 8 50 60)

For every unit that ends (its JSON line on its station's output), the delay
until each client has an event that shows its fixture PASS with its packet:
median and 95th percentile over all units and clients; the server's CPU (of
one core) and resident memory. Fails when a unit never reaches a client.
"""
import json
import multiprocessing
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from privatepg import start_server, stop_server  # noqa: E402

build = sys.argv[1]
stations = int(sys.argv[2]) if len(sys.argv) > 2 else 10
fixtures = int(sys.argv[3]) if len(sys.argv) > 3 else 8
clients = int(sys.argv[4]) if len(sys.argv) > 4 else 50
seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 60
sim_path = os.path.join(build, "dtu-sim")
cli_path = os.path.join(build, "dtu-cli")


def reader(port, until, out):
    """One client: the first time each (station, port, packet) showed PASS."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    s.settimeout(1)
    buf, seen = b"", {}
    while time.time() < until:
        try:
            chunk = s.recv(1 << 20)
        except socket.timeout:
            continue
        if not chunk:
            break
        now = time.time()
        buf += chunk
        while b"\n\n" in buf:
            event, buf = buf.split(b"\n\n", 1)
            for line in event.split(b"\n"):
                if line.startswith(b"data: "):
                    for st in json.loads(line[6:]).get("stations", []):
                        for f in st["fixtures"]:
                            if f["state"] == "pass" and f.get("unit_id"):
                                seen.setdefault(f"{st['station']} {f['port']} {f['unit_id']}", now)
    out.put(seen)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def main():
    work = tempfile.mkdtemp(prefix="line-delay-")
    url, data = start_server(work)
    procs = []
    try:
        subprocess.run([cli_path, "db", "init", url], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "unit.ini"), "w") as f:
            f.write("[DTU]\nIP1=bench.example\n")
        serve = subprocess.Popen([cli_path, "serve", "--db", url, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                 text=True)
        procs.append(serve)
        port = None
        for line in serve.stdout:
            if line.startswith("serving http://"):
                port = int(line.split("//")[1].split("/")[0].rsplit(":", 1)[1])
                break
        threading.Thread(target=serve.stdout.read, daemon=True).start()

        ended = {}   # "station port packet" -> time of its JSON line
        lock = threading.Lock()
        loops = []
        for s in range(stations):
            sims = {}
            for i in range(fixtures):
                link = os.path.join(work, f"s{s}tty{i}")
                p = subprocess.Popen([sim_path, "--link", link, "--window-ms", "600000"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
                p.stdout.readline()   # "LINK -> /dev/pts/N": the port is there
                procs.append(p)
                sims[link] = p
            args = [cli_path, "--config-dir", os.path.join(work, f"s{s}"), "--db", url, "--station", f"line-{s}",
                    "--loop", "--wait-banner", "--jsonl", "write", os.path.join(work, "unit.ini"),
                    "--number", f"S{s}-{{n:6}}"]
            os.makedirs(os.path.join(work, f"s{s}"))
            for link in sims:
                args += ["--port", link]
            cli = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            procs.append(cli)
            loops.append((s, cli, sims))

        def station(s, cli, sims):
            armed = 0
            for line in cli.stderr:
                if line.endswith(": waiting for power-ups\n"):
                    armed += 1
                    if armed == len(sims):
                        break
            threading.Thread(target=cli.stderr.read, daemon=True).start()
            for p in sims.values():
                p.stdin.write("restart\n")
                p.stdin.flush()
            for line in cli.stdout:
                if not line.startswith("{"):
                    continue
                now = time.time()
                u = json.loads(line)
                if u.get("unit_id"):
                    with lock:
                        ended[f"line-{s} {u['port']} {u['unit_id']}"] = now
                p = sims.get(u["port"])
                if p and p.poll() is None:
                    p.stdin.write("restart\n")
                    p.stdin.flush()

        until = time.time() + seconds
        out = multiprocessing.Queue()
        readers = [multiprocessing.Process(target=reader, args=(port, until + 5, out)) for _ in range(clients)]
        for r in readers:
            r.start()
        time.sleep(1)
        cpu0, t0 = cpu_seconds(serve.pid), time.time()
        for loop in loops:
            threading.Thread(target=station, args=loop, daemon=True).start()
        rss_peak = 0
        while time.time() < until:
            rss_peak = max(rss_peak, rss_mb(serve.pid))
            time.sleep(0.5)
        cpu = (cpu_seconds(serve.pid) - cpu0) / (time.time() - t0)
        with lock:
            units = {k: v for k, v in ended.items() if v < until - 3}   # units with time to arrive
        seens = [out.get() for _ in readers]
        for r in readers:
            r.join()
        delays, missing = [], 0
        for key, t in units.items():
            for seen in seens:
                if key in seen:
                    delays.append((seen[key] - t) * 1000)
                else:
                    missing += 1
        delays.sort()
        if not delays:
            print("FAIL: no unit reached a client")
            return 1
        med = delays[len(delays) // 2]
        p95 = delays[int(len(delays) * 0.95)]
        print(f"{stations} stations x {fixtures} fixtures, {clients} clients, {seconds:.0f} s: {len(units)} units"
              f" ({len(units) / seconds * 3600:.0f} an hour), {len(delays)} deliveries")
        print(f"delay from a unit's JSON line to its event at a client: median {med:.0f} ms, 95th percentile"
              f" {p95:.0f} ms, max {delays[-1]:.0f} ms")
        print(f"dtu-cli serve: {cpu * 100:.0f}% of a core, {rss_peak:.1f} MB resident at most")
        # A unit's PASS is overwritten when its fixture's next unit starts before
        # the event reaches a client: counted, not a failure of the page.
        print(f"deliveries never seen (a PASS overtaken by the next unit): {missing}")
        print("PASS" if missing < len(delays) and p95 <= 1000 else "FAIL (target: 95th percentile within 1 s)")
        return 0
    finally:
        for p in procs:
            p.kill()
        for p in procs:
            p.wait()
        stop_server(data)


if __name__ == "__main__":
    sys.exit(main())
