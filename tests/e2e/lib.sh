# Shared steps of the end-to-end tests. Each test script is run as
#   bash tests/e2e/test_NAME.sh BUILD_DIR
# and starts with
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
#
# It then starts what it needs and stops it through the exit trap set here:
#   e2e_start_jack                 own JACK server (dummy driver, 48 kHz, 256 frames
#                                  or E2E_JACK_PERIOD, realtime when allowed),
#                                  exported as JACK_DEFAULT_SERVER; started again
#                                  after e2e_stop_jack, under the same name
#   e2e_stop_jack                  SIGTERM to the server, wait; jdxi-sim ends with it
#   e2e_start_sim [jdxi-sim args]  the simulated unit, client "JD-Xi"; it logs what it
#                                  receives to $E2E_SIM_LOG and dumps its program areas
#                                  to $E2E_SIM_DUMP (e2e_sim_dump, and when it stops)
#   e2e_track_pid PID              stop this process too (first) when the test ends
#   e2e_stop_sim                   SIGTERM, wait; fails unless it ends cleanly
#   e2e_run OUT SECONDS CMD...     runs CMD with a time limit, stdout+stderr to OUT;
#                                  sets E2E_STATUS
#   e2e_fail / e2e_assert_* / e2e_pass
#
# Waiting: a test waits for what it needs to see, never for a fixed time.
#   e2e_wait_for SECONDS CMD...    until CMD succeeds
#   e2e_count FILE REGEX           lines of FILE matching the extended REGEX (0: no file)
#   e2e_wait_count FILE REGEX N SECONDS
#                                  until FILE has N such lines
#   e2e_wait_quiet FILE QUIET [SECONDS]
#                                  until FILE has not changed for QUIET seconds
# The limits are generous: they only matter when the test fails.
#
# Losses on the server: the JACK server may miss a cycle on a loaded machine (an
# xrun, which it logs), and MIDI of that cycle can be lost between any two
# clients, ours or not. A step that goes through the server is made again, or
# a loss tolerated, only when an xrun was logged while the event was on its way:
#   e2e_xruns                      xrun lines the server has logged so far
#   e2e_xruns_between FROM TO      those logged between two times of the unit's log
#                                  (monotonic ms; the server's log carries the same)
#   e2e_wait_event SECONDS CMD...  e2e_wait_for for an event that goes through the
#                                  server; adds the xruns of its first second on its
#                                  way (or until it came) to E2E_FLIGHT_XRUNS
#   e2e_try WHAT CMD...            runs CMD, an attempt that waits with e2e_wait_event;
#                                  a failed one is excused and made again when xruns
#                                  were logged while its events were on their way
#                                  (5 attempts at most); one without fails
#   e2e_excuse WHAT XRUNS          counts a loss tolerated because of XRUNS xruns
# e2e_pass then prints "excused retries: N (xruns during them: M)".
#
# Everything the test started is stopped on exit, also on failure: tracked
# processes, then jdxi-sim, then jackd. On failure the logs are printed.
# E2E_KEEP=1 keeps the temporary folder.

set -uo pipefail

E2E_BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd) || exit 1
E2E_NAME=$(basename "$0" .sh)
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/synthdesk-$E2E_NAME.XXXXXX")
E2E_SIM_LOG="$E2E_TMP/sim-received.log"
E2E_SIM_DUMP="$E2E_TMP/sim-memory.syx"
E2E_JACK_PID=""
E2E_SIM_PID=""
E2E_TRACKED=()
E2E_STATUS=0
E2E_FAILED=0
E2E_TRIED=0
E2E_EXCUSED=0
E2E_EXCUSED_XRUNS=0

# Never let a client start a server of its own (it would not be ours).
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1

e2e_log() { echo "[$E2E_NAME] $*" >&2; }

e2e_fail() {
    e2e_log "FAIL: $*"
    E2E_FAILED=1
    exit 1
}

e2e_pass() {
    [ "$E2E_TRIED" -eq 1 ] && e2e_log "excused retries: $E2E_EXCUSED (xruns during them: $E2E_EXCUSED_XRUNS)"
    e2e_log "PASS"
    exit 0
}

# Seconds since the epoch with milliseconds.
e2e_now() { date +%s.%N; }
e2e_elapsed() { awk -v a="$1" -v b="$(e2e_now)" 'BEGIN { printf "%.2f", b - a }'; }

# e2e_wait_for SECONDS CMD...: runs CMD every 50 ms until it succeeds; fails after SECONDS.
e2e_wait_for() {
    local limit=$1
    shift
    local start
    start=$(e2e_now)
    until "$@" >/dev/null 2>&1; do
        if awk -v a="$start" -v b="$(e2e_now)" -v l="$limit" 'BEGIN { exit !(b - a > l) }'; then
            return 1
        fi
        sleep 0.05
    done
}

e2e_count() {
    local n
    n=$(grep -cE -- "$2" "$1" 2>/dev/null)
    echo "${n:-0}"
}
e2e_count_at_least() { [ "$(e2e_count "$1" "$2")" -ge "$3" ]; }
e2e_wait_count() { e2e_wait_for "$4" e2e_count_at_least "$1" "$2" "$3"; }

e2e_wait_quiet() {
    local file=$1 quiet=$2 limit=${3:-30} start since seen now
    start=$(e2e_now)
    since=$start
    seen=$(stat -c '%s %y' "$file" 2>/dev/null)
    while :; do
        sleep 0.05
        now=$(stat -c '%s %y' "$file" 2>/dev/null)
        if [ "$now" != "$seen" ]; then
            seen=$now
            since=$(e2e_now)
        elif awk -v a="$since" -v b="$(e2e_now)" -v q="$quiet" 'BEGIN { exit !(b - a >= q) }'; then
            return 0
        fi
        if awk -v a="$start" -v b="$(e2e_now)" -v l="$limit" 'BEGIN { exit !(b - a > l) }'; then
            return 1
        fi
    done
}

# What the server logs for a missed cycle: "JackEngine::XRun: client = ... was
# not finished", "JackTimedDriver::Process XRun = ... usec" and the graph's
# "Process error" that comes with them. The thru and port probes count the same
# lines (tests/midi/e2e/server_log.hpp).
E2E_XRUN_REGEX='XRun|Process error'
E2E_FLIGHT_XRUNS=0
e2e_xruns() { e2e_count "$E2E_TMP/jackd.log" "$E2E_XRUN_REGEX"; }
e2e_xruns_between() {
    grep -E -- "$E2E_XRUN_REGEX" "$E2E_TMP/jackd.log" 2>/dev/null |
        awk -v a="$1" -v b="$2" '$1 >= a && $1 <= b { n++ } END { print n + 0 }'
}

e2e_wait_event() {
    local limit=$1 before
    shift
    before=$(e2e_xruns)
    e2e_wait_for 1 "$@" && return 0
    E2E_FLIGHT_XRUNS=$((E2E_FLIGHT_XRUNS + $(e2e_xruns) - before))
    e2e_wait_for "$limit" "$@"
}

e2e_excuse() {
    E2E_TRIED=1
    E2E_EXCUSED=$((E2E_EXCUSED + 1))
    E2E_EXCUSED_XRUNS=$((E2E_EXCUSED_XRUNS + $2))
    e2e_log "$1: excused by $2 xrun lines logged while it was on its way"
}

e2e_try() {
    local what=$1 attempt
    shift
    E2E_TRIED=1
    for attempt in 1 2 3 4 5; do
        E2E_FLIGHT_XRUNS=0
        "$@" && return 0
        if [ "$E2E_FLIGHT_XRUNS" -eq 0 ]; then
            e2e_log "$what: attempt $attempt failed with no xrun logged while its events were on their way"
            return 1
        fi
        e2e_excuse "$what: attempt $attempt failed" "$E2E_FLIGHT_XRUNS"
    done
    e2e_log "$what: 5 attempts failed, each during xruns"
    return 1
}

e2e_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
e2e_gone() { ! kill -0 "$1" 2>/dev/null; }

# Ends one process we started: SIGTERM, up to SECONDS for it to go, then SIGKILL.
# Leaves its exit status in E2E_STATUS (137 when it had to be killed).
e2e_end_process() {
    local pid=$1 limit=${2:-5}
    E2E_STATUS=0
    e2e_alive "$pid" || { wait "$pid" 2>/dev/null; E2E_STATUS=$?; return 0; }
    kill -TERM "$pid" 2>/dev/null
    if ! e2e_wait_for "$limit" e2e_gone "$pid"; then
        e2e_log "process $pid did not end within ${limit} s; killing it"
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    E2E_STATUS=$?
}

e2e_lsp() { timeout 5 jack_lsp "$@" 2>/dev/null; }

e2e_jack_up() { e2e_alive "$E2E_JACK_PID" && e2e_lsp >/dev/null; }

# The server's output, each line stamped with the monotonic clock in ms (as
# the unit's log is).
e2e_stamp_lines() {
    perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -ne \
        '$| = 1; printf "%.3f %s", clock_gettime(CLOCK_MONOTONIC) * 1000, $_'
}

e2e_start_jack() {
    local name=${E2E_JACK_NAME:="synthdesk-e2e-$$-$RANDOM"}
    # Realtime when this user may have it: a server that is not misses cycles
    # all the time on a loaded machine, and a missed cycle excuses a lost note.
    # E2E_JACK_REALTIME=0 keeps it off.
    local mode=--no-realtime
    if [ "${E2E_JACK_REALTIME:-1}" = 1 ] && chrt -f 10 true 2>/dev/null; then mode=--realtime; fi
    local start
    start=$(e2e_now)
    jackd "$mode" -n "$name" -d dummy -r 48000 -p "${E2E_JACK_PERIOD:-256}" > >(e2e_stamp_lines >>"$E2E_TMP/jackd.log") 2>&1 &
    E2E_JACK_PID=$!
    export JACK_DEFAULT_SERVER=$name
    if ! e2e_wait_for 10 e2e_jack_up; then
        e2e_fail "jackd did not come up within 10 s"
    fi
    e2e_log "jackd \"$name\" ($mode) up after $(e2e_elapsed "$start") s"
}

e2e_stop_jack() {
    e2e_end_process "$E2E_JACK_PID" 10
    E2E_JACK_PID=""
    if [ -n "$E2E_SIM_PID" ]; then
        e2e_wait_for 10 e2e_gone "$E2E_SIM_PID" || e2e_fail "jdxi-sim outlived its JACK server"
        wait "$E2E_SIM_PID" 2>/dev/null
        E2E_SIM_PID=""
    fi
}

e2e_sim_ports_shown() {
    local ports
    ports=$(e2e_lsp) || return 1
    for p in midi_in midi_out audio_out_1 audio_out_2; do
        grep -qx "JD-Xi:$p" <<<"$ports" || return 1
    done
}

e2e_sim_up() { e2e_alive "$E2E_SIM_PID" && e2e_sim_ports_shown; }

e2e_start_sim() {
    [ -n "$E2E_JACK_PID" ] || e2e_fail "e2e_start_sim needs e2e_start_jack first"
    "$E2E_BUILD/jdxi-sim" --log "$E2E_SIM_LOG" --dump-memory "$E2E_SIM_DUMP" "$@" \
        >"$E2E_TMP/sim.out" 2>"$E2E_TMP/sim.err" &
    E2E_SIM_PID=$!
    if ! e2e_wait_for 10 e2e_sim_up; then
        e2e_fail "jdxi-sim did not show its ports within 10 s"
    fi
}

e2e_stop_sim() {
    [ -n "$E2E_SIM_PID" ] || return 0
    e2e_end_process "$E2E_SIM_PID" 5
    local status=$E2E_STATUS
    E2E_SIM_PID=""
    [ "$status" -eq 0 ] || e2e_fail "jdxi-sim ended with status $status"
}

# Asks the running sim for its program areas; waits until $E2E_SIM_DUMP is written.
# The editor's library (in the test's data folder) holding the simulated
# unit's user programs, as a backup leaves them; its folder in $E2E_LIBRARY.
e2e_backup_library() {
    E2E_LIBRARY="$E2E_TMP/data/Synthdesk/library"
    mkdir -p "$E2E_LIBRARY/Backup 2026-12-17 10-00"
    "$E2E_BUILD/jdxi-sim" --write-programs "$E2E_LIBRARY/Backup 2026-12-17 10-00" >/dev/null ||
        e2e_fail "jdxi-sim wrote no programs"
}

e2e_sim_dump() {
    rm -f "$E2E_SIM_DUMP"
    kill -USR1 "$E2E_SIM_PID" || e2e_fail "jdxi-sim is not running"
    e2e_wait_for 5 test -s "$E2E_SIM_DUMP" || e2e_fail "jdxi-sim wrote no memory dump"
}

e2e_track_pid() { E2E_TRACKED+=("$1"); }

e2e_run() {
    local out=$1 limit=$2
    shift 2
    timeout --kill-after=5 "$limit" "$@" >"$out" 2>&1
    E2E_STATUS=$?
}

e2e_assert_eq() {
    [ "$1" == "$2" ] || e2e_fail "${3:-values differ}: got \"$1\", expected \"$2\""
}

# e2e_assert_contains FILE TEXT: a line of FILE contains TEXT (fixed string).
e2e_assert_contains() {
    grep -qF -- "$2" "$1" || e2e_fail "$(basename "$1") lacks \"$2\""
}

e2e_assert_not_contains() {
    ! grep -qF -- "$2" "$1" || e2e_fail "$(basename "$1") contains \"$2\""
}

e2e_show_logs() {
    local f
    for f in "$E2E_TMP"/*; do
        [ -f "$f" ] || continue
        case "$f" in *.syx | *.png) continue ;; esac
        e2e_log "---- $(basename "$f") (last 40 lines)"
        tail -n 40 "$f" >&2
    done
}

e2e_cleanup() {
    local status=$?
    [ "$E2E_FAILED" -eq 1 ] && status=1
    local pid
    for pid in "${E2E_TRACKED[@]}"; do e2e_end_process "$pid" 5; done
    [ -n "$E2E_SIM_PID" ] && e2e_end_process "$E2E_SIM_PID" 5
    [ -n "$E2E_JACK_PID" ] && e2e_end_process "$E2E_JACK_PID" 5
    [ "$status" -ne 0 ] && e2e_show_logs
    if [ "${E2E_KEEP:-0}" = 1 ]; then
        e2e_log "kept $E2E_TMP"
    else
        rm -rf "$E2E_TMP"
    fi
    exit "$status"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

# ---- the editor window ----
#   e2e_start_xvfb              a virtual display on a free number, exported as DISPLAY
#   e2e_start_editor [NAME]     the real editor with its own settings folder, its
#                               output in $E2E_EDITOR_OUT (window[-NAME].txt); sets
#                               E2E_APP (pid) and E2E_WINDOW (X window id)
#   e2e_close_editor            SIGTERM as the close button; it must end within 5 s
#                               with status 0 and leave no port on the server
#   e2e_status_count REGEX      statuses shown so far that match ("KIND: TEXT";
#                               KIND is plain, success or error)
#   e2e_wait_status SECONDS REGEX [N]
#                               until N (default 1) statuses shown match
#   e2e_last_status             the status shown now, "KIND: TEXT"
#   e2e_wait_read               until the editor's next read of the unit ends; fails
#                               unless the status says it read everything
#   e2e_read_requests           data requests the unit has received
#   e2e_part_channel INDEX      the part's MIDI channel (hex digit 0-F) in the unit's memory
#   e2e_click X Y               a left click at a point of the window
#   e2e_hover X Y               the pointer to a control; waits until its tooltip
#                               shows (then the control takes the wheel)
#   e2e_choose_part_an          a click on the bottom bar's part AN; waits until it
#                               shows as chosen (outlined in the Analog colour)
#   e2e_shot NAME               a screenshot of the window, $E2E_TMP/shots/NAME.png
#   e2e_pixel PNG X Y           the colour there as RRGGBB
#   e2e_near_count PNG GEOMETRY RRGGBB...
#                               pixels of the region close to one of the colours
#   e2e_colour_in PNG X Y W H COLOUR
#                               some pixels of the region have that colour
#   e2e_status_in COLOUR        the status (right part of the top bar) shows that colour now
#   e2e_file_dialog TITLE KEY PATH
#                               in the file dialog whose title matches TITLE: KEY
#                               (ctrl+l opens the location field, ctrl+a selects the
#                               name), PATH typed, Return; each once the one before shows
# The editor prints each status it shows on standard error once it is on screen
# (SYNTHDESK_REPORT_STATUS=1): the tests wait on those lines.

e2e_start_xvfb() {
    # A display number that no lock file claims; other tests may run displays
    # of their own at the same time, and one that took the number first makes
    # this server say so: then the next number.
    local n=$((200 + RANDOM % 300)) tries
    for tries in 1 2 3; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        # -noreset: an X server resets when its last client leaves (xdpyinfo
        # below) and refuses connections meanwhile; the editor would meet that.
        Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
        local pid=$!
        e2e_track_pid "$pid"
        export DISPLAY=":$n"
        E2E_XVFB_PID=$pid
        if e2e_wait_for 10 xdpyinfo && e2e_alive "$pid"; then return 0; fi
        grep -q 'already active' "$E2E_TMP/xvfb.log" || break
        n=$((n + 1))
    done
    e2e_fail "Xvfb did not start"
}

e2e_start_editor() {
    # The file dialogs' text cursor does not blink: a dialog that stays the
    # same from one screenshot to the next is done drawing.
    mkdir -p "$E2E_TMP/config/gtk-3.0"
    printf '[Settings]\ngtk-cursor-blink=false\n' >"$E2E_TMP/config/gtk-3.0/settings.ini"
    E2E_EDITOR_OUT="$E2E_TMP/window${1:+-$1}.txt"
    E2E_READS=0
    XDG_CONFIG_HOME="$E2E_TMP/config" XDG_CACHE_HOME="$E2E_TMP/cache" XDG_DATA_HOME="${E2E_DATA_HOME:-$E2E_TMP/data}" SYNTHDESK_REPORT_STATUS=1 "$E2E_BUILD/synthdesk" >"$E2E_EDITOR_OUT" 2>&1 &
    E2E_APP=$!
    e2e_track_pid "$E2E_APP"
    e2e_wait_for 10 xdotool search --name '^Synthdesk$' ||
        e2e_fail "no window named Synthdesk (the display $DISPLAY $(e2e_alive "$E2E_XVFB_PID" && echo runs || echo "has gone"))"
    E2E_WINDOW=$(xdotool search --name '^Synthdesk$' | head -n 1)
    # The first frame is on screen once its status is reported.
    e2e_wait_status 10 '' || e2e_fail "the editor reported no status"
}

e2e_editor_ports() { e2e_lsp | grep '^Synthdesk'; }

e2e_close_editor() {
    local start
    start=$(e2e_now)
    kill -TERM "$E2E_APP" 2>/dev/null
    e2e_wait_for 5 e2e_gone "$E2E_APP" || e2e_fail "the editor did not close within 5 s"
    wait "$E2E_APP"
    local status=$?
    e2e_assert_eq "$status" 0 "the editor's exit status after closing"
    e2e_log "the editor closed in $(e2e_elapsed "$start") s"
    if e2e_jack_up; then
        local left
        left=$(e2e_editor_ports)
        [ -z "$left" ] || e2e_fail "the closed editor left ports on the server: $(echo $left)"
    fi
}

e2e_status_count() { sed -n 's/^status: //p' "$E2E_EDITOR_OUT" 2>/dev/null | grep -cE -- "$1"; }
e2e_status_at_least() { [ "$(e2e_status_count "$1")" -ge "$2" ]; }
e2e_wait_status() { e2e_wait_for "$1" e2e_status_at_least "$2" "${3:-1}"; }
e2e_last_status() { sed -n 's/^status: //p' "$E2E_EDITOR_OUT" 2>/dev/null | tail -n 1; }

# The statuses that end a read: all of it, or what did not come.
E2E_READ_END='^[a-z]+: Read( everything in|, but )'
e2e_wait_read() {
    E2E_READS=$((E2E_READS + 1))
    e2e_wait_status 60 "$E2E_READ_END" "$E2E_READS" ||
        e2e_fail "the editor's read did not end (requests: $(e2e_read_requests); status: $(e2e_last_status))"
    local ended
    ended=$(sed -n 's/^status: //p' "$E2E_EDITOR_OUT" | grep -E "$E2E_READ_END" | sed -n "${E2E_READS}p")
    [[ "$ended" == "success: Read everything in "* ]] || e2e_fail "the read ended with \"$ended\""
}

e2e_read_requests() { e2e_count "$E2E_SIM_LOG" ' F0 41 10 00 00 00 0E 11 '; }

e2e_part_channel() {
    local area
    area=$(printf '%02X' $((0x20 + $1)))
    e2e_sim_dump
    python3 "$(dirname "${BASH_SOURCE[0]}")/syx_tool.py" messages "$E2E_SIM_DUMP" |
        awk -v a="$area" '$9 == "18" && $10 == "00" && $11 == a && $12 == "00" { print toupper(substr($13, 2, 1)) }'
}

e2e_click() { xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" click 1; }

# A tooltip's box (#1C1813) fills the region right of and below the pointer.
e2e_tooltip_at() {
    e2e_shot tooltip &&
        [ "$(convert "$E2E_TMP/shots/tooltip.png" -crop "130x40+$(($1 + 32))+$(($2 + 6))" +repage -depth 8 txt:- |
            grep -c '#1C1813')" -gt 2000 ]
}
e2e_hover() {
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2"
    e2e_wait_for 5 e2e_tooltip_at "$1" "$2" || e2e_fail "no tooltip under the pointer at $1 $2"
}

e2e_part_an_chosen() {
    e2e_shot part && [ "$(e2e_near_count "$E2E_TMP/shots/part.png" 40x26+102+766 E9C24A)" -gt 10 ]
}
e2e_choose_part_an() {
    e2e_click 122 778
    e2e_wait_for 5 e2e_part_an_chosen || e2e_fail "the click on part AN did not choose it"
}

e2e_shot() {
    mkdir -p "$E2E_TMP/shots"
    import -window "$E2E_WINDOW" "$E2E_TMP/shots/$1.png"
}

e2e_pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1 | tr -d '#'; }

# Pixels within a distance of 40 (in RGB) of one of the colours.
e2e_near_count() {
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

# Small text is anti-aliased: a few pixels within a small distance count.
e2e_colour_in() {
    local hits
    hits=$(convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 7% -fill '#FFFFFF' -opaque "$6" \
        -fill '#000000' +opaque '#FFFFFF' -format '%[fx:mean*w*h]' info:)
    awk -v n="$hits" 'BEGIN { exit !(n >= 3) }'
}

# e2e_dialog_still ID: two screenshots in a row are the same (dialog.png the last).
e2e_dialog_still() {
    import -window "$1" "$E2E_TMP/dialog-prev.png" && import -window "$1" "$E2E_TMP/dialog.png" &&
        [ "$(compare -metric AE "$E2E_TMP/dialog-prev.png" "$E2E_TMP/dialog.png" null: 2>&1)" = 0 ]
}
# e2e_dialog_changed ID: still, and more than a few pixels differ from dialog-before.png.
e2e_dialog_changed() {
    e2e_dialog_still "$1" &&
        [ "$(compare -metric AE "$E2E_TMP/dialog-before.png" "$E2E_TMP/dialog.png" null: 2>&1)" -gt 200 ]
}

e2e_file_dialog() {
    local title=$1 key=$2 path=$3 dialog
    e2e_wait_for 10 xdotool search --onlyvisible --name "$title" || e2e_fail "no dialog titled $title"
    dialog=$(xdotool search --onlyvisible --name "$title" | head -n 1)
    # Keys go to the focused dialog, in order.
    xdotool windowfocus --sync "$dialog" || e2e_fail "the dialog did not take the focus"
    e2e_wait_for 10 e2e_dialog_still "$dialog" || e2e_fail "the dialog did not settle"
    cp "$E2E_TMP/dialog.png" "$E2E_TMP/dialog-before.png"
    xdotool key "$key"
    e2e_wait_for 10 e2e_dialog_changed "$dialog" || e2e_fail "$key did not show in the dialog"
    cp "$E2E_TMP/dialog.png" "$E2E_TMP/dialog-before.png"
    xdotool type --delay 5 "$path"
    e2e_wait_for 10 e2e_dialog_changed "$dialog" || e2e_fail "the path typed does not show in the dialog"
    xdotool key Return
}

e2e_status_in() {
    local shot="$E2E_TMP/status.png"
    import -window "$E2E_WINDOW" "$shot" && e2e_colour_in "$shot" 900 30 460 50 "$1"
}
