#!/usr/bin/env bash
# Undo in the real window against the simulated unit: a knob turned with the
# wheel reaches the unit; Ctrl+Z puts the old value back in the unit's memory,
# Ctrl+Y brings the new one again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"
e2e_start_jack
e2e_start_sim

e2e_start_xvfb
display=$DISPLAY

# Parameter edits (DT1 to the temporary program, 18 00 00 00 and up).
dt1_lines() { grep ' F0 41 10 00 00 00 0E 12 1[89A-F] ' "$E2E_SIM_LOG" 2>/dev/null; }
dt1_count() { dt1_lines | wc -l; }
edits_more_than() { [ "$(dt1_count)" -gt "$1" ]; }
# byte_at DUMP ADDRESS: the unit's byte at a linear address, from a memory dump.
byte_at() {
    python3 - "$1" "$2" <<'EOF'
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
EOF
}
unit_byte() {
    e2e_sim_dump
    byte_at "$E2E_SIM_DUMP" "$1"
}

e2e_start_editor
app=$E2E_APP
e2e_wait_read
sleep 1
window=$E2E_WINDOW
import -window "$window" "$E2E_TMP/program.png"

# The Level knob of the Digital 1 part on the PROGRAM page: three wheel notches
# down in a burst, one undo step.
e2e_sim_dump
cp "$E2E_SIM_DUMP" "$E2E_TMP/before.syx"
before=$(dt1_count)
xdotool mousemove --window "$window" 138 262
sleep 0.3
xdotool click 5 click 5 click 5
e2e_wait_for 5 edits_more_than "$before" || e2e_fail "the knob sent nothing"
sleep 0.5
edit=$(dt1_lines | tail -1)
e2e_log "edit: $edit"
read -r a1 a2 a3 a4 value < <(echo "$edit" | awk '{ print $10, $11, $12, $13, $14 }')
address=$(( (16#$a1 << 21) | (16#$a2 << 14) | (16#$a3 << 7) | 16#$a4 ))
new=$((16#$value))
e2e_assert_eq "$(unit_byte "$address")" "$new" "the unit's value after the wheel"

xdotool key ctrl+z
sleep 0.5
old=$(byte_at "$E2E_TMP/before.syx" "$address")
[ "$old" -ne "$new" ] || e2e_fail "the wheel did not change the value"
e2e_log "address $address: $old, turned to $new"
e2e_assert_eq "$(unit_byte "$address")" "$old" "the unit's value after Ctrl+Z"
import -window "$window" "$E2E_TMP/undone.png"

xdotool key ctrl+y
sleep 0.5
e2e_assert_eq "$(unit_byte "$address")" "$new" "the unit's value after Ctrl+Y"

kill -TERM "$app"
e2e_wait_for 5 e2e_gone "$app" || e2e_fail "the editor did not close on SIGTERM"
e2e_pass
