#!/usr/bin/env bash
# Start-up time (process start to the main window's first drawing, under Xvfb) and
# resident memory half a second later, for the tool, the floor of any Qt
# tool (bench/minimal_window) and CuteCom, started the same way and
# interleaved. Prints the medians and the ratios to the floor; fails when
# the tool is above 1.2x the floor in either.
#   bench/startup.sh [ROUNDS]      (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-25}
bash scripts/install-deps.sh --desktop
for p in cutecom libx11-dev libxdamage-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=" $p"
done
if [[ -n "${missing:-}" ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target dtu-config minimal_window startup_probe >/dev/null

# The tool starts as a user's first start would: a folder of its own, no
# program.ini, no lang.txt.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build-bench/dtu-config "$work/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/.config"

xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  probe=build-bench/bench/startup_probe
  for i in $(seq '"$rounds"'); do
    for prog in floor tool cutecom; do
      case $prog in
        floor) cmd=(build-bench/bench/minimal_window) ;;
        tool) rm -f '"$work"'/program.ini; cmd=('"$work"'/dtu-config) ;;
        cutecom) cmd=(cutecom) ;;
      esac
      echo "$prog $("$probe" "${cmd[@]}")"
    done
  done' > "$work/results"

python3 - "$work/results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if len(l.split()) == 3]
by = {}
for name, ms, kb in rows:
    by.setdefault(name, ([], []))
    by[name][0].append(float(ms)); by[name][1].append(int(kb))
floor_ms = statistics.median(by['floor'][0]); floor_kb = statistics.median(by['floor'][1])
print(f"{'program':10} {'start ms':>9} {'x floor':>8} {'RSS MB':>8} {'x floor':>8}   ({len(by['floor'][0])} rounds, medians)")
for name in ('floor', 'tool', 'cutecom'):
    ms = statistics.median(by[name][0]); kb = statistics.median(by[name][1])
    print(f"{name:10} {ms:9.0f} {ms/floor_ms:8.2f} {kb/1024:8.1f} {kb/floor_kb:8.2f}")
tool_ms = statistics.median(by['tool'][0]) / floor_ms
tool_kb = statistics.median(by['tool'][1]) / floor_kb
ok = tool_ms <= 1.2 and tool_kb <= 1.2
print("startup:", "PASS" if ok else "FAIL", f"(tool {tool_ms:.2f}x time, {tool_kb:.2f}x memory; target 1.2x)")
sys.exit(0 if ok else 1)
PY
