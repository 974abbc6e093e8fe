#!/usr/bin/env bash
# Load .syx in the real window sends the file to the unit and reads it back.
# The simulated unit takes writes into the Analog area without keeping them:
# a file without an Analog block ends in "Sent and verified", a whole program
# in an error status that names the Analog block.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
here=$(dirname "${BASH_SOURCE[0]}")
load_button=(1030 52)

e2e_start_jack
e2e_start_sim --ignore-writes an
e2e_start_xvfb

# Files that differ from the unit's program in every data byte: all of it, and
# its first three blocks (Program Common, Vocal Effect, Effect 1).
e2e_sim_dump
python3 "$here/syx_tool.py" alter "$E2E_SIM_DUMP" "$E2E_TMP/other.syx"
python3 "$here/syx_tool.py" take "$E2E_TMP/other.syx" "$E2E_TMP/three.syx" 3

e2e_start_editor
e2e_wait_read

# load FILE: through the file dialog; waits for the status that ends the check.
load() {
    local ended
    ended=$(e2e_status_count '^(success|error): Sent')
    e2e_click "${load_button[@]}"
    e2e_file_dialog '^Load' ctrl+l "$1"
    e2e_wait_status 60 '^(success|error): Sent' "$((ended + 1))" || e2e_fail "loading $(basename "$1") did not end: $(e2e_last_status)"
    e2e_log "$(basename "$1"): $(e2e_last_status)"
}

load "$E2E_TMP/three.syx"
[[ "$(e2e_last_status)" == "success: Sent and verified: the JD-Xi holds exactly the file."* ]] ||
    e2e_fail "three blocks the unit keeps: $(e2e_last_status)"

load "$E2E_TMP/other.syx"
e2e_assert_eq "$(e2e_last_status)" "error: Sent, but these differ when read back: Analog" "the status after the load"
e2e_wait_for 5 e2e_status_in '#FF7869' || e2e_fail "the failed check is not shown in the error colour"

e2e_close_editor
e2e_pass
