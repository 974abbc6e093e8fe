#!/usr/bin/env bash
# The audio console modes of the real binary against the simulated unit on JACK.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"

# No MIDI system at all (no ALSA sequencer here, and no server of that name):
# connecting fails with an error and the test ends at once.
start=$(e2e_now)
JACK_DEFAULT_SERVER="synthdesk-e2e-absent-$$" e2e_run "$E2E_TMP/nomidi.txt" 30 "$synthdesk" --audiotest
e2e_assert_eq "$E2E_STATUS" 1 "--audiotest without a MIDI system"
e2e_assert_eq "$(cat "$E2E_TMP/nomidi.txt")" "failed: MIDI support could not be initialized
no JD-Xi" "--audiotest without a MIDI system"
e2e_log "--audiotest without a MIDI system ended after $(e2e_elapsed "$start") s"

e2e_start_jack

# No unit: the MIDI side gives up.
e2e_run "$E2E_TMP/none.txt" 60 "$synthdesk" --audiotest
e2e_assert_eq "$E2E_STATUS" 1 "--audiotest without a unit"
e2e_assert_eq "$(cat "$E2E_TMP/none.txt")" "no JD-Xi" "--audiotest without a unit"
e2e_run "$E2E_TMP/listdev0.txt" 30 "$synthdesk" --listdev
e2e_assert_eq "$E2E_STATUS" 0 "--listdev without a unit"
e2e_assert_eq "$(tail -n1 "$E2E_TMP/listdev0.txt")" "JD-Xi input present: false" "--listdev without a unit"

e2e_start_sim
e2e_run "$E2E_TMP/listdev.txt" 30 "$synthdesk" --listdev
e2e_assert_eq "$E2E_STATUS" 0 "--listdev status"
e2e_assert_eq "$(tail -n1 "$E2E_TMP/listdev.txt")" "JD-Xi input present: true" "--listdev"
grep -v '^output: ' "$E2E_TMP/listdev.txt" | grep -qv '^JD-Xi input present: ' && e2e_fail "unexpected --listdev line"

e2e_run "$E2E_TMP/audiotest.txt" 60 "$synthdesk" --audiotest
e2e_assert_eq "$E2E_STATUS" 0 "--audiotest status"
out="$E2E_TMP/audiotest.txt"
e2e_assert_eq "$(sed -n 1p "$out")" "JD-Xi in, 48000 Hz, 2 ch" "monitor line"
e2e_assert_eq "$(sed -n 2p "$out")" "silence  peak L/R [0.0, 0.0]" "silence line"
note=$(sed -n 3p "$out")
[[ "$note" =~ ^note\ on\ \ peak\ L/R\ \[([0-9.e-]+),\ ([0-9.e-]+)\]$ ]] || e2e_fail "note line: $note"
awk -v l="${BASH_REMATCH[1]}" -v r="${BASH_REMATCH[2]}" 'BEGIN { exit !(l > 0.1 && r > 0.1) }' ||
    e2e_fail "the note is not clearly above silence: $note"
e2e_assert_eq "$(sed -n 4p "$out")" "after    peak L/R [0.0, 0.0]" "after line"
e2e_pass
