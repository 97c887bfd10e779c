#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the test suite); each prints
# its figures and ends with PASS or FAIL against its target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target bench_sequences bench_sim_latency bench_info bench_faults bench_station_window bench_lists dtu-cli dtu-sim
status=0
build-bench/bench/bench_sim_latency || status=1
build-bench/bench/bench_sequences || status=1
build-bench/bench/bench_info || status=1
build-bench/bench/bench_faults || status=1
build-bench/bench/bench_lists || status=1
bash bench/startup.sh || status=1
bash bench/cli_scaling.sh || status=1
python3 bench/station.py build-bench || status=1
python3 bench/records.py build-bench || status=1
python3 bench/history.py build-bench || status=1
python3 bench/db_stall.py build-bench || status=1
build-bench/bench/bench_station_window || status=1
exit $status
