#!/usr/bin/env bash
# A knob turned while the editor reads the unit (slow replies): the edit reaches
# the unit before the read ends, and the read does not put the old value back
# into the editor's copy: the next notch continues from the edited value, and
# a saved .syx holds what the unit holds.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim --delay-ms 40
e2e_start_xvfb

dt1_lines() { grep ' F0 41 10 00 00 00 0E 12 1[89A-F] ' "$E2E_SIM_LOG" 2>/dev/null; }
dt1_count() { dt1_lines | wc -l; }
requests_at_least() { [ "$(e2e_read_requests)" -ge "$1" ]; }
edits_more_than() { [ "$(dt1_count)" -gt "$1" ]; }
last_edit_value() { dt1_lines | tail -1 | awk '{ print $14 }'; }

e2e_start_editor
# The parts' areas come early in the read; at 40 ms a reply it lasts about 3 s.
e2e_wait_for 30 requests_at_least 24 || e2e_fail "the read did not start (requests: $(e2e_read_requests))"

# The Level knob of the Digital 1 part on the PROGRAM page: one wheel notch down.
xdotool mousemove --window "$E2E_WINDOW" 138 262
e2e_shot during-read
xdotool click 5
e2e_wait_for 5 edits_more_than 0 || e2e_fail "the knob sent nothing"
asked=$(e2e_read_requests)
e2e_log "the edit reached the unit after $asked of 66 requests: $(dt1_lines | tail -1)"
[ "$asked" -lt 66 ] || e2e_fail "the edit waited for the whole read"
first=$((16#$(last_edit_value)))

e2e_wait_read
# One more notch down: it continues from the edited value, not the one the
# read had on its way.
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
