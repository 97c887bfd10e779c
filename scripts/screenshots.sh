#!/usr/bin/env bash
# Redraws the README's pictures in docs/: the main window with a unit's
# verdict and the station with PASS and FAIL tiles, in both languages, of
# simulated units configured for real. Installs what is missing and builds
# first; draws on a virtual screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=ON >/dev/null
cmake --build build -j2 --target dtu-screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/screenshots/dtu-screenshots --readme docs
