#!/usr/bin/env bash
# Playing from the computer keyboard in the real window on a virtual X display,
# with the simulated unit on a JACK dummy server: with part AN selected, "a"
# pressed and released sends the unit note-on and note-off for C4 (the
# keyboard's octave 4: note 60) on the Analog part's channel, and the
# on-screen C4 lights while the key is held; a quick tap plays it too.
# The window's layout is fixed (1360 x 880); the points below are the items'
# places in it. Screenshots are kept in the temporary folder with E2E_KEEP=1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"

part_an=(122 778)
key_c4=(257 833)   # the lowest white key, below the black keys

e2e_start_jack
e2e_start_sim

e2e_start_xvfb
display=$DISPLAY
e2e_start_editor
window=$E2E_WINDOW
e2e_wait_read
sleep 1

# The Analog part's MIDI channel in the unit's program.
channel=$(e2e_part_channel 2)
[ -n "$channel" ] || e2e_fail "no Analog part area in the unit's memory"
e2e_log "the Analog part plays on MIDI channel $((16#$channel + 1))"

# Part AN; the click also gives the window the keyboard.
xdotool mousemove --window "$window" "${part_an[@]}" click 1
sleep 0.3
xdotool windowfocus --sync "$window" 2>/dev/null || true

mkdir -p "$E2E_TMP/shots"
shot() { import -display "$display" -window "$window" "$E2E_TMP/shots/$1.png"; }
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1 | tr -d '#'; }
count() { grep -c " $1" "$E2E_SIM_LOG"; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
lit() { shot held && [ "$(pixel "$E2E_TMP/shots/held.png" "${key_c4[@]}")" = FF5C4D ]; }

# The JACK dummy server can drop a MIDI event in an xrun on a loaded machine:
# a try whose note was lost is made again, at most three times.
# three_tries WHAT FUNCTION: true when one of the tries succeeded.
three_tries() {
    local attempt
    for attempt in 1 2 3; do
        "$2" && return 0
        e2e_log "$1 $attempt: note-on $(count "9$channel 3C 64"), note-off $(count "8$channel 3C 00") so far"
    done
    return 1
}

# One press of "a": the note-on while it is held (and the key lit), the
# note-off after the release.
press_a() {
    local ons offs held
    ons=$(count "9$channel 3C 64") offs=$(count "8$channel 3C 00")
    xdotool keydown a
    e2e_wait_for 3 more_than "9$channel 3C 64" "$ons" && e2e_wait_for 5 lit
    held=$?
    [ "$held" -eq 0 ] && e2e_assert_eq "$(count "8$channel 3C 00")" "$offs" "note-offs while the key is held"
    xdotool keyup a
    e2e_wait_for 3 more_than "8$channel 3C 00" "$offs" && [ "$held" -eq 0 ]
}
three_tries press press_a ||
    e2e_fail "\"a\" did not play C4 on channel $((16#$channel + 1)) (note on, lit key, note off)"
unlit() { shot released && [ "$(pixel "$E2E_TMP/shots/released.png" "${key_c4[@]}")" = ECE6DC ]; }
e2e_wait_for 3 unlit || e2e_fail "the released key stays lit ($(pixel "$E2E_TMP/shots/released.png" "${key_c4[@]}"))"

# A quick tap (press and release in one go) plays the note once too.
tap_a() {
    local ons offs
    ons=$(count "9$channel 3C 64") offs=$(count "8$channel 3C 00")
    xdotool keydown a keyup a
    e2e_wait_for 3 more_than "9$channel 3C 64" "$ons" && e2e_wait_for 3 more_than "8$channel 3C 00" "$offs"
}
three_tries tap tap_a || e2e_fail "a quick tap of \"a\" did not play C4"

# Nothing on another channel: the note went to the selected part only.
others=$(grep -E ' 9[0-9A-F] 3C 64' "$E2E_SIM_LOG" | grep -vc " 9$channel 3C 64")
e2e_assert_eq "$others" 0 "note-ons for C4 on other channels"
e2e_pass
