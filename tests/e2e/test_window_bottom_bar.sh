#!/usr/bin/env bash
# The bottom bar in the real window on a virtual X display, with the simulated
# unit on a JACK dummy server:
#   - ticking "Monitor" opens the monitor on the system output and shows its
#     status under the audio controls;
#   - holding a key of the on-screen keyboard with part AN selected makes the
#     unit play: the meter and the scope move, and the unit received the note
#     on the Analog part's channel;
#   - a JACK MIDI source chosen in the "MIDI in" menu reaches the unit on that
#     channel, every note of it, and the activity light lights;
#   - closing the editor closes its MIDI ports and stops the monitor: nothing
#     of it is left on the server.
# The window's layout is fixed (1360 x 880); the points clicked below are the
# items' places in it. Screenshots are kept in the temporary folder with E2E_KEEP=1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"

# Places in the window (logical points = pixels under Xvfb).
monitor_box=(920 796)
thru_menu=(75 806)
thru_first_port=(75 856)   # the line after "Off" in the open menu
light=(223 806)
key_c4=(257 833)           # the lowest white key, below the black keys
scope_area="150x60+1170+781"
meter_area="16x60+1328+781"
label_area="300x30+1040+812"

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

shot_has() {  # shot_has NAME GEOMETRY MIN RRGGBB...: more than MIN such pixels
    local name=$1 geometry=$2 min=$3
    shift 3
    e2e_shot "$name" && [ "$(e2e_near_count "$E2E_TMP/shots/$name.png" "$geometry" "$@")" -gt "$min" ]
}

# The layout is the expected one: the keyboard's lowest key is white here.
e2e_shot start
e2e_assert_eq "$(e2e_pixel "$E2E_TMP/shots/start.png" "${key_c4[@]}")" ECE6DC "the lowest key's colour"
e2e_assert_eq "$(e2e_near_count "$E2E_TMP/shots/start.png" "$meter_area" 78D696 E9C24A FF5C4D)" 0 "meter pixels before the monitor"

# Monitor on, with the system output (the editor's default on this server).
e2e_click "${monitor_box[@]}"
monitor_connected() { e2e_lsp -c | grep -A1 '^JD-Xi:audio_out_1$' | grep -qv '^JD-Xi'; }
e2e_wait_for 10 monitor_connected || e2e_fail "the monitor did not connect to the unit's audio"
# Its status (#786E5F) is shown, no error (#FF7869).
e2e_wait_for 10 shot_has monitor "$label_area" 20 786E5F || e2e_fail "no monitor status under the audio controls"
e2e_assert_eq "$(e2e_near_count "$E2E_TMP/shots/monitor.png" "$label_area" FF7869)" 0 "error pixels in the audio label"
e2e_assert_eq "$(e2e_near_count "$E2E_TMP/shots/monitor.png" "$scope_area" FFB23F)" 0 "scope pixels in silence"

# Part AN, then hold the lowest C.
e2e_choose_part_an
count() { e2e_count "$E2E_SIM_LOG" "$1"; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
sounding() {
    shot_has note "$meter_area" 20 78D696 E9C24A FF5C4D && shot_has note "$scope_area" 20 FFB23F
}
# One press: the note-on reaches the unit, the meter and scope move while the
# key is held (the held key painted), and the release sends the note-off. A
# note the server lost in an xrun is excused (e2e_try): the press is made again.
hold_key() {
    local ons offs lost=0
    ons=$(count "$note_on") offs=$(count "$note_off")
    xdotool mousemove --window "$E2E_WINDOW" "${key_c4[@]}" mousedown 1
    if e2e_wait_event 5 more_than "$note_on" "$ons"; then
        e2e_wait_for 10 sounding || e2e_fail "the unit plays, but the meter and the scope do not move"
        e2e_assert_eq "$(e2e_pixel "$E2E_TMP/shots/note.png" "${key_c4[@]}")" FF5C4D "the held key's colour"
    else
        lost=1
    fi
    e2e_assert_eq "$(count "$note_off")" "$offs" "note-offs while the key is held"
    xdotool mouseup 1
    e2e_wait_event 5 more_than "$note_off" "$offs" || lost=1
    e2e_log "press: note-on $(count "$note_on"), note-off $(count "$note_off") so far"
    return "$lost"
}
e2e_try press hold_key ||
    e2e_fail "a held key did not play the unit (note on and off on channel $((16#$channel + 1)))"

# Thru: a JACK MIDI source plays G4 on channel 1 every half second (24000
# frames); it is chosen in the menu.
jack_midiseq Keys 24000 0 67 8000 >"$E2E_TMP/midiseq.txt" 2>&1 &
e2e_track_pid $!
e2e_wait_for 10 bash -c 'jack_lsp 2>/dev/null | grep -qx "Keys:out"' || e2e_fail "no Keys:out port"
thru_on=" 9$channel 43 [0-9A-F]{2}\$"
thru_off=" 8$channel 43 "
e2e_assert_eq "$(count " [89]$channel 43 ")" 0 "thru notes before thru is chosen"
e2e_assert_eq "$(e2e_pixel "$E2E_TMP/shots/start.png" "${light[@]}")" 3E372C "the light with thru off"
closed_item=$(e2e_shot menu-closed && e2e_pixel "$E2E_TMP/shots/menu-closed.png" "${thru_first_port[@]}")
e2e_click "${thru_menu[@]}"
menu_open() { e2e_shot thru-menu && [ "$(e2e_pixel "$E2E_TMP/shots/thru-menu.png" "${thru_first_port[@]}")" != "$closed_item" ]; }
e2e_wait_for 5 menu_open || e2e_fail "the MIDI in menu did not open"
e2e_click "${thru_first_port[@]}"
e2e_wait_count "$E2E_SIM_LOG" "$thru_on" 1 10 || e2e_fail "no thru note on the Analog part's channel"
light_lit() { e2e_shot light && [ "$(e2e_pixel "$E2E_TMP/shots/light.png" "${light[@]}")" = FF5C4D ]; }
e2e_wait_for 5 light_lit || e2e_fail "the activity light did not light"

# Every note of the source comes through: four more, each with its note-off,
# half a second apart by the server's clock (which runs slow while it misses
# cycles). A gap of one and a half loops or more is a lost note, one of half a
# loop or less a note twice; excused only when the server logged an xrun
# between those two notes.
first=$(count "$thru_on")
e2e_wait_count "$E2E_SIM_LOG" "$thru_on" $((first + 4)) 10 || e2e_fail "thru notes stopped coming ($(count "$thru_on"))"
e2e_wait_count "$E2E_SIM_LOG" "$thru_off" $((first + 4)) 5 || e2e_fail "thru note-offs missing ($(count "$thru_off"))"
gaps=()
previous=""
while read -r at; do
    if [ -n "$previous" ]; then
        gap=$(awk -v a="$previous" -v b="$at" 'BEGIN { printf "%.0f", b - a }')
        gaps+=("$gap")
        if [ "$gap" -le 250 ] || [ "$gap" -ge 750 ]; then
            xruns=$(e2e_xruns_between "$previous" "$at")
            [ "$xruns" -gt 0 ] || e2e_fail "thru notes $gap ms apart (the source plays every 500 ms), no xrun between them"
            e2e_excuse "a thru gap of $gap ms" "$xruns"
        fi
    fi
    previous=$at
done < <(grep -E "$thru_on" "$E2E_SIM_LOG" | tail -n 5 | awk '{ print $1 }')
e2e_log "thru note gaps (ms): ${gaps[*]}"

# Closing the editor closes its MIDI ports and the monitor's audio ports.
e2e_lsp | grep -q '^Synthdesk.*:' || e2e_fail "no ports of the editor on the server before closing"
e2e_close_editor
e2e_pass
