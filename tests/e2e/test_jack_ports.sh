#!/usr/bin/env bash
# The JACK port layer against jdxi-sim: every port of the program belongs to
# one client "Synthdesk", a name already held gets a suffix, our own ports are
# never offered as sources, data flows both ways, a message too big for the
# output is refused, and once the last port closes nothing of ours is left on
# the server (the client is no longer woken every period). On a server with a
# slow cycle, an output closed at once after it was handed more than a cycle
# carries still delivers all of it before it goes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

PROBE="$E2E_BUILD/jack_probe"
[ -x "$PROBE" ] || e2e_fail "no $PROBE"

e2e_start_jack
e2e_start_sim

# A reply lost in an xrun is asked for again (the probe reads the server's log).
e2e_run "$E2E_TMP/probe.txt" 60 "$PROBE" "$E2E_TMP/jackd.log"
e2e_assert_eq "$E2E_STATUS" 0 "jack_probe: $(cat "$E2E_TMP/probe.txt")"
e2e_assert_contains "$E2E_TMP/probe.txt" "ports: Synthdesk:jdxi-in Synthdesk:jdxi-out Synthdesk:jdxi-out-2"
e2e_assert_contains "$E2E_TMP/probe.txt" "sources: JD-Xi:midi_out"
e2e_assert_contains "$E2E_TMP/probe.txt" "reply: DT1 at 03000000"
e2e_assert_contains "$E2E_TMP/probe.txt" "big: rejected"
e2e_assert_contains "$E2E_TMP/probe.txt" "after close: 0 ports"
e2e_log "$(grep '^excused retries: ' "$E2E_TMP/probe.txt")"

e2e_stop_sim
# In the sanitizer builds the simulated unit is checked too.
! grep -q "Sanitizer" "$E2E_TMP/sim.err" || e2e_fail "jdxi-sim: $(grep -m1 Sanitizer "$E2E_TMP/sim.err")"

# 4096 frames: a cycle every 85 ms.
e2e_stop_jack
E2E_JACK_PERIOD=4096 e2e_start_jack
e2e_run "$E2E_TMP/closing.txt" 60 "$PROBE" --closing "$E2E_TMP/jackd.log"
e2e_assert_eq "$E2E_STATUS" 0 "jack_probe --closing: $(cat "$E2E_TMP/closing.txt")"
e2e_assert_contains "$E2E_TMP/closing.txt" "closing: delivered 120 of 120 messages"
e2e_log "$(grep '^closed in: ' "$E2E_TMP/closing.txt"); $(grep '^excused retries: ' "$E2E_TMP/closing.txt")"
e2e_pass
