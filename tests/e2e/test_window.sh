#!/usr/bin/env bash
# The window: with no flag the editor opens a window titled "Synthdesk" of
# 1360 x 880 on a virtual X display; with no display it says why and exits 1.
# Without a MIDI system it says so in its status and keeps running.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"

DISPLAY= WAYLAND_DISPLAY= e2e_run "$E2E_TMP/nodisplay.txt" 20 "$synthdesk"
e2e_assert_eq "$E2E_STATUS" 1 "status without a display"
grep -q '^Error: ' "$E2E_TMP/nodisplay.txt" || e2e_fail "no \"Error: \" line without a display"

e2e_start_xvfb
e2e_start_editor
xwininfo -name Synthdesk >"$E2E_TMP/xwininfo.txt"
e2e_assert_eq "$(awk '/Width:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 1360 "window width"
e2e_assert_eq "$(awk '/Height:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 880 "window height"
e2e_wait_status 30 '^error: ' || e2e_fail "no error status without a MIDI system (status: $(e2e_last_status))"
e2e_log "status: $(e2e_last_status)"
e2e_alive "$E2E_APP" || e2e_fail "the editor closed by itself"
e2e_close_editor
e2e_pass
