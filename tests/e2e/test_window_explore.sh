#!/usr/bin/env bash
# Exploring in the real window against the simulated unit: Vary makes eight
# variations, key 3 plays the third on the unit (only the bytes that differ),
# Keep makes it the sound, and Ctrl+Z puts the unit's memory back as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim
e2e_start_xvfb
e2e_start_editor
e2e_wait_read

e2e_sim_dump
cp "$E2E_SIM_DUMP" "$E2E_TMP/before.syx"
same_as_before() {
    e2e_sim_dump
    cmp -s "$E2E_SIM_DUMP" "$E2E_TMP/before.syx"
}

# The Explore button of the top bar, then Vary in the panel (a window of the
# size it opens at: 1360 x 880).
e2e_click 1272 109
sleep 0.5
e2e_shot explore-open
e2e_click 982 379
sleep 0.5
e2e_shot varied

# Figures, not checks: from the key to the last byte on the unit, and to the
# check that it holds the variation (the sim's log is stamped in ms of the
# monotonic clock).
dt1_count() { grep -c ' F0 41 10 00 00 00 0E 12 ' "$E2E_SIM_LOG" 2>/dev/null || true; }
sets_before=$(dt1_count)
pressed=$(python3 -c 'import time; print(time.monotonic() * 1000)')
xdotool key 3
e2e_wait_status 10 '^success: Auditioning variation 3: verified' ||
    e2e_fail "tile 3 was not verified on the unit (status: $(e2e_last_status))"
verified=$(python3 -c 'import time; print(time.monotonic() * 1000)')
grep ' F0 41 10 00 00 00 0E 12 ' "$E2E_SIM_LOG" | tail -n +$((sets_before + 1)) | awk -v p="$pressed" -v v="$verified" '
    NR == 1 { first = $1 } { last = $1; n++ }
    END { printf "[test_window_explore] tile 3: %d data sets; key to first %.1f ms, to last %.1f ms; key to verified (seen) %.0f ms\n", n, first - p, last - p, v - p }' >&2
e2e_shot auditioning
! same_as_before || e2e_fail "the unit holds the sound before while variation 3 plays"
cp "$E2E_SIM_DUMP" "$E2E_TMP/variation.syx"

e2e_click 983 228  # Keep
e2e_wait_status 5 '^success: Variation 3 is your sound now' || e2e_fail "Keep did nothing (status: $(e2e_last_status))"
sleep 0.5
e2e_sim_dump
cmp -s "$E2E_SIM_DUMP" "$E2E_TMP/variation.syx" || e2e_fail "Keep changed the unit's memory"

# One undo step back to the sound before, in the unit's memory.
xdotool key ctrl+z
e2e_wait_for 10 same_as_before || e2e_fail "Ctrl+Z did not bring the unit's memory back"
e2e_shot undone

e2e_close_editor
e2e_pass
