#!/usr/bin/env bash
# Draws one of each parameter control on the simulated unit in a virtual X
# display and writes BUILD_DIR/screenshots/controls.png.
# Usage: scripts/control_gallery.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mkdir -p "$build/screenshots"
display=":$((300 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x920x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="$display" "$build/control_gallery" "$build/screenshots/controls.png"
