#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target bench_sequences bench_sim_latency
build-bench/bench/bench_sim_latency
build-bench/bench/bench_sequences
