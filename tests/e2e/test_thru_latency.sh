#!/usr/bin/env bash
# MIDI thru on JACK through the real worker: notes played on a keyboard port
# reach the unit's port within the same or the next JACK period (256 frames at
# 48 kHz here). Prints the measured figure; fails when the typical note (the
# median) takes longer than one period.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

PROBE="$E2E_BUILD/thru_probe"
[ -x "$PROBE" ] || e2e_fail "no $PROBE"

e2e_start_jack
e2e_start_sim

out="$E2E_TMP/thru.txt"
e2e_run "$out" 60 "$PROBE"
e2e_assert_eq "$E2E_STATUS" 0 "thru_probe status"
figure=$(grep '^thru latency: ' "$out") || e2e_fail "no latency line"
e2e_log "$(grep '^period: ' "$out")"
e2e_log "$figure"
[[ "$figure" =~ median\ ([0-9]+)\ periods ]] || e2e_fail "latency line: $figure"
[ "${BASH_REMATCH[1]}" -le 1 ] || e2e_fail "thru takes more than one period: $figure"
# The unit got every note, and the listener heard every one. An overloaded
# server (another build on the machine) fails whole cycles and then loses or
# repeats MIDI between any clients, ours or not; its log says so, and then
# only the figure over the notes heard counts.
received=$(grep -c ' 90 [0-9A-F][0-9A-F] 64$' "$E2E_SIM_LOG")
unheard=$(grep -c 'not heard' "$out")
if [ "$received" -ne 40 ] || [ "$unheard" -ne 0 ]; then
    failed=$(grep -c 'Process error' "$E2E_TMP/jackd.log")
    [ "$failed" -gt 0 ] || e2e_fail "notes received by the unit: $received of 40, not heard: $unheard"
    e2e_log "server overloaded ($failed failed cycles): the unit received $received notes of 40, $unheard not heard"
fi

e2e_stop_sim
e2e_pass
