#!/usr/bin/env bash
# jdxi-sim on its own: the client "JD-Xi" with its MIDI and audio ports, its
# refusals (no server, name taken), its memory dump and a clean stop.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

# No server: a clear refusal.
JACK_DEFAULT_SERVER="synthdesk-e2e-none-$$" e2e_run "$E2E_TMP/no-server.txt" 10 "$E2E_BUILD/jdxi-sim"
e2e_assert_eq "$E2E_STATUS" 1 "jdxi-sim without a server"
e2e_assert_contains "$E2E_TMP/no-server.txt" "no JACK server is running"

e2e_start_jack
e2e_start_sim

# Ports with their types, under the exact client name.
e2e_lsp -t >"$E2E_TMP/ports.txt"
for port in midi_in midi_out; do
    grep -A1 -x "JD-Xi:$port" "$E2E_TMP/ports.txt" | grep "midi" >/dev/null || e2e_fail "JD-Xi:$port is not a MIDI port"
done
for port in audio_out_1 audio_out_2; do
    grep -A1 -x "JD-Xi:$port" "$E2E_TMP/ports.txt" | grep "audio" >/dev/null || e2e_fail "JD-Xi:$port is not an audio port"
done
e2e_lsp -p >"$E2E_TMP/flags.txt"
grep -A1 -x "JD-Xi:midi_in" "$E2E_TMP/flags.txt" | grep "input" >/dev/null || e2e_fail "JD-Xi:midi_in is not an input"
grep -A1 -x "JD-Xi:midi_out" "$E2E_TMP/flags.txt" | grep "output" >/dev/null || e2e_fail "JD-Xi:midi_out is not an output"

# A second unit cannot take the name.
e2e_run "$E2E_TMP/second.txt" 10 "$E2E_BUILD/jdxi-sim"
e2e_assert_eq "$E2E_STATUS" 1 "second jdxi-sim"
e2e_assert_contains "$E2E_TMP/second.txt" "is taken"

# Memory dump on request: the 64 program areas as DT1 messages, Program first.
e2e_sim_dump
messages=$(od -An -v -tx1 "$E2E_SIM_DUMP" | tr -s ' \n' '\n\n' | grep -cx f0)
e2e_assert_eq "$messages" 64 "DT1 messages in the dump"
head_bytes=$(od -An -N12 -tx1 "$E2E_SIM_DUMP" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
e2e_assert_eq "$head_bytes" "f0 41 10 00 00 00 0e 12 18 00 00 00" "first message of the dump"

e2e_stop_sim
e2e_lsp | grep "^JD-Xi:" >/dev/null && e2e_fail "the ports of JD-Xi are still there after it stopped"
[ -s "$E2E_SIM_DUMP" ] || e2e_fail "no memory dump at exit"
e2e_pass
