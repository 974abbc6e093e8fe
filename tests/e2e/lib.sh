# Shared steps of the end-to-end tests. Each test script is run as
#   bash tests/e2e/test_NAME.sh BUILD_DIR
# and starts with
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
#
# It then starts what it needs and stops it through the exit trap set here:
#   e2e_start_jack                 own JACK server (dummy driver, 48 kHz, 256 frames),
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
#   e2e_fail / e2e_assert_* / e2e_wait_for / e2e_pass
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

e2e_start_jack() {
    local name=${E2E_JACK_NAME:="synthdesk-e2e-$$-$RANDOM"}
    local start
    start=$(e2e_now)
    jackd --no-realtime -n "$name" -d dummy -r 48000 -p 256 >>"$E2E_TMP/jackd.log" 2>&1 &
    E2E_JACK_PID=$!
    export JACK_DEFAULT_SERVER=$name
    if ! e2e_wait_for 10 e2e_jack_up; then
        e2e_fail "jackd did not come up within 10 s"
    fi
    e2e_log "jackd \"$name\" up after $(e2e_elapsed "$start") s"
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
#   e2e_start_editor [NAME]     the real editor with its own settings folder; sets
#                               E2E_APP (pid) and E2E_WINDOW (X window id)
#   e2e_wait_read               until the editor asked the unit for all 66 areas
#   e2e_part_channel INDEX      the part's MIDI channel (hex digit 0-F) in the unit's memory
#   e2e_colour_in PNG X Y W H COLOUR
#                               some pixels of the region have that colour
#   e2e_status_in COLOUR        the status (right part of the top bar) shows that colour now

e2e_start_xvfb() {
    # A display number that no lock file claims (other tests may run displays
    # of their own at the same time); the next one when that server fails.
    local n=$((200 + RANDOM % 300)) tries
    for tries in 1 2 3; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
        local pid=$!
        e2e_track_pid "$pid"
        export DISPLAY=":$n"
        if e2e_wait_for 10 xdpyinfo && e2e_alive "$pid"; then return 0; fi
        n=$((n + 1))
    done
    e2e_fail "Xvfb did not start"
}

e2e_start_editor() {
    XDG_CONFIG_HOME="$E2E_TMP/config" "$E2E_BUILD/synthdesk" >"$E2E_TMP/window${1:+-$1}.txt" 2>&1 &
    E2E_APP=$!
    e2e_track_pid "$E2E_APP"
    e2e_wait_for 10 xdotool search --name '^Synthdesk$' || e2e_fail "no window named Synthdesk"
    E2E_WINDOW=$(xdotool search --name '^Synthdesk$' | head -n 1)
}

e2e_read_requests() { grep -c ' F0 41 10 00 00 00 0E 11 ' "$E2E_SIM_LOG" 2>/dev/null; }
e2e_read_asked() { [ "$(e2e_read_requests)" -ge 66 ]; }
e2e_wait_read() {
    e2e_wait_for 30 e2e_read_asked || e2e_fail "the editor did not read the unit (requests: $(e2e_read_requests))"
}

e2e_part_channel() {
    local area
    area=$(printf '%02X' $((0x20 + $1)))
    e2e_sim_dump
    python3 "$(dirname "${BASH_SOURCE[0]}")/syx_tool.py" messages "$E2E_SIM_DUMP" |
        awk -v a="$area" '$9 == "18" && $10 == "00" && $11 == a && $12 == "00" { print toupper(substr($13, 2, 1)) }'
}

# Small text is anti-aliased: a few pixels within a small distance count.
e2e_colour_in() {
    local hits
    hits=$(convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 7% -fill '#FFFFFF' -opaque "$6" \
        -fill '#000000' +opaque '#FFFFFF' -format '%[fx:mean*w*h]' info:)
    awk -v n="$hits" 'BEGIN { exit !(n >= 3) }'
}

e2e_status_in() {
    local shot="$E2E_TMP/status.png"
    import -window "$E2E_WINDOW" "$shot" && e2e_colour_in "$shot" 900 30 460 50 "$1"
}
