#!/usr/bin/env bash
# A knob turned while the editor reads the unit again: the edit reaches the
# unit while the reply for the knob's own area is still on its way (the unit
# sends it 400 ms late, within the editor's wait, so it is asked once), and
# that reply does not put the old value back into the editor's copy: the next
# notch continues from the edited value, and a saved .syx holds what the unit
# holds.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
# The blocks the read asks for before the part come late too: the pointer is
# on the knob before the part is asked for.
e2e_start_sim --delay-ms 400 --slow prog --slow vocal --slow efx1 --slow efx2 --slow delay --slow reverb --slow part0
e2e_start_xvfb

dt1_lines() { grep ' F0 41 10 00 00 00 0E 12 1[89A-F] ' "$E2E_SIM_LOG" 2>/dev/null; }
dt1_count() { dt1_lines | wc -l; }
# Requests for the Digital 1 part (18 00 20 00).
part_rq1=' F0 41 10 00 00 00 0E 11 18 00 20 00 '
edits_more_than() { [ "$(dt1_count)" -gt "$1" ]; }
last_edit_value() { dt1_lines | tail -1 | awk '{ print $14 }'; }

e2e_start_editor
e2e_wait_read
asked_before=$(e2e_count "$E2E_SIM_LOG" "$part_rq1")

# Read again; the moment the read asks for the part, the Level knob of the
# Digital 1 part on the PROGRAM page (the pointer is on it by then, its tooltip
# shown) goes one notch down.
lines=$(wc -l <"$E2E_SIM_LOG")
requests=$(e2e_read_requests)
e2e_click 841 52
e2e_wait_count "$E2E_SIM_LOG" ' F0 41 10 00 00 00 0E 11 ' "$((requests + 1))" 10 || e2e_fail "Read did not start a read"
e2e_hover 138 262
timeout 30 grep -m 1 -q -- "$part_rq1" < <(tail -n "+$((lines + 1))" -F "$E2E_SIM_LOG" 2>/dev/null) ||
    e2e_fail "the second read did not ask for the Digital 1 part"
xdotool click 5
e2e_shot during-read
e2e_wait_for 5 edits_more_than 0 || e2e_fail "the knob sent nothing"
asked_at=$(grep -- "$part_rq1" "$E2E_SIM_LOG" | tail -n 1 | awk '{ print $1 }')
edit=$(dt1_lines | tail -1)
after=$(awk -v a="$asked_at" -v b="$(echo "$edit" | awk '{ print $1 }')" 'BEGIN { printf "%.0f", b - a }')
e2e_log "the edit reached the unit $after ms after the part's request: $edit"
[ "$after" -lt 400 ] || e2e_fail "the edit came $after ms after the part's request, once its reply had left"
first=$((16#$(last_edit_value)))

e2e_wait_read
e2e_assert_eq "$(e2e_count "$E2E_SIM_LOG" "$part_rq1")" "$((asked_before + 1))" "requests for the part in the second read"
# One more notch down: it continues from the edited value, not the one the
# reply had on its way.
xdotool click 5
e2e_wait_for 5 edits_more_than 1 || e2e_fail "the second notch sent nothing"
second=$((16#$(last_edit_value)))
e2e_log "values sent: $first, then $second"
e2e_assert_eq "$second" "$((first - 1))" "the second notch's value"

# Save .syx through the file dialog: the name field takes a whole path.
saved="$E2E_TMP/saved.syx"
e2e_click 945 52
e2e_file_dialog '^Save' ctrl+a "$saved"
e2e_wait_status 10 "^success: Saved $saved\$" || e2e_fail "nothing was saved: $(e2e_last_status)"
e2e_sim_dump
part_level() { python3 "$(dirname "${BASH_SOURCE[0]}")/syx_tool.py" messages "$1" |
    awk '$9 == "18" && $10 == "00" && $11 == "20" && $12 == "00" { print toupper($22) }'; }
e2e_assert_eq "$(part_level "$saved")" "$(printf '%02X' "$second")" "the saved Level"
e2e_assert_eq "$(part_level "$E2E_SIM_DUMP")" "$(printf '%02X' "$second")" "the unit's Level"

e2e_close_editor
e2e_pass
