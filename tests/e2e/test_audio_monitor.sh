#!/usr/bin/env bash
# The audio monitor on JACK through RtAudio: it finds the simulated unit's audio
# ports as the "JD-Xi" input, opens input only and with an output, and its peaks
# stay at zero in silence and rise while a note is held.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

PROBE="$E2E_BUILD/audio_probe"
[ -x "$PROBE" ] || e2e_fail "no $PROBE"

e2e_start_jack
e2e_start_sim

# peak LABEL FILE: "L R" of the line starting with LABEL.
peaks() { awk -v l="$1" '$1 == l { print $2, $3 }' "$2"; }
# at_most VALUE LIMIT / above VALUE LIMIT
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; }
above() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v > l) }'; }

check_levels() {
    local out=$1 left right
    read -r left right <<<"$(peaks silence "$out")"
    [ -n "$left" ] || e2e_fail "$(basename "$out"): no silence line"
    at_most "$left" 0 && at_most "$right" 0 || e2e_fail "$(basename "$out"): silence peaks $left $right, expected 0 0"
    read -r left right <<<"$(peaks note "$out")"
    [ -n "$left" ] || e2e_fail "$(basename "$out"): no note line"
    above "$left" 0.1 && above "$right" 0.1 || e2e_fail "$(basename "$out"): note peaks $left $right, expected > 0.1"
    read -r left right <<<"$(peaks after "$out")"
    at_most "$left" 0 && at_most "$right" 0 || e2e_fail "$(basename "$out"): peaks after the note $left $right"
    e2e_assert_contains "$out" "stopped"
}

# Input only, as the audio test opens it.
e2e_run "$E2E_TMP/input-only.txt" 30 "$PROBE"
e2e_assert_eq "$E2E_STATUS" 0 "audio_probe, input only"
e2e_assert_contains "$E2E_TMP/input-only.txt" "input: JD-Xi 48000 2"
e2e_assert_contains "$E2E_TMP/input-only.txt" "status: JD-Xi in, 48000 Hz, 2 ch"
check_levels "$E2E_TMP/input-only.txt"

# With the server's playback ports as the output.
e2e_run "$E2E_TMP/with-output.txt" 30 "$PROBE" system
e2e_assert_eq "$E2E_STATUS" 0 "audio_probe with the output \"system\""
e2e_assert_contains "$E2E_TMP/with-output.txt" "status: JD-Xi in, 48000 Hz, 2 ch -> system"
check_levels "$E2E_TMP/with-output.txt"

# An output that does not exist.
e2e_run "$E2E_TMP/no-output.txt" 30 "$PROBE" "Nowhere"
e2e_assert_eq "$E2E_STATUS" 1 "audio_probe with an unknown output"
e2e_assert_contains "$E2E_TMP/no-output.txt" "audio: That output is not available"

# Nothing of the monitor stays on the server.
e2e_lsp | grep -q "^Synthdesk" && e2e_fail "monitor ports left on the server"

e2e_stop_sim
e2e_pass
