#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a given time:
#   fuzz/run.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target)
#   fuzz/run.sh --configure               (only sets up build-fuzz)
# New inputs go to build-fuzz/corpus/TARGET (seeded from fuzz/corpus/TARGET);
# a finding is written to build-fuzz/findings/ and ends the script with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(fuzz_lang fuzz_ini fuzz_parse_reply fuzz_split fuzz_hex fuzz_unitlist fuzz_spool)

if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDTU_BUILD_FUZZ=ON -DDTU_BUILD_TESTS=OFF >/dev/null
fi
[[ $seconds == --configure ]] && exit 0
cmake --build build-fuzz -j"$(nproc)" --target fuzz_all >/dev/null

# AddressSanitizer keeps freed memory in quarantine and every allocation's
# full stack; over millions of varied inputs that alone grows to gigabytes,
# so both are kept small (the targets themselves keep nothing per input).
export ASAN_OPTIONS="quarantine_size_mb=16:malloc_context_size=2:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p build-fuzz/findings
# The targets run side by side, as many at once as there are processors.
parallel=${DTU_FUZZ_JOBS:-$(nproc)}
# libFuzzer's memory limit runs in a thread of its own; a leak check that
# meets that thread while it starts (a busy machine) reports its attributes as
# a leak. So the limit is checked here, on the run's peak, and a single
# allocation over it is still a finding at once.
rss_limit_mb=2048
fuzz_one() {
  local t=$1 work=build-fuzz/corpus/$1 log=build-fuzz/findings/$1.log
  mkdir -p "$work"
  if build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=0 -malloc_limit_mb=$rss_limit_mb \
       -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    local peak
    peak=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    if [[ $peak -gt $rss_limit_mb ]]; then
      echo "peak memory ${peak} MB is over the limit of ${rss_limit_mb} MB" >>"$log"
      echo finding >"$log.status"
    else
      echo ok >"$log.status"
    fi
  else
    echo finding >"$log.status"
  fi
}
running=0
for t in "${targets[@]}"; do
  rm -f "build-fuzz/findings/$t.log.status"
  fuzz_one "$t" &
  running=$((running + 1))
  if [[ $running -ge $parallel ]]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=0
for t in "${targets[@]}"; do
  log=build-fuzz/findings/$t.log
  if [[ "$(cat "$log.status" 2>/dev/null)" == ok ]]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $t: no finding in ${seconds} s ($runs runs, peak ${rss} MB)"
  else
    echo "fuzz: $t: FINDING, see $log and build-fuzz/findings/$t-*" >&2
    tail -30 "$log" >&2
    failed=1
  fi
done
exit $failed
