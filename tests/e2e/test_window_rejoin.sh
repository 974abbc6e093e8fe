#!/usr/bin/env bash
# The unit, then the whole JACK server, goes away under the running editor and
# comes back: the editor lives on and shows each loss as an error where "Read
# everything in … s." stood in green; once the unit (on a server of the same
# name) is there again, it rejoins by itself and reads the unit again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
success='#78D696'
error='#FF7869'

# reported WHAT: the loss shows as an error status (a new one, on screen in its
# colour) and the editor still runs.
reported() {
    e2e_wait_status 10 '^error: ' "$((errors + 1))" || e2e_fail "no error status after $1 (status: $(e2e_last_status))"
    errors=$(e2e_status_count '^error: ')
    e2e_log "after $1: $(e2e_last_status)"
    e2e_wait_for 5 e2e_status_in "$error" || e2e_fail "the error status after $1 is not in its colour"
    ! e2e_status_in "$success" || e2e_fail "the success status stayed after $1"
    e2e_alive "$E2E_APP" || e2e_fail "the editor ended after $1"
}

# read_again N: a new unit (its log starts empty) is found and read in full.
read_again() {
    mv "$E2E_SIM_LOG" "$E2E_TMP/sim-received-$1.log"
    e2e_start_sim
    local start
    start=$(e2e_now)
    e2e_wait_read
    e2e_status_in "$success" || e2e_fail "no success-coloured status after read $1"
    e2e_log "rejoined and read again in $(e2e_elapsed "$start") s"
}

e2e_start_jack
e2e_start_sim
e2e_start_xvfb
e2e_start_editor
e2e_wait_read
e2e_status_in "$success" || e2e_fail "no success-coloured status after the first read"
errors=$(e2e_status_count '^error: ')

e2e_stop_sim
reported "the unit went away"
read_again 1

e2e_stop_jack
reported "the server stopped"
e2e_start_jack
read_again 2

e2e_close_editor
e2e_pass
