#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the whole suite;
#   2. the whole suite again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang);
#   3. each fuzz target for a short run (DTU_FUZZ_SECONDS, 30 by default),
#      beside the second suite.
# Any failure, sanitizer report or fuzz finding ends it with a non-zero code.
# Tests run side by side (each in folders, pseudo-terminals and servers of its
# own; most of their time is spent waiting for a device or a server), as many
# at once as DTU_TEST_JOBS says (twice the processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test --package
cores=$(nproc)
jobs=${DTU_TEST_JOBS:-$((cores * 2))}
# The benchmarks and the screenshot tool are not tests: scripts/screenshots.sh
# and bench/run.sh build them.
options=(-DDTU_BUILD_TESTS=ON -DDTU_BUILD_BENCH=OFF)
# Line tables are all a failure's stack needs, and gold (lld for clang)
# links the many test programs faster: a fifth less work for each build.
options+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s so far)"; }

stage "the suite"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold >/dev/null
cmake --build build-test -j"$cores"
# Most of the suite's time is spent waiting for a device or a server: the
# sanitizers' and the fuzz targets' builds use those processors meanwhile,
# at the lowest priority, so the tests come first.
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${options[@]}" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DDTU_SANITIZE=ON >/dev/null
bash fuzz/run.sh --configure
builds_log=build-asan/background-builds.log
setsid nice -n 19 bash -c 'cmake --build build-asan -j"$1" && cmake --build build-fuzz -j"$1" --target fuzz_all' \
  builds "$cores" >"$builds_log" 2>&1 &
builds=$!
trap 'kill -- -"$builds" 2>/dev/null || true' EXIT
suite=0
(cd build-test && ctest -j"$jobs" --output-on-failure --no-tests=error) || suite=$?
[[ $suite -eq 0 ]] || exit "$suite"
if ! wait "$builds"; then
  cat "$builds_log"
  echo "test.sh: the sanitizers' or the fuzz targets' build failed (above)" >&2
  exit 1
fi

stage "the suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets, ${DTU_FUZZ_SECONDS:-30} s each"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The fuzz targets run beside this suite, at the lowest priority, on what
# its waits leave of the processors.
fuzz_log=build-fuzz/run.log
setsid nice -n 19 bash fuzz/run.sh "${DTU_FUZZ_SECONDS:-30}" >"$fuzz_log" 2>&1 &
fuzz=$!
trap 'kill -- -"$builds" 2>/dev/null || true; kill -- -"$fuzz" 2>/dev/null || true' EXIT
asan=0
(cd build-asan && ctest -j"$jobs" --output-on-failure --no-tests=error) || asan=$?
fuzzed=0
wait "$fuzz" || fuzzed=$?
cat "$fuzz_log"
[[ $asan -eq 0 ]] || exit "$asan"
[[ $fuzzed -eq 0 ]] || exit "$fuzzed"
stage "done"
