#!/usr/bin/env bash
# Two figures of the real window, against the simulated unit on a JACK dummy
# server and a virtual display:
#   start-up: launch to the first frame on screen, the editor against a bare
#             GLFW + OpenGL 3 + ImGui window from the same libraries (7 runs
#             each, alternated; medians and their ratio), with the steps of
#             each one's median run, and the very first start (the fonts
#             rasterised and kept for the later ones);
#   idle:     CPU used by the editor over 10 s with the window open and nothing
#             happening, in all and per thread.
# Usage: bench/window_timing.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/sim_session.sh" "${1:-build}"
session_jack
session_sim
session_xvfb
synthdesk="$SESSION_BUILD/synthdesk"
bare="$SESSION_BUILD/bench-tools/bare_window"
[ -x "$bare" ] || { echo "no $bare" >&2; exit 1; }

# One start: the launch time goes in through the environment, so loading and
# linking the libraries count too. Prints the milliseconds; leaves the log.
first_frame() {  # first_frame LOG PROGRAM
    local log=$1
    shift
    XDG_CONFIG_HOME="$SESSION_TMP/config" XDG_CACHE_HOME="$SESSION_TMP/cache" XDG_DATA_HOME="$SESSION_TMP/data" SYNTHDESK_REPORT_FIRST_FRAME=1 SYNTHDESK_LAUNCH_NS=$(date +%s%N) \
        "$@" 2>"$log" &
    local app=$!
    session_wait 10 grep -q 'first frame after' "$log" || { echo "no first frame from $*" >&2; exit 1; }
    kill -TERM "$app"
    wait "$app" || true
    sed -n 's/first frame after \([0-9.]*\) ms/\1/p' "$log"
}
# The same run counted from `main` (loading and linking left out).
from_main() {  # from_main LOG
    awk '/^start-up: main at / { m = $4 } /^first frame after / { f = $4 } END { printf "%.1f", f - m }' "$1"
}

# The very first start rasterises the fonts and keeps them for the next ones.
rm -rf "$SESSION_TMP/cache"
first_start=$(first_frame "$SESSION_TMP/first-start.txt" "$synthdesk")
editor_runs=() bare_runs=() editor_main=() bare_main=()
for i in 1 2 3 4 5 6 7; do
    bare_runs+=("$(first_frame "$SESSION_TMP/bare-$i.txt" "$bare")")
    bare_main+=("$(from_main "$SESSION_TMP/bare-$i.txt")")
    editor_runs+=("$(first_frame "$SESSION_TMP/first-$i.txt" "$synthdesk")")
    editor_main+=("$(from_main "$SESSION_TMP/first-$i.txt")")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 4p; }
editor_median=$(median "${editor_runs[@]}")
bare_median=$(median "${bare_runs[@]}")
echo "start-up to first frame: median ${editor_median} ms (runs: ${editor_runs[*]})"
echo "first start (no font cache yet): ${first_start} ms"
echo "bare window:             median ${bare_median} ms (runs: ${bare_runs[*]})"
awk -v e="$editor_median" -v b="$bare_median" 'BEGIN { printf "start-up ratio: %.2f x the bare window\n", e / b }'
awk -v e="$(median "${editor_main[@]}")" -v b="$(median "${bare_main[@]}")" \
    'BEGIN { printf "from main: editor %.1f ms, bare window %.1f ms: %.2f x\n", e, b, e / b }'
steps() {  # steps LOG
    sed -n 's/^start-up: \(.*\) at \([0-9.]*\) ms$/\1 \2/p' "$1" | tr '\n' ';' | sed 's/;$//; s/;/, /g'
}
for i in 1 2 3 4 5 6 7; do
    [ "${editor_runs[$((i - 1))]}" = "$editor_median" ] && echo "  steps of the editor's median run: $(steps "$SESSION_TMP/first-$i.txt")"
    [ "${bare_runs[$((i - 1))]}" = "$bare_median" ] && echo "  steps of the bare window's median run: $(steps "$SESSION_TMP/bare-$i.txt")"
done

XDG_CONFIG_HOME="$SESSION_TMP/config" XDG_CACHE_HOME="$SESSION_TMP/cache" XDG_DATA_HOME="$SESSION_TMP/data" "$synthdesk" 2>/dev/null &
app=$!
# The floor: a bare MIDI client of the same server, measured over the same 10 s.
"$SESSION_BUILD/bench-tools/bare_jack_client" &
floor=$!
sleep 5  # connected and read by now
# CPU time in nanoseconds, per thread ("tid name ns"), from the scheduler's
# own accounting (finer than the 10 ms ticks of /proc/PID/stat).
thread_ns() {  # thread_ns PID
    for task in /proc/"$1"/task/*; do
        [ -r "$task/schedstat" ] || continue
        printf '%s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
    done 2>/dev/null
}
thread_ns "$app" >"$SESSION_TMP/threads-before.txt"
thread_ns "$floor" >"$SESSION_TMP/floor-before.txt"
sleep 10
thread_ns "$app" >"$SESSION_TMP/threads-after.txt"
thread_ns "$floor" >"$SESSION_TMP/floor-after.txt"
kill -TERM "$app" "$floor"
wait "$app" || true
wait "$floor" || true
# Threads alive at both ends; one started or ended in between counts from 0 or is missed.
per_thread() {  # per_thread BEFORE AFTER
    awk 'NR == FNR { before[$1] = $3; next }
        { t = ($3 - before[$1]) / 1e9; printf "%.4f %s %s\n", 100 * t / 10, $1, $2 }' "$1" "$2"
}
per_thread "$SESSION_TMP/threads-before.txt" "$SESSION_TMP/threads-after.txt" >"$SESSION_TMP/idle.txt"
per_thread "$SESSION_TMP/floor-before.txt" "$SESSION_TMP/floor-after.txt" >"$SESSION_TMP/floor.txt"
awk '{ total += $1 } END { printf "idle: %.2f %% of one core over 10 s\n", total }' "$SESSION_TMP/idle.txt"
sort -g -r "$SESSION_TMP/idle.txt" | awk '$1 > 0 { printf "  %-8s %-18s %.2f %%\n", $2, $3, $1 }'
awk '{ total += $1 } END { printf "a bare JACK MIDI client beside it: %.2f %% (its real-time thread is the floor of the editor'"'"'s jdxi-jack)\n", total }' \
    "$SESSION_TMP/floor.txt"
