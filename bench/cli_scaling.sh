#!/usr/bin/env bash
# Several devices at once with dtu-cli: N simulated devices power-cycle in a
# loop; each round, one dtu-cli --wait-banner configures and verifies all N.
# For N = 1, 2, 4, 8: the time a round takes, units per hour, time per unit.
# Fails when a unit is lost or not verified, or when 8 at once take more than
# 1.2x the time of one.
#   bench/cli_scaling.sh [ROUNDS]      (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target dtu-cli dtu-sim >/dev/null

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
printf '[DTU]\nIP1=bench.example\nenable2=1\nIP2=second.example\n' > "$work/unit.ini"

now() { date +%s.%N; }
printf '%3s %12s %12s %14s %10s\n' N "round ms" "x one" "units/hour" "ms/unit"
one=""
status=0
for n in 1 2 4 8; do
  pids=()
  ports=()
  for i in $(seq "$n"); do
    build-bench/dtu-sim --link "$work/tty$n-$i" --window-ms 15000 </dev/null >/dev/null &
    pids+=($!)
    ports+=(--port "$work/tty$n-$i")
  done
  for i in $(seq "$n"); do
    for _ in $(seq 100); do [[ -e "$work/tty$n-$i" ]] && break; sleep 0.05; done
  done
  total=0
  for r in $(seq "$rounds"); do
    build-bench/dtu-cli "${ports[@]}" --wait-banner --timeout 20 --quiet write "$work/unit.ini" --verify \
      > "$work/out" 2>"$work/err" &
    cli=$!
    sleep 0.3
    t0=$(now)
    for p in "${pids[@]}"; do kill -HUP "$p"; done
    if ! wait "$cli"; then
      echo "N=$n round $r: dtu-cli failed"; cat "$work/out" "$work/err"; status=1
    fi
    t1=$(now)
    verified=$(grep -c ',verified,' "$work/out" || true)
    if [[ "$verified" -ne "$n" ]]; then
      echo "N=$n round $r: $verified of $n units verified"; status=1
    fi
    total=$(awk "BEGIN { print $total + ($t1 - $t0) * 1000 }")
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ms=$(awk "BEGIN { print $total / $rounds }")
  [[ -z "$one" ]] && one=$ms
  ratio=$(awk "BEGIN { print $ms / $one }")
  printf '%3d %12.0f %12.2f %14.0f %10.0f\n' "$n" "$ms" "$ratio" "$(awk "BEGIN { print $n * 3600000 / $ms }")" \
    "$(awk "BEGIN { print $ms / $n }")"
  if [[ $n -eq 8 ]] && awk "BEGIN { exit !($ratio > 1.2) }"; then status=1; fi
done
if [[ $status -eq 0 ]]; then echo "cli scaling: PASS (every unit verified; 8 at once within 1.2x of one)"; else echo "cli scaling: FAIL"; fi
exit $status
