#!/usr/bin/env bash
# Undo in the real window against the simulated unit: a knob turned with the
# wheel reaches the unit; Ctrl+Z puts the old value back in the unit's memory,
# Ctrl+Y brings the new one again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim

e2e_start_xvfb

# Parameter edits (DT1 to the temporary program, 18 00 00 00 and up).
dt1_lines() { grep ' F0 41 10 00 00 00 0E 12 1[89A-F] ' "$E2E_SIM_LOG" 2>/dev/null; }
dt1_count() { dt1_lines | wc -l; }
edits_more_than() { [ "$(dt1_count)" -gt "$1" ]; }
# The last edit as "ADDRESS VALUE" (linear address, decimal value).
last_edit() {
    dt1_lines | tail -1 | awk '{ print $10, $11, $12, $13, $14 }' | {
        read -r a1 a2 a3 a4 value
        echo "$(( (16#$a1 << 21) | (16#$a2 << 14) | (16#$a3 << 7) | 16#$a4 )) $((16#$value))"
    }
}
last_edit_is() { [ "$(last_edit)" = "$1 $2" ]; }
# byte_at DUMP ADDRESS: the unit's byte at a linear address, from a memory dump.
byte_at() {
    python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
want = int(sys.argv[2])
start = None
for i, b in enumerate(data):
    if b == 0xF0:
        start = i
    elif b == 0xF7 and start is not None:
        m = data[start:i + 1]
        start = None
        a = (m[8] << 21) | (m[9] << 14) | (m[10] << 7) | m[11]
        body = m[12:-2]
        if a <= want < a + len(body):
            print(body[want - a])
            sys.exit(0)
sys.exit("no area holds address %d" % want)
PY
}
unit_byte() {
    e2e_sim_dump
    byte_at "$E2E_SIM_DUMP" "$1"
}
# edit_then WHAT VALUE CMD...: CMD makes the editor send VALUE to the address.
edit_then() {
    local what=$1 value=$2 before
    shift 2
    before=$(dt1_count)
    "$@"
    e2e_wait_for 5 edits_more_than "$before" || e2e_fail "$what sent nothing"
    e2e_wait_for 5 last_edit_is "$address" "$value" || e2e_fail "$what sent \"$(last_edit)\", expected \"$address $value\""
    e2e_assert_eq "$(unit_byte "$address")" "$value" "the unit's value after $what"
}

e2e_start_editor
e2e_wait_read
e2e_shot program

# The Level knob of the Digital 1 part on the PROGRAM page: three wheel notches
# down in a burst, one undo step.
e2e_sim_dump
cp "$E2E_SIM_DUMP" "$E2E_TMP/before.syx"
before=$(dt1_count)
e2e_hover 138 262
xdotool click 5 click 5 click 5
e2e_wait_for 5 edits_more_than "$before" || e2e_fail "the knob sent nothing"
address=$(last_edit | cut -d' ' -f1)
old=$(byte_at "$E2E_TMP/before.syx" "$address")
new=$((old >= 3 ? old - 3 : 0))
[ "$old" -ne "$new" ] || e2e_fail "the Level at address $address is already at its lowest"
e2e_log "address $address: $old, turned to $new"
e2e_wait_for 5 last_edit_is "$address" "$new" || e2e_fail "three notches sent \"$(last_edit)\", expected \"$address $new\""
e2e_assert_eq "$(unit_byte "$address")" "$new" "the unit's value after the wheel"

edit_then "Ctrl+Z" "$old" xdotool key ctrl+z
e2e_shot undone
edit_then "Ctrl+Y" "$new" xdotool key ctrl+y

e2e_close_editor
e2e_pass
