#!/usr/bin/env bash
# MIDI thru on JACK through the real worker: notes played on a keyboard port
# reach the unit's port within the same or the next JACK period (256 frames at
# 48 kHz here), while the worker sends the unit SysEx between them. Prints the
# measured figure; fails when a note the server logged no xrun around takes
# longer than one period, when a note is lost (by the listener or the unit)
# while the server logged no xrun, and when the worker's SysEx comes split,
# lost or out of order.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

PROBE="$E2E_BUILD/thru_probe"
[ -x "$PROBE" ] || e2e_fail "no $PROBE"

e2e_start_jack
e2e_start_sim

out="$E2E_TMP/thru.txt"
e2e_run "$out" 120 "$PROBE" "$E2E_TMP/jackd.log"
e2e_assert_eq "$E2E_STATUS" 0 "thru_probe status: $(grep '^probe: ' "$out")"
figure=$(grep '^thru latency: ' "$out") || e2e_fail "no latency line"
e2e_log "$(grep '^period: ' "$out")"
e2e_log "$figure"
[[ "$figure" =~ worst\ without\ an\ xrun\ ([0-9]+)\ frames ]] || e2e_fail "latency line: $figure"
[ "${BASH_REMATCH[1]}" -le 256 ] || e2e_fail "thru takes more than one period: $figure"
e2e_log "$(grep '^sysex: ' "$out" | tr '\n' ' ')"
e2e_log "listener: $(grep '^excused losses: ' "$out")"

# The unit got every note once (notes 40 to 79, velocity 100), except where
# the server logged an xrun while that note was on its way.
e2e_wait_quiet "$E2E_SIM_LOG" 0.5 || e2e_fail "the unit's log did not go quiet"
excused=0 excused_xruns=0
for k in $(seq 1 40); do
    got=$(e2e_count "$E2E_SIM_LOG" " 90 $(printf '%02X' $((39 + k))) 64\$")
    [ "$got" -eq 1 ] && continue
    xruns=$(sed -n "s/^note $k: .*; xruns \([0-9]*\)\$/\1/p" "$out")
    [ "${xruns:-0}" -gt 0 ] || e2e_fail "the unit received note $k $got times, and the server logged no xrun meanwhile"
    excused=$((excused + 1)) excused_xruns=$((excused_xruns + xruns))
done
e2e_log "unit: excused losses: $excused (xruns during them: $excused_xruns)"

e2e_stop_sim
e2e_pass
