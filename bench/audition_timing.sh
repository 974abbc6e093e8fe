#!/usr/bin/env bash
# A library audition in the real window against the simulated unit on a JACK
# dummy server: from the click on a row to the status saying the unit holds
# it ("verified"), for eight rows one after the other (each waits for the one
# before): the first by a click, the others by the Down key. Both come from xdotool and the status lines are stamped as
# the window prints them (SYNTHDESK_REPORT_STATUS), so a few milliseconds of
# each figure are the display's and the pipe's. The floor is the simulated
# unit's: a period for the blocks that differ to leave, then 2 periods for each
# area they wrote (it answers a request in the period after it came), one
# block per area: the unit's user programs differ in nearly every area, so
# each audition writes and checks about 64.
# Usage: bench/audition_timing.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh" "${1:-build}"
e2e_start_jack
e2e_start_sim
e2e_start_xvfb
e2e_backup_library
out="$E2E_TMP/stamped.txt"
mkdir -p "$E2E_TMP/config"
XDG_CONFIG_HOME="$E2E_TMP/config" XDG_CACHE_HOME="$E2E_TMP/cache" XDG_DATA_HOME="$E2E_TMP/data" \
    SYNTHDESK_REPORT_STATUS=1 JDXI_TAB=Library "$E2E_BUILD/synthdesk" 2>&1 | e2e_stamp_lines >"$out" &
e2e_track_pid $!
e2e_wait_for 10 xdotool search --name '^Synthdesk$' || e2e_fail "no window"
window=$(xdotool search --name '^Synthdesk$' | head -n 1)
verified() { grep -c 'status: success: Auditioning .*: verified' "$out"; }
e2e_wait_for 60 grep -qE 'status: [a-z]+: Read everything' "$out" || e2e_fail "the editor did not read the unit"
sleep 1
now_ms() { perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 'printf "%.3f", clock_gettime(CLOCK_MONOTONIC) * 1000'; }
figures=()
# The second row of the list at the window's first size (1360 x 880), right of
# the folder tree, then the rows below it.
xdotool mousemove --window "$window" 300 289
sleep 0.3
for row in 1 2 3 4 5 6 7 8; do
    before=$(verified)
    clicked=$(now_ms)
    if [ "$row" = 1 ]; then xdotool click 1; else xdotool key Down; fi
    e2e_wait_for 10 sh -c "[ \$(grep -c 'status: success: Auditioning .*: verified' '$out') -gt $before ]" ||
        e2e_fail "row $row was not verified: $(grep 'status:' "$out" | tail -n 1)"
    at=$(grep 'status: success: Auditioning .*: verified' "$out" | tail -n 1 | cut -d' ' -f1)
    figures+=("$(awk -v a="$clicked" -v b="$at" 'BEGIN { printf "%.0f", b - a }')")
    sleep 0.5
done
sorted=$(printf '%s\n' "${figures[@]}" | sort -n)
median=$(echo "$sorted" | sed -n 4p)
blocks=$(sed -n 's/.*status: plain: Sending \([0-9]*\) blocks.*/\1/p' "$out" | tail -n 8 | sort -n | sed -n 4p)
echo "audition click to verified: median $median ms, slowest $(echo "$sorted" | tail -n 1) ms (runs: ${figures[*]} ms)"
awk -v m="$median" -v n="$blocks" 'BEGIN {
    floor = (1 + 2 * n) * 256 / 48000 * 1000
    printf "  floor for %d blocks: %.0f ms: %.2f x\n", n, floor, m / floor }'
e2e_pass
