#!/usr/bin/env bash
# Opens the editor against the simulated unit (JACK dummy server) on a virtual
# display and writes a PNG of the window for each page, chosen with JDXI_TAB,
# once the unit has been read.
# Usage: scripts/screenshots.sh BUILD_DIR [OUT_DIR]   (OUT_DIR: BUILD_DIR/screenshots)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sim_session.sh" "${1:-build}"
out=${2:-$SESSION_BUILD/screenshots}
mkdir -p "$out"
session_jack
session_sim
session_xvfb

for tab in Program D1 D2 Analog Drums Effects System; do
    file="$out/$(echo "$tab" | tr 'A-Z' 'a-z').png"
    config=$(mktemp -d "$SESSION_TMP/config.XXXX")
    XDG_CONFIG_HOME=$config JDXI_TAB=$tab "$SESSION_BUILD/synthdesk" >"$SESSION_TMP/app.log" 2>&1 &
    app=$!
    session_wait 10 xwininfo -name Synthdesk || { session_log "no window"; cat "$SESSION_TMP/app.log" >&2; exit 1; }
    # The pointer starts in the middle of the screen, over the window (top
    # left), where it would hover a control and show its tooltip. The server
    # takes a move only once a window is up.
    xdotool mousemove 1590 990
    # Reading the whole unit takes well under two seconds on the dummy server.
    sleep "${SCREENSHOT_WAIT:-2.5}"
    kill -0 "$app" 2>/dev/null || { session_log "synthdesk closed on $tab"; cat "$SESSION_TMP/app.log" >&2; exit 1; }
    import -window "$(xwininfo -name Synthdesk | awk '/Window id:/ { print $4 }')" "$file"
    kill -TERM "$app"
    wait "$app" 2>/dev/null || true
    echo "wrote $file"
done
