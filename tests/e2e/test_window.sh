#!/usr/bin/env bash
# The window: with no flag the editor opens a window titled "Synthdesk" of
# 1360 x 880 on a virtual X display; with no display it says why and exits 1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"

DISPLAY= WAYLAND_DISPLAY= e2e_run "$E2E_TMP/nodisplay.txt" 20 "$synthdesk"
e2e_assert_eq "$E2E_STATUS" 1 "status without a display"
grep -q '^Error: ' "$E2E_TMP/nodisplay.txt" || e2e_fail "no \"Error: \" line without a display"

display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
e2e_track_pid $!
e2e_wait_for 10 xdpyinfo -display "$display" || e2e_fail "Xvfb did not start"

XDG_CONFIG_HOME="$E2E_TMP/config" DISPLAY="$display" "$synthdesk" >"$E2E_TMP/window.txt" 2>&1 &
app=$!
e2e_track_pid "$app"
e2e_wait_for 10 xwininfo -display "$display" -name Synthdesk || e2e_fail "no window named Synthdesk"
xwininfo -display "$display" -name Synthdesk >"$E2E_TMP/xwininfo.txt"
e2e_assert_eq "$(awk '/Width:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 1360 "window width"
e2e_assert_eq "$(awk '/Height:/ { print $2 }' "$E2E_TMP/xwininfo.txt")" 880 "window height"
sleep 1
e2e_alive "$app" || e2e_fail "the editor closed by itself"
e2e_pass
