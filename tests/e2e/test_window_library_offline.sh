#!/usr/bin/env bash
# The LIBRARY page in the real window with no JD-Xi (a sound server, no
# unit): the page lists the library, a search typed into it finds a program,
# and a click on the one found shows it on the pages.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_xvfb

e2e_backup_library

JDXI_TAB=Library e2e_start_editor
program_shown() { grep -qx "program: $1" "$E2E_EDITOR_OUT"; }
# The search field, then the one program whose name has "E03 A" (the window
# at the size it opens at: 1360 x 880; the first row under the list's header,
# which stands higher than with a unit: no line of the library above it).
sleep 1
e2e_click 190 192
sleep 0.3
xdotool type --delay 40 "E03 A"
sleep 0.5
e2e_shot searched
xdotool mousemove --window "$E2E_WINDOW" 300 240
sleep 0.3
e2e_click 300 267
e2e_wait_for 10 program_shown "USER E03 A/B" ||
    e2e_fail "the program found was not shown (programs shown: $(sed -n 's/^program: //p' "$E2E_EDITOR_OUT" | paste -sd'|'))"
e2e_shot shown

e2e_close_editor
e2e_pass
