"""A private PostgreSQL server for the benchmarks: a new cluster in a
temporary folder, reached through its socket there, started and stopped by
the benchmark (as nobody when it runs as root: the server refuses root)."""
import glob
import os
import subprocess

pg_bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]


def as_owner(args):
    return (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []) + args


def start_server(folder):
    """Starts a server in folder; returns its URL and its data folder."""
    if os.geteuid() == 0:
        os.chown(folder, 65534, 65534)
    data = os.path.join(folder, "data")
    subprocess.run(as_owner([f"{pg_bin}/initdb", "-D", data, "-A", "trust", "-U", "dtu", "--no-sync"]),
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(as_owner([f"{pg_bin}/pg_ctl", "-D", data, "-w", "-l", os.path.join(folder, "log"), "-o",
                             f"-k {folder} -p 5433 -c listen_addresses=''", "start"]),
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(as_owner([f"{pg_bin}/createdb", "-h", folder, "-p", "5433", "-U", "dtu", "factory"]), check=True)
    return f"postgresql://dtu@/factory?host={folder}&port=5433", data


def stop_server(data):
    subprocess.run(as_owner([f"{pg_bin}/pg_ctl", "-D", data, "-w", "-m", "fast", "stop"]), stdout=subprocess.DEVNULL)


def psql(folder, sql):
    return subprocess.run([f"{pg_bin}/psql", "-h", folder, "-p", "5433", "-U", "dtu", "-d", "factory", "-At", "-c", sql],
                          check=True, capture_output=True, text=True).stdout.strip()
