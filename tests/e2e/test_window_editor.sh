#!/usr/bin/env bash
# The editor window against the simulated unit: it connects, reads every area,
# shows the program name and the status in their colours inside the red panel
# frames, a tab chosen by a click is there again after a restart, and a broken
# settings file is kept and said.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim

e2e_start_xvfb
config="$E2E_TMP/config"

e2e_start_editor 1
xwininfo -id "$E2E_WINDOW" >"$E2E_TMP/xwininfo.txt"
e2e_assert_eq "$(awk '/Width:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 1360 "window width"
e2e_assert_eq "$(awk '/Height:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 880 "window height"
grep -q '"Synthdesk"' "$E2E_TMP/xwininfo.txt" || e2e_fail "window title"

# Every area is asked for, then the read ends.
start=$(e2e_now)
e2e_wait_read
[ "$(e2e_read_requests)" -ge 66 ] || e2e_fail "the read ended after $(e2e_read_requests) requests"
e2e_log "read every area in $(e2e_elapsed "$start") s"
e2e_shot read
shot="$E2E_TMP/shots/read.png"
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
# The selected tab carries its colour (#FF6FA5) in its swatch and outline.
drums_selected() { e2e_shot "$1" && e2e_colour_in "$E2E_TMP/shots/$1.png" 510 "$((tab_y - 20))" 130 40 '#FF6FA5'; }
drums_selected before-click && e2e_fail "DRUMS is selected before the click"
e2e_click 580 "$tab_y"
e2e_wait_for 5 drums_selected clicked || e2e_fail "the click did not select DRUMS"
e2e_close_editor
grep -q '"tab": "Drums"' "$config/Synthdesk/settings.json" || e2e_fail "tab not saved: $(cat "$config/Synthdesk/settings.json")"
e2e_start_editor 2
drums_selected restart || e2e_fail "DRUMS is not the selected tab after a restart"
e2e_close_editor

# A settings file that is not one: once the read has ended the status says so
# in #FF7869 (and standard error has it, once), the file is kept as
# settings.json.broken, and closing saves the settings beside it.
printf '{"tab": "Drums", "gain": ' >"$config/Synthdesk/settings.json"
cp "$config/Synthdesk/settings.json" "$E2E_TMP/broken.json"
: >"$E2E_SIM_LOG"
e2e_start_editor 3
e2e_wait_read
e2e_wait_status 10 '^error: .*not a settings file' || e2e_fail "no status about the broken settings file: $(e2e_last_status)"
e2e_shot broken
# A status too long for the button row stands on a line of its own below it.
e2e_colour_in "$E2E_TMP/shots/broken.png" 900 30 460 50 '#FF7869' || e2e_colour_in "$E2E_TMP/shots/broken.png" 0 90 1360 130 '#FF7869' ||
    e2e_fail "no error-coloured status for the broken settings file"
e2e_close_editor
e2e_assert_eq "$(grep -v '^status: ' "$E2E_EDITOR_OUT" | grep -c 'not a settings file')" 1 "times the broken settings file was said on standard error"
cmp -s "$E2E_TMP/broken.json" "$config/Synthdesk/settings.json.broken" || e2e_fail "the broken settings file was not kept"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$config/Synthdesk/settings.json" ||
    e2e_fail "no settings saved beside the broken file: $(cat "$config/Synthdesk/settings.json")"
e2e_pass
