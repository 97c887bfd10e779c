#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build-test -j2
cd build-test
ctest --output-on-failure
