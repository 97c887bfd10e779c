#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#
# The tool runs from build/demo/, which holds its own program.ini. Until that
# file maps COM1 to a port of your own, COM1 is a simulated device (dtu-sim)
# started next to the tool, so "Read Dev Config" works without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --desktop
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDTU_BUILD_TESTS=OFF >/dev/null
cmake --build build -j2 --target dtu-config dtu-sim dtu-cli

demo="$root/build/demo"
mkdir -p "$demo"
cp -f build/dtu-config "$demo/dtu-config"
ini="$demo/program.ini"
sim_pid=""
if ! grep -qi '^\[Ports\]' "$ini" 2>/dev/null; then
  printf '[Ports]\r\nCOM1=%s\r\n' "$demo/ttyDTU" >> "$ini"
fi
if grep -qi "^COM1=$demo/ttyDTU" "$ini"; then
  build/dtu-sim --link "$demo/ttyDTU" --state "$demo/device-state" \
    --window-ms "${DTU_SIM_WINDOW_MS:-60000}" </dev/null >/dev/null &
  sim_pid=$!
  trap '[[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [[ -e "$demo/ttyDTU" ]] && break; sleep 0.1; done
  printf '#!/bin/sh\nkill -HUP %s\n' "$sim_pid" > "$demo/restart-device"
  chmod +x "$demo/restart-device"
  echo "COM1 is a simulated device; it takes commands for ${DTU_SIM_WINDOW_MS:-60000} ms after it starts."
  echo "Power-cycle it with: $demo/restart-device"
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: the tool runs on a virtual screen (xvfb-run). Stop it with Ctrl-C."
  xvfb-run -a -s "-screen 0 1280x800x24" "$demo/dtu-config"
else
  "$demo/dtu-config"
fi
