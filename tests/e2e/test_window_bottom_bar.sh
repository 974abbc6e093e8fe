#!/usr/bin/env bash
# The bottom bar in the real window on a virtual X display, with the simulated
# unit on a JACK dummy server:
#   - ticking "Monitor" opens the monitor on the system output and shows its
#     status under the audio controls;
#   - holding a key of the on-screen keyboard with part AN selected makes the
#     unit play: the meter and the scope move, and the unit received the note
#     on the Analog part's channel;
#   - a JACK MIDI source chosen in the "MIDI in" menu reaches the unit on that
#     channel, and the activity light lights.
# The window's layout is fixed (1360 x 880); the points clicked below are the
# items' places in it. Screenshots are kept in the temporary folder with E2E_KEEP=1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"

# Places in the window (logical points = pixels under Xvfb).
part_an=(122 778)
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
display=$DISPLAY
e2e_start_editor
window=$E2E_WINDOW

# The editor reads every area once it has connected: 66 requests reach the unit.
e2e_wait_read
sleep 1

# The Analog part's MIDI channel in the unit's program.
channel=$(e2e_part_channel 2)
[ -n "$channel" ] || e2e_fail "no Analog part area in the unit's memory"
e2e_log "the Analog part plays on MIDI channel $((16#$channel + 1))"

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
mkdir -p "$E2E_TMP/shots"
shot() { import -display "$display" -window "$window" "$E2E_TMP/shots/$1.png"; }

# near_count PNG GEOMETRY RRGGBB...: pixels of the region within 40 of one of the colours.
near_count() {
    local png=$1 geometry=$2
    shift 2
    convert "$png" -crop "$geometry" +repage -depth 8 txt:- | awk -v list="$*" '
        function hex(h,   i, v) { v = 0; for (i = 1; i <= 2; i++) v = v * 16 + index("0123456789ABCDEF", substr(h, i, 1)) - 1; return v }
        BEGIN { n = split(list, c, " ")
                for (i = 1; i <= n; i++) { r[i] = hex(substr(c[i], 1, 2)); g[i] = hex(substr(c[i], 3, 2)); b[i] = hex(substr(c[i], 5, 2)) } }
        /^[0-9]/ { s = $2; gsub(/[()]/, "", s); split(s, p, ",")
            for (i = 1; i <= n; i++) {
                d = (p[1] - r[i]) ^ 2 + (p[2] - g[i]) ^ 2 + (p[3] - b[i]) ^ 2
                if (d < 1600) { count++; break } } }
        END { print count + 0 }'
}
# pixel PNG X Y: the colour there as RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1 | tr -d '#'; }

# The layout is the expected one: the keyboard's lowest key is white here.
shot start
e2e_assert_eq "$(pixel "$E2E_TMP/shots/start.png" "${key_c4[@]}")" ECE6DC "the lowest key's colour"
e2e_assert_eq "$(near_count "$E2E_TMP/shots/start.png" "$meter_area" 78D696 E9C24A FF5C4D)" 0 "meter pixels before the monitor"

# Monitor on, with the system output (the editor's default on this server).
click "${monitor_box[@]}"
monitor_connected() { e2e_lsp -c | grep -A1 '^JD-Xi:audio_out_1$' | grep -qv '^JD-Xi'; }
e2e_wait_for 10 monitor_connected || e2e_fail "the monitor did not connect to the unit's audio"
sleep 0.5
shot monitor
# The status (#786E5F) is shown, no error (#FF7869).
[ "$(near_count "$E2E_TMP/shots/monitor.png" "$label_area" 786E5F)" -gt 20 ] || e2e_fail "no monitor status under the audio controls"
e2e_assert_eq "$(near_count "$E2E_TMP/shots/monitor.png" "$label_area" FF7869)" 0 "error pixels in the audio label"
e2e_assert_eq "$(near_count "$E2E_TMP/shots/monitor.png" "$scope_area" FFB23F)" 0 "scope pixels in silence"

# Part AN, then hold the lowest C.
click "${part_an[@]}"
sounding() {
    shot note &&
        [ "$(near_count "$E2E_TMP/shots/note.png" "$meter_area" 78D696 E9C24A FF5C4D)" -gt 20 ] &&
        [ "$(near_count "$E2E_TMP/shots/note.png" "$scope_area" FFB23F)" -gt 20 ]
}
count() { grep -c " $1" "$E2E_SIM_LOG"; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
# One press: the note-on reaches the unit, the meter and scope move while the
# key is held (the held key painted), and the release sends the note-off.
# Under a loaded machine the JACK dummy server can drop a MIDI event in an xrun;
# a press whose note was lost is tried again, at most three times.
hold_key() {
    local ons offs
    ons=$(count "9$channel 3C 64") offs=$(count "8$channel 3C 00")
    xdotool mousemove --window "$window" "${key_c4[@]}" mousedown 1
    e2e_wait_for 3 more_than "9$channel 3C 64" "$ons" && e2e_wait_for 10 sounding
    local held=$?
    [ "$held" -eq 0 ] && e2e_assert_eq "$(pixel "$E2E_TMP/shots/note.png" "${key_c4[@]}")" FF5C4D "the held key's colour"
    xdotool mouseup 1
    e2e_wait_for 3 more_than "8$channel 3C 00" "$offs" && [ "$held" -eq 0 ]
}
played=1
for attempt in 1 2 3; do
    hold_key && { played=0; break; }
    e2e_log "press $attempt: note-on $(count "9$channel 3C 64"), note-off $(count "8$channel 3C 00") so far"
done
[ "$played" -eq 0 ] || e2e_fail "a held key did not play the unit (meter, scope, note on and off on channel $((16#$channel + 1)))"

# Thru: a JACK MIDI source loops G4 on channel 1; it is chosen in the menu.
jack_midiseq Keys 24000 0 67 8000 >"$E2E_TMP/midiseq.txt" 2>&1 &
e2e_track_pid $!
e2e_wait_for 10 bash -c 'jack_lsp 2>/dev/null | grep -qx "Keys:out"' || e2e_fail "no Keys:out port"
e2e_assert_not_contains "$E2E_SIM_LOG" " 9$channel 43 "
e2e_assert_eq "$(pixel "$E2E_TMP/shots/note.png" "${light[@]}")" 3E372C "the light with thru off"
click "${thru_menu[@]}"
shot thru-menu
click "${thru_first_port[@]}"
thru_note() { grep -q " 9$channel 43 " "$E2E_SIM_LOG"; }
e2e_wait_for 10 thru_note || e2e_fail "no thru note on the Analog part's channel"
e2e_wait_for 5 grep -q " 8$channel 43 " "$E2E_SIM_LOG" || e2e_fail "no thru note-off on the Analog part's channel"
light_lit() { shot light && [ "$(pixel "$E2E_TMP/shots/light.png" "${light[@]}")" = FF5C4D ]; }
e2e_wait_for 5 light_lit || e2e_fail "the activity light did not light"
e2e_pass
