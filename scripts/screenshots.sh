#!/usr/bin/env bash
# Redraws the README's pictures in docs/, of simulated units configured for
# real, in both languages: the main window with a unit's verdict, the station
# with PASS and FAIL tiles, the station in a shift of eight fixtures (PASS,
# FAIL, busy, a label owed), its records, and the station blocked while its
# database hangs (a private PostgreSQL server, stopped with SIGSTOP).
# Installs what is missing and builds first; draws on a virtual screen.
#
# The simulated adapters appear as /dev/ttyUSB0 and the like, as on a PC: the
# pictures are drawn in a mount namespace of their own with a /dev of its own,
# so this needs root (it asks sudo otherwise); nothing of the host's /dev changes.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
  exec sudo "$0" "$@"
fi
bash scripts/install-deps.sh --desktop --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target dtu-screenshots
tool=$PWD/build/tools/screenshots/dtu-screenshots
out=$PWD/docs

work=$(mktemp -d /tmp/dtu-pictures.XXXXXX)
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
chown 65534:65534 "$work"
cleanup() {
  "${as_nobody[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"${as_nobody[@]}" "$pg_bin/initdb" -D "$work/data" -A trust -U dtu --no-sync >/dev/null
"${as_nobody[@]}" "$pg_bin/pg_ctl" -D "$work/data" -w -l "$work/log" \
  -o "-k $work -p 5439 -c listen_addresses=''" start >/dev/null
"${as_nobody[@]}" "$pg_bin/createdb" -h "$work" -p 5439 -U dtu factory
# Seen by the tool at PostgreSQL's usual socket folder (bound there in its namespace).
url="postgresql://dtu@/factory?host=/run/postgresql&port=5439"
# Every process of the server, stopped and let go again.
server="$(head -1 "$work/data/postmaster.pid")"
freeze="kill -STOP $server \$(pgrep -P $server)"
thaw="kill -CONT $server \$(pgrep -P $server)"

# A /dev of the pictures' own: the host's few devices the tools need, and
# pseudo-terminals of a new instance.
cat >"$work/own-dev.sh" <<'EOF'
set -e
mkdir -p /run/dtu-host-dev
mount --rbind /dev /run/dtu-host-dev
mount -t tmpfs -o mode=755 tmpfs /dev
for d in null zero full random urandom tty; do touch /dev/$d; mount --bind /run/dtu-host-dev/$d /dev/$d; done
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
mount --rbind /run/dtu-host-dev/shm /dev/shm
mkdir -p /run/postgresql
mount --bind "$DTU_PG_SOCKETS" /run/postgresql
exec "$@"
EOF
draw() {
  DTU_PG_SOCKETS=$work xvfb-run -a -s "-screen 0 1280x1024x24" \
    unshare -m --propagation private bash "$work/own-dev.sh" "$tool" --dev /dev "$@"
}
draw --readme "$out"
states=$PWD/build/pictures
draw --states --database "$url" --freeze "$freeze" --thaw "$thaw" "$states"
# The English pictures of the states; the Chinese ones stay in build/pictures for a look.
for f in shift_en records_en blocked_en; do cp "$states/$f.png" "$out/$f.png"; done
echo "screenshots: docs/ redrawn"
