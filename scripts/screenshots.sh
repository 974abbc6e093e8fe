#!/usr/bin/env bash
# Opens the editor against the simulated unit (JACK dummy server) on a virtual
# display and writes a PNG of the window for each page, chosen with JDXI_TAB,
# once the unit has been read.
# Usage: scripts/screenshots.sh BUILD_DIR [OUT_DIR]   (OUT_DIR: BUILD_DIR/screenshots)
# Environment:
#   SCREENSHOT_SIZE=WxH      the window's size (default: the size it opens at);
#                            the files are then named PAGE-WxH.png
#   SCREENSHOT_TABS="A B"    the pages to take (default: all eight)
#   SCREENSHOT_NO_UNIT=1     no simulated unit: the editor shows that it found none
#   SCREENSHOT_WAIT=SECONDS  how long the editor runs before the picture (2.5)
#   SCREENSHOT_SIM="ARGS"    the simulated unit's fault switches (e.g. "--short an")
#   SCREENSHOT_CLICKS="X,Y …" points of the window clicked in turn once it has read
#                            the unit (half a second apart); the files are then
#                            named PAGE-SCREENSHOT_NAME.png. Besides points:
#                            X,Y,2 double-clicks; key:KEYS presses keys
#                            (xdotool's names: key:Return, key:ctrl+z);
#                            wait:SECONDS waits; unit:off switches the
#                            simulated unit off, unit:on:ARGS on again with
#                            its switches (words joined by commas:
#                            unit:on:--program,B06); hover:X,Y rests the
#                            pointer there for the picture (its tooltip)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sim_session.sh" "${1:-build}"
out=${2:-$SESSION_BUILD/screenshots}
size=${SCREENSHOT_SIZE:-}
if [ -n "$size" ] && ! [[ $size =~ ^[0-9]+x[0-9]+$ ]]; then
    session_log "SCREENSHOT_SIZE is WIDTHxHEIGHT, not '$size'"
    exit 2
fi
mkdir -p "$out"
session_jack
# shellcheck disable=SC2086  # the switches are words on purpose
[ "${SCREENSHOT_NO_UNIT:-0}" = 1 ] || session_sim ${SCREENSHOT_SIM:-}
sim_pid=${SESSION_PIDS[-1]}
# A screen larger than the window, which the window system would clip otherwise.
if [ -n "$size" ]; then
    session_xvfb "$(( ${size%x*} + 80 ))x$(( ${size#*x} + 80 ))"
else
    session_xvfb
fi

# A library with the simulated unit's user programs in it, as a backup leaves them.
data="$SESSION_TMP/data"
if [ ! -d "$data/Synthdesk/library" ]; then
    mkdir -p "$data/Synthdesk/library/Backup 2026-12-17 10-00"
    "$SESSION_BUILD/jdxi-sim" --write-programs "$data/Synthdesk/library/Backup 2026-12-17 10-00" >/dev/null
fi

for tab in ${SCREENSHOT_TABS:-Program D1 D2 Analog Drums Effects System Library}; do
    file="$out/$(echo "$tab" | tr 'A-Z' 'a-z')${size:+-$size}${SCREENSHOT_NAME:+-$SCREENSHOT_NAME}.png"
    config=$(mktemp -d "$SESSION_TMP/config.XXXX")
    XDG_CONFIG_HOME=$config XDG_CACHE_HOME="$SESSION_TMP/cache" XDG_DATA_HOME="$data" JDXI_TAB=$tab "$SESSION_BUILD/synthdesk" >"$SESSION_TMP/app.log" 2>&1 &
    app=$!
    session_wait 10 xwininfo -name Synthdesk || { session_log "no window"; cat "$SESSION_TMP/app.log" >&2; exit 1; }
    window=$(xwininfo -name Synthdesk | awk '/Window id:/ { print $4 }')
    # No window manager runs on the virtual display: the window takes the size
    # as asked, below the editor's own minimum too.
    [ -z "$size" ] || xdotool windowsize "$window" "${size%x*}" "${size#*x}"
    # The pointer starts in the middle of the screen, over the window (top
    # left), where it would hover a control and show its tooltip. The server
    # takes a move only once a window is up.
    xdotool mousemove 1590 990
    # Reading the whole unit takes well under two seconds on the dummy server.
    sleep "${SCREENSHOT_WAIT:-2.5}"
    for point in ${SCREENSHOT_CLICKS:-}; do
        case $point in
            key:*) xdotool key --window "$window" "${point#key:}" ;;
            # The pointer rests there (a tooltip shows) until the picture is taken.
            hover:*) p=${point#hover:}; xdotool mousemove --window "$window" "${p%,*}" "${p#*,}"; hovering=1 ;;
            wait:*) sleep "${point#wait:}" ;;
            unit:off) kill -TERM "$sim_pid"; wait "$sim_pid" 2>/dev/null || true ;;
            # shellcheck disable=SC2046  # the switches are words on purpose
            unit:on:*) session_sim $(echo "${point#unit:on:}" | tr ',' ' '); sim_pid=${SESSION_PIDS[-1]} ;;
            *,*,2) xdotool mousemove --window "$window" "${point%%,*}" "$(echo "$point" | cut -d, -f2)" click --repeat 2 --delay 80 1 ;;
            *) xdotool mousemove --window "$window" "${point%,*}" "${point#*,}" click 1 ;;
        esac
        sleep 0.5
    done
    [ -z "${SCREENSHOT_CLICKS:-}" ] || [ -n "${hovering:-}" ] || { xdotool mousemove 1590 990; sleep 0.5; }
    kill -0 "$app" 2>/dev/null || { session_log "synthdesk closed on $tab"; cat "$SESSION_TMP/app.log" >&2; exit 1; }
    import -window "$window" "$file"
    kill -TERM "$app"
    wait "$app" 2>/dev/null || true
    echo "wrote $file"
done
