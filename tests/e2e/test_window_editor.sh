#!/usr/bin/env bash
# The editor window against the simulated unit: it connects, reads every area,
# shows the program name and the status in their colours inside the red panel
# frames, a tab chosen by a click is there again after a restart, and a broken
# settings file is kept and said.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"
e2e_start_jack
e2e_start_sim

e2e_start_xvfb
config="$E2E_TMP/config"

window_id() { xwininfo -name Synthdesk | awk '/Window id:/ { print $4 }'; }

start_editor() {
    e2e_start_editor "$1"
    app=$E2E_APP
}

stop_editor() {
    kill -TERM "$app"
    e2e_wait_for 5 e2e_gone "$app" || e2e_fail "the editor did not close on SIGTERM"
    wait "$app"
    e2e_assert_eq "$?" 0 "exit status after closing"
}

start_editor 1
xwininfo -name Synthdesk >"$E2E_TMP/xwininfo.txt"
e2e_assert_eq "$(awk '/Width:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 1360 "window width"
e2e_assert_eq "$(awk '/Height:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 880 "window height"
grep -q '"Synthdesk"' "$E2E_TMP/xwininfo.txt" || e2e_fail "window title"

# Every area is asked for, then the read ends.
start=$(e2e_now)
e2e_wait_read
sleep 0.5
e2e_log "read requested 66 areas in $(e2e_elapsed "$start") s"
shot="$E2E_TMP/read.png"
import -window "$(window_id)" "$shot"
# Status "Read everything in … s." in #78D696, right part of the top bar.
e2e_colour_in "$shot" 900 30 460 50 '#78D696' || e2e_fail "no success-coloured status after the read"
# The program name "SIM PROGRAM" in #FFB23F inside the program box.
e2e_colour_in "$shot" 190 30 280 30 '#FFB23F' || e2e_fail "no program name in the program box"
# Panel frames: 2-point #E8382C outlines of the top and bottom panels; the page in #15120E.
e2e_colour_in "$shot" 0 0 1360 2 '#E8382C' || e2e_fail "no top panel outline"
e2e_colour_in "$shot" 0 878 1360 2 '#E8382C' || e2e_fail "no bottom panel outline"
e2e_colour_in "$shot" 600 600 40 40 '#15120E' || e2e_fail "no page background"

# Choose DRUMS with a click; the choice is there after a restart.
tab_y=$(( $(convert "$shot" -crop 1x200+30+60 +repage txt:- | grep -ni '#E8382C' | head -1 | cut -d: -f1) + 60 + 14 ))
xdotool mousemove --window "$(window_id)" 580 "$tab_y" click 1
sleep 0.5
stop_editor
grep -q '"tab": "Drums"' "$config/Synthdesk/settings.json" || e2e_fail "tab not saved: $(cat "$config/Synthdesk/settings.json")"
start_editor 2
sleep 1
import -window "$(window_id)" "$E2E_TMP/restart.png"
# The selected tab carries its colour (#FF6FA5) in its swatch and outline.
e2e_colour_in "$E2E_TMP/restart.png" 510 "$((tab_y - 20))" 130 40 '#FF6FA5' || e2e_fail "DRUMS is not the selected tab after a restart"
stop_editor

# A settings file that is not one: once the read has ended the status says so
# in #FF7869 (and standard error has it, once), the file is kept as
# settings.json.broken, and closing saves the settings beside it.
printf '{"tab": "Drums", "gain": ' >"$config/Synthdesk/settings.json"
cp "$config/Synthdesk/settings.json" "$E2E_TMP/broken.json"
: >"$E2E_SIM_LOG"
start_editor 3
e2e_wait_read
e2e_wait_for 10 grep -q "not a settings file" "$E2E_TMP/window-3.txt" || e2e_fail "no word of the broken settings file"
sleep 0.5
import -window "$(window_id)" "$E2E_TMP/broken.png"
# A status too long for the button row stands on a line of its own below it.
e2e_colour_in "$E2E_TMP/broken.png" 900 30 460 50 '#FF7869' || e2e_colour_in "$E2E_TMP/broken.png" 0 90 1360 130 '#FF7869' ||
    e2e_fail "no error-coloured status for the broken settings file"
stop_editor
e2e_assert_eq "$(grep -c 'not a settings file' "$E2E_TMP/window-3.txt")" 1 "times the broken settings file was said"
cmp -s "$E2E_TMP/broken.json" "$config/Synthdesk/settings.json.broken" || e2e_fail "the broken settings file was not kept"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$config/Synthdesk/settings.json" ||
    e2e_fail "no settings saved beside the broken file: $(cat "$config/Synthdesk/settings.json")"
e2e_pass
