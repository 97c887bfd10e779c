#!/usr/bin/env bash
# Installs what is missing, builds a release, and makes the Debian package
# build/dtu-config_<version>_<arch>.deb (install it with apt-get install ./build/...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=OFF >/dev/null
cmake --build build -j2
(cd build && cpack -G DEB >/dev/null)
ls build/dtu-config_*.deb
