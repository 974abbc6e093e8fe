#!/usr/bin/env bash
# The Windows build, made on this machine and tried under wine:
#   1. the libraries it needs, built from Debian's source packages (windows_deps.sh);
#   2. build-win/: the editor and the unit and headless window tests, cross-built;
#   3. every unit test under wine (ctest runs them through the toolchain's emulator);
#   4. the console modes as a user runs them: --help, --version, --listdev, and
#      --selftest with no unit (a clear failure, status 1).
# Usage: scripts/test_windows.sh [--prepare] [BUILD_DIR]   (build-win unless given)
# --prepare: steps 1 and 2 and the wine prefix only (CI runs it beside make
# test; the later run without it finds them done).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prepare=0
if [ "${1:-}" = --prepare ]; then
    prepare=1
    shift
fi
build=$(realpath -m "${1:-$root/build-win}")
deps=${SYNTHDESK_WINDOWS_DEPS:-$HOME/.cache/synthdesk/windows-deps}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export WINEDEBUG=-all
# A wine prefix of the build's own: nothing of the user's wine is touched, and
# a fresh machine prepares it once.
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
start=$(date +%s)

stage="bash $root/scripts/stage.sh"

$stage windows-deps bash "$root/scripts/windows_deps.sh" "$deps"

# One wine server for the whole run, kept up between programs. Left to itself
# the server ends a few seconds after its last program, and a program started
# as it goes down can be cut off before its main runs or on its way out; the
# tests start and end hundreds of programs, in parallel, with such gaps
# between them. The prefix is brought up to date first, once, while nothing
# else runs in it.
mkdir -p "$build"
export SYNTHDESK_WINE_START_FAILURES="$build/wine-start-failures.txt"
: >"$SYNTHDESK_WINE_START_FAILURES"
export SYNTHDESK_WINE_EXIT_CRASHES="$build/wine-exit-crashes.txt"
: >"$SYNTHDESK_WINE_EXIT_CRASHES"
if [ -e "$WINEPREFIX/system.reg" ]; then
    wine wineboot --update >/dev/null 2>&1 || true
else
    wine wineboot --init >/dev/null 2>&1 || true
fi
wineserver --wait 2>/dev/null || true

build_windows() {
    $stage build-windows bash -c "cmake -S '$root' -B '$build' -DCMAKE_TOOLCHAIN_FILE='$root/cmake/mingw-w64-x86_64.cmake' \
        -DSYNTHDESK_WINDOWS_DEPS='$deps' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNTHDESK_GUI=ON -DSYNTHDESK_BENCH=OFF && \
        cmake --build '$build' -j '$jobs'"
}
if [ "$prepare" = 1 ]; then
    build_windows
    exit
fi
wineserver --persistent
trap 'wineserver --kill 2>/dev/null || true' EXIT
build_windows
tests_status=0
$stage test-windows bash -c "cd '$build' && ctest --output-on-failure -j '$jobs'" || tests_status=$?

# The console modes, as run from a terminal.
exe="$build/synthdesk.exe"
failures=0
console_start=$(date +%s)
expect() {  # expect STATUS TEXT -- ARGS...: the status, and TEXT somewhere in the output
    local status=$1 text=$2 got=0
    shift 3
    timeout 120 "$root/scripts/wine_run.sh" "$exe" "$@" >"$build/console-mode.txt" 2>&1 || got=$?
    if [ "$got" != "$status" ] || ! tr -d '\r' <"$build/console-mode.txt" | grep -qF -- "$text"; then
        echo "FAIL: synthdesk.exe $*: status $got (wanted $status), output:" >&2
        sed 's/^/    /' "$build/console-mode.txt" >&2
        failures=$((failures + 1))
    else
        echo "ok: synthdesk.exe $* (status $got): $(tr -d '\r' <"$build/console-mode.txt" | tail -n 1)"
    fi
}
expect 0 "--selftest" -- --help
expect 0 "synthdesk" -- --version
expect 0 "JD-Xi input present: false" -- --listdev
expect 1 "no JD-Xi" -- --selftest
took=$(($(date +%s) - console_start))
echo "stage windows-console: $took s$([ "$failures" = 0 ] || echo ", failed")"
[ -n "${SYNTHDESK_STAGE_LOG:-}" ] &&
    printf 'windows-console\t%s\t%s\n' "$took" "$([ "$failures" = 0 ] && echo ok || echo failed)" >>"$SYNTHDESK_STAGE_LOG"
starts=$(wc -l <"$SYNTHDESK_WINE_START_FAILURES")
if [ "$starts" -gt 0 ]; then
    echo "wine failed to start $starts tests (each started again): $(cut -d' ' -f1- "$SYNTHDESK_WINE_START_FAILURES" | paste -sd',' | sed 's/,/, /g')"
else
    echo "wine failed to start 0 tests"
fi
crashes=$(wc -l <"$SYNTHDESK_WINE_EXIT_CRASHES")
if [ "$crashes" -gt 0 ]; then
    echo "wine fell on the way out of $crashes test programs that had passed (each run again): $(paste -sd',' "$SYNTHDESK_WINE_EXIT_CRASHES" | sed 's/,/, /g')"
fi
echo "windows: $(($(date +%s) - start)) s"
[ "$failures" = 0 ] && [ "$tests_status" = 0 ]
