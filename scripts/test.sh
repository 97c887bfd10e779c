#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the whole suite;
#   2. the whole suite again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang);
#   3. each fuzz target for a short run (DTU_FUZZ_SECONDS, 30 by default).
# Any failure, sanitizer report or fuzz finding ends it with a non-zero code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test --package

echo "== the suite"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-test -j2
(cd build-test && ctest --output-on-failure --no-tests=error)

echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDTU_BUILD_TESTS=ON -DDTU_SANITIZE=ON >/dev/null
cmake --build build-asan -j2
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan && ctest --output-on-failure --no-tests=error)

echo "== fuzz targets, ${DTU_FUZZ_SECONDS:-30} s each"
bash fuzz/run.sh "${DTU_FUZZ_SECONDS:-30}"
