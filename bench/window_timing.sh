#!/usr/bin/env bash
# Two figures of the real window, against the simulated unit on a JACK dummy
# server and a virtual display:
#   start-up: process start to the first frame on screen (median of 5 runs);
#   idle:     CPU used by the editor over 10 s with the window open and nothing happening.
# Usage: bench/window_timing.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/sim_session.sh" "${1:-build}"
session_jack
session_sim
session_xvfb
synthdesk="$SESSION_BUILD/synthdesk"

runs=()
for i in 1 2 3 4 5; do
    log="$SESSION_TMP/first-$i.txt"
    XDG_CONFIG_HOME="$SESSION_TMP/config" SYNTHDESK_REPORT_FIRST_FRAME=1 "$synthdesk" 2>"$log" &
    app=$!
    session_wait 10 grep -q 'first frame after' "$log" || { echo "no first frame" >&2; exit 1; }
    runs+=("$(sed -n 's/first frame after \([0-9.]*\) ms/\1/p' "$log")")
    kill -TERM "$app"
    wait "$app" || true
done
median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
echo "start-up to first frame: median ${median} ms (runs: ${runs[*]})"

XDG_CONFIG_HOME="$SESSION_TMP/config" "$synthdesk" 2>/dev/null &
app=$!
sleep 5  # connected and read by now
ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 10
after=$(ticks)
kill -TERM "$app"
wait "$app" || true
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "idle: %.2f %% of one core over 10 s (%d ticks of 1/%d s)\n", 100 * t / hz / 10, t, hz }'
