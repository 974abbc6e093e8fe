#!/usr/bin/env bash
# Opens the editor in a virtual X display and writes a PNG of the whole window
# for each page that can be selected with JDXI_TAB.
# Usage: scripts/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-screenshots}
mkdir -p "$out"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x920x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

pages=(PROGRAM "DIGITAL 1" "DIGITAL 2" ANALOG DRUMS EFFECTS SYSTEM)
for page in "${pages[@]}"; do
    file="$out/$(echo "$page" | tr 'A-Z ' 'a-z-').png"
    # Settings go to a throw-away folder so the user's are untouched.
    XDG_CONFIG_HOME=$(mktemp -d) JDXI_TAB="$page" DISPLAY="$display" "$build/synthdesk" &
    app=$!
    sleep 2
    if ! kill -0 "$app" 2>/dev/null; then
        echo "synthdesk did not stay open on page $page" >&2
        exit 1
    fi
    import -display "$display" -window root "$file"
    kill "$app"
    wait "$app" 2>/dev/null || true
    echo "wrote $file"
done
