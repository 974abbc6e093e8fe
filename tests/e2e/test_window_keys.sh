#!/usr/bin/env bash
# Playing from the computer keyboard in the real window on a virtual X display,
# with the simulated unit on a JACK dummy server: with part AN selected, "a"
# pressed and released sends the unit note-on and note-off for C4 (the
# keyboard's octave 4: note 60) on the Analog part's channel, and the
# on-screen C4 lights while the key is held; a quick tap plays it too, once,
# and leaves no note held.
# The window's layout is fixed (1360 x 880); the points below are the items'
# places in it. Screenshots are kept in the temporary folder with E2E_KEEP=1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

key_c4=(257 833)   # the lowest white key, below the black keys

e2e_start_jack
e2e_start_sim

e2e_start_xvfb
e2e_start_editor
e2e_wait_read

# The Analog part's MIDI channel in the unit's program.
channel=$(e2e_part_channel 2)
[ -n "$channel" ] || e2e_fail "no Analog part area in the unit's memory"
e2e_log "the Analog part plays on MIDI channel $((16#$channel + 1))"
note_on=" 9$channel 3C 64\$"
note_off=" 8$channel 3C 00\$"

# Part AN; the click also gives the window the keyboard.
e2e_choose_part_an
xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null || true

count() { e2e_count "$E2E_SIM_LOG" "$1"; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
key_colour() { e2e_shot "$1" && e2e_pixel "$E2E_TMP/shots/$1.png" "${key_c4[@]}"; }
lit() { [ "$(key_colour held)" = FF5C4D ]; }
unlit() { [ "$(key_colour released)" = ECE6DC ]; }

# One press of "a": the note-on while it is held (and the key lit), the
# note-off after the release. A note the server lost in an xrun is excused
# (e2e_try); anything else that goes wrong fails.
press_a() {
    local ons offs lost=0
    ons=$(count "$note_on") offs=$(count "$note_off")
    xdotool keydown a
    e2e_wait_for 5 lit || e2e_fail "C4 is not lit while \"a\" is held"
    e2e_wait_event 5 more_than "$note_on" "$ons" || lost=1
    e2e_assert_eq "$(count "$note_off")" "$offs" "note-offs while the key is held"
    xdotool keyup a
    e2e_wait_event 5 more_than "$note_off" "$offs" || lost=1
    e2e_log "press: note-on $(count "$note_on"), note-off $(count "$note_off") so far"
    return "$lost"
}
e2e_try press press_a ||
    e2e_fail "\"a\" did not play C4 on channel $((16#$channel + 1)) (note on, lit key, note off)"
e2e_wait_for 5 unlit || e2e_fail "the released key stays lit ($(key_colour released))"

# A quick tap (press and release in one go) plays the note once: one note-on,
# one note-off after it, and nothing more once the unit's log is quiet.
tap_a() {
    local ons offs
    ons=$(count "$note_on") offs=$(count "$note_off")
    xdotool key --delay 0 a
    e2e_wait_event 5 more_than "$note_on" "$ons" && e2e_wait_event 5 more_than "$note_off" "$offs" || return 1
    e2e_wait_quiet "$E2E_SIM_LOG" 0.5 || e2e_fail "the unit's log did not go quiet after the tap"
    e2e_assert_eq "$(count "$note_on")" "$((ons + 1))" "note-ons after one tap"
    e2e_assert_eq "$(count "$note_off")" "$((offs + 1))" "note-offs after one tap"
    local last
    last=$(grep -E " [89]$channel 3C " "$E2E_SIM_LOG" | tail -n 1)
    [[ "$last" =~ $note_off ]] || e2e_fail "the tap's last message for C4 is not its note-off: $last"
}
e2e_try tap tap_a || e2e_fail "a quick tap of \"a\" did not play C4 (note on, then note off)"
e2e_wait_for 5 unlit || e2e_fail "the tapped key stays lit ($(key_colour released))"

# Nothing on another channel: the note went to the selected part only.
others=$(grep -E ' 9[0-9A-F] 3C 64' "$E2E_SIM_LOG" | grep -vc " 9$channel 3C 64")
e2e_assert_eq "$others" 0 "note-ons for C4 on other channels"
e2e_close_editor
e2e_pass
