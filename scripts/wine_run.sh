#!/usr/bin/env bash
# Runs a Windows program under wine for CTest (the cross build's emulator) and
# for the console-mode checks. Wine can fail to start a program at all: a
# connection to its server reset, a process torn down before its main ran.
# Such a start failed having printed nothing of the program's own (standard
# output empty, standard error empty or only wine's own lines); it is tried
# again (twice at most), said on standard error and written to the file named
# by SYNTHDESK_WINE_START_FAILURES, so the run can count them. A program that
# printed anything has run, and its status stands: a test that ran and failed
# is never tried again. One more case is wine's own: wine killed by a
# segmentation fault (status 139) after a test program printed that all its
# tests passed, so on the program's way out; it is run again too, said, and
# written to the file named by SYNTHDESK_WINE_EXIT_CRASHES.
#   scripts/wine_run.sh PROGRAM.exe [ARGS...]
set -uo pipefail
wine=${SYNTHDESK_WINE:-wine}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" = 139 ] && [ "$attempt" -lt 3 ] && grep -q '^\[  PASSED  \]' "$out" &&
        ! grep -q '^\[  FAILED  \]' "$out"; then
        echo "wine_run: wine fell on the way out of $(basename "$1") after all its tests passed (status 139; attempt $attempt of 3)" >&2
        if [ -n "${SYNTHDESK_WINE_EXIT_CRASHES:-}" ]; then
            echo "$(basename "$1") ${*:2}" >>"$SYNTHDESK_WINE_EXIT_CRASHES"
        fi
        attempt=$((attempt + 1))
        continue
    fi
    if [ "$status" = 0 ] || [ -s "$out" ] || [ "$attempt" -ge 3 ] ||
        grep -qvE '^(wine|[0-9a-f]{4}:(err|fixme|warn|trace):)' "$err"; then
        break
    fi
    {
        echo "wine_run: wine did not start $(basename "$1") (status $status, nothing of its own printed; attempt $attempt of 3)"
        sed 's/^/    /' "$err"
    } >&2
    if [ -n "${SYNTHDESK_WINE_START_FAILURES:-}" ]; then
        echo "$(basename "$1") ${*:2}" >>"$SYNTHDESK_WINE_START_FAILURES"
    fi
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"
