#!/usr/bin/env bash
# synthdesk's MIDI link against jdxi-sim over JACK: connecting and reading every
# area, and reading through faulty replies (split, with clock bytes, one silent area).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

synthdesk() { e2e_run "$E2E_TMP/$1.txt" 120 "$E2E_BUILD/synthdesk" "${@:2}"; }

e2e_start_jack
e2e_start_sim

# A full read over JACK: every area answers, and the file holds exactly
# what the unit holds.
synthdesk dump --dump "$E2E_TMP/unit.syx"
e2e_assert_eq "$E2E_STATUS" 0 "--dump exit status"
grep -qE '^read 66 blocks in [0-9.]+ s, missing: \[\]$' "$E2E_TMP/dump.txt" || e2e_fail "read line: $(head -n1 "$E2E_TMP/dump.txt")"
e2e_sim_dump
cmp -s "$E2E_TMP/unit.syx" "$E2E_SIM_DUMP" || e2e_fail "--dump differs from the unit's memory"

# Faults: every reply comes in three pieces with timing clock bytes inside, and
# one area never answers. The rest still reads and the silent area is asked
# three times, but a program with a block missing is not written.
e2e_stop_sim
: >"$E2E_SIM_LOG"
e2e_start_sim --drop dk36 --split 3 --clock all
synthdesk faulty --dump "$E2E_TMP/faulty.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--dump exit status with a silent area"
e2e_assert_contains "$E2E_TMP/faulty.txt" 'missing: ["Drum key 72"]'
e2e_assert_eq "$(grep -c ' 0E 11 19 70 76 00 ' "$E2E_SIM_LOG")" 3 "requests for Drum key 72"
[ -e "$E2E_TMP/faulty.syx" ] && e2e_fail "a dump with a block missing was written"
# The same pieces and clock bytes without the silent area: the file is the unit's memory.
e2e_stop_sim
e2e_start_sim --split 3 --clock all
synthdesk split --dump "$E2E_TMP/split.syx"
e2e_assert_eq "$E2E_STATUS" 0 "--dump exit status with split replies and clock bytes"
e2e_sim_dump
cmp -s "$E2E_TMP/split.syx" "$E2E_SIM_DUMP" || e2e_fail "the areas read through faults differ from the unit's memory"

e2e_stop_sim
e2e_pass
