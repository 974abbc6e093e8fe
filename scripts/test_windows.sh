#!/usr/bin/env bash
# The Windows build, made on this machine and tried under wine:
#   1. the libraries it needs, built from Debian's source packages (windows_deps.sh);
#   2. build-win/: the editor and the unit and headless window tests, cross-built;
#   3. every unit test under wine (ctest runs them through the toolchain's emulator);
#   4. the console modes as a user runs them: --help, --version, --listdev, and
#      --selftest with no unit (a clear failure, status 1).
# Usage: scripts/test_windows.sh [BUILD_DIR]   (build-win unless given)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win}")
deps=${SYNTHDESK_WINDOWS_DEPS:-$HOME/.cache/synthdesk/windows-deps}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export WINEDEBUG=-all
# A wine prefix of the build's own: nothing of the user's wine is touched, and
# a fresh machine prepares it once.
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
start=$(date +%s)

bash "$root/scripts/windows_deps.sh" "$deps"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DSYNTHDESK_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNTHDESK_GUI=ON -DSYNTHDESK_BENCH=OFF
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs")

# The console modes, as run from a terminal.
exe="$build/synthdesk.exe"
failures=0
expect() {  # expect STATUS TEXT -- ARGS...: the status, and TEXT somewhere in the output
    local status=$1 text=$2 got=0
    shift 3
    timeout 120 wine "$exe" "$@" >"$build/console-mode.txt" 2>&1 || got=$?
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
echo "windows: $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
