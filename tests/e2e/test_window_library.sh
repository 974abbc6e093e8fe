#!/usr/bin/env bash
# The LIBRARY page in the real window against the simulated unit: a library
# holding the unit's user programs (as a backup leaves them); a click on one
# plays it on the unit and is checked there, Escape plays the sound before
# again, and the read on connecting was kept in Recent.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim
e2e_start_xvfb

e2e_backup_library
library=$E2E_LIBRARY

JDXI_TAB=Library e2e_start_editor
e2e_wait_read
e2e_sim_dump
cp "$E2E_SIM_DUMP" "$E2E_TMP/before.syx"

# The program name the unit's temporary program holds (12 characters at 18 00 00 00).
unit_name() {
    e2e_sim_dump
    python3 - "$E2E_SIM_DUMP" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
start = None
for i, b in enumerate(data):
    if b == 0xF0:
        start = i
    elif b == 0xF7 and start is not None:
        m = data[start:i + 1]
        start = None
        if m[8:12] == bytes([0x18, 0, 0, 0]):
            print(m[12:24].decode("ascii").rstrip())
            sys.exit(0)
sys.exit("no program common in the dump")
PY
}

# The list, sorted by name: the program read on connecting ("SIM PROGRAM",
# kept in Recent), then USER E01 ... ; the fourth row is USER E03 A/B
# (a window of the size it opens at: 1360 x 880; the folder tree on its left).
e2e_wait_for 10 test -f "$library/Recent/SIM PROGRAM.syx" || e2e_fail "the read on connecting was not kept in Recent"
sleep 0.5
# A tap whose pointer arrives with it (a touch screen, a remote desktop)
# counts: the pointer rests on another row, then moves and clicks at once.
xdotool mousemove --window "$E2E_WINDOW" 300 289
sleep 0.3
e2e_click 300 339
e2e_wait_status 10 '^success: Auditioning "USER E03 A/B": verified' ||
    e2e_fail "the program was not verified on the unit (status: $(e2e_last_status))"
e2e_shot auditioning
e2e_assert_eq "$(unit_name)" "USER E03 A/B" "the unit's program name while auditioning"

xdotool key Escape
e2e_wait_status 10 '^success: Back to your sound: verified' ||
    e2e_fail "Escape did not bring the sound back (status: $(e2e_last_status))"
e2e_sim_dump
cmp -s "$E2E_SIM_DUMP" "$E2E_TMP/before.syx" || e2e_fail "the unit does not hold the sound before"

e2e_close_editor
e2e_pass
