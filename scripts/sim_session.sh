# Shared by the screenshot and demo scripts: a JACK server (own dummy one, or the
# one already running), the simulated unit, and optionally a virtual X display.
# Everything started here is stopped by session_stop (also set as the exit trap).
#   source scripts/sim_session.sh BUILD_DIR
#   session_jack [reuse]   own dummy server, or with "reuse" the running one when there is one
#   session_sim [args]     jdxi-sim as client "JD-Xi"
#   session_xvfb           a virtual display, exported as DISPLAY

SESSION_BUILD=$(cd "${1:?usage: source sim_session.sh BUILD_DIR}" && pwd)
SESSION_PIDS=()
SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/synthdesk-session.XXXXXX")
export JACK_NO_AUDIO_RESERVATION=1

session_log() { echo "[$(basename "$0")] $*" >&2; }

session_wait() {  # session_wait SECONDS CMD...   (seconds of the clock: a try may itself take long)
    local end=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -gt "$end" ] && return 1
        sleep 0.05
    done
}

session_stop() {
    local pid
    for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SESSION_PIDS[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    SESSION_PIDS=()
    rm -rf "$SESSION_TMP"
}
trap session_stop EXIT
trap 'exit 130' INT TERM

session_jack() {
    if [ "${1:-}" = reuse ] && JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1; then
        session_log "using the JACK server that is running"
        export JACK_NO_START_SERVER=1
        return 0
    fi
    export JACK_NO_START_SERVER=1
    local name="synthdesk-$$-$RANDOM"
    jackd --no-realtime -n "$name" -d dummy -r 48000 -p 256 >"$SESSION_TMP/jackd.log" 2>&1 &
    SESSION_PIDS+=($!)
    export JACK_DEFAULT_SERVER=$name
    session_wait 10 timeout 5 jack_lsp || { session_log "jackd did not start"; cat "$SESSION_TMP/jackd.log" >&2; return 1; }
}

session_sim() {
    "$SESSION_BUILD/jdxi-sim" "$@" >"$SESSION_TMP/sim.log" 2>&1 &
    SESSION_PIDS+=($!)
    session_wait 10 sh -c 'timeout 5 jack_lsp | grep -qx "JD-Xi:midi_in"' ||
        { session_log "jdxi-sim did not start"; cat "$SESSION_TMP/sim.log" >&2; return 1; }
}

session_xvfb() {  # session_xvfb [WIDTHxHEIGHT]   (the screen; 1600x1000 unless given)
    local display=":$((300 + RANDOM % 300))"
    # -noreset: the server would reset (refusing connections) when xdpyinfo leaves.
    Xvfb "$display" -screen 0 "${1:-1600x1000}x24" -nolisten tcp -noreset >"$SESSION_TMP/xvfb.log" 2>&1 &
    SESSION_PIDS+=($!)
    export DISPLAY=$display
    session_wait 10 xdpyinfo || { session_log "Xvfb did not start"; return 1; }
}
