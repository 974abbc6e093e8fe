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
# CPU time in nanoseconds, per thread ("tid name ns") and in all, from the
# scheduler's own accounting (finer than the 10 ms ticks of /proc/PID/stat).
thread_ns() {
    for task in /proc/"$app"/task/*; do
        [ -r "$task/schedstat" ] || continue
        printf '%s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
    done 2>/dev/null
}
thread_ns >"$SESSION_TMP/threads-before.txt"
sleep 10
thread_ns >"$SESSION_TMP/threads-after.txt"
kill -TERM "$app"
wait "$app" || true
# Threads alive at both ends; one started or ended in between counts from 0 or is missed.
per_thread() {
    awk 'NR == FNR { before[$1] = $3; next }
        { t = ($3 - before[$1]) / 1e9; printf "%.4f %s %s\n", 100 * t / 10, $1, $2 }' \
        "$SESSION_TMP/threads-before.txt" "$SESSION_TMP/threads-after.txt"
}
per_thread | awk '{ total += $1 } END { printf "idle: %.2f %% of one core over 10 s\n", total }'
per_thread | sort -g -r | awk '$1 > 0 { printf "  %-8s %-18s %.2f %%\n", $2, $3, $1 }'
