#!/usr/bin/env bash
# How fast the unit is read, against the simulated unit on a JACK dummy server
# (256 frames at 48 kHz: a period is 5.33 ms):
#   read per area:  a whole read (--dump), periods between one request and the
#                   next, from the simulated unit's own log of what it received;
#   backup:         seconds per program (--backup stopped after a few), from
#                   one program select to the next, and what of it is the
#                   350 ms the unit is given after each select.
# What bounds them is the simulated unit: it answers a request in the period
# after the one it came in (its model runs outside the audio thread), so a
# client that asks for the next area in the cycle a reply comes in reads an
# area about every 2 periods; one that asks from its own thread after the
# reply, every 3.
# Usage: bench/check_timing.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/sim_session.sh" "${1:-build}"
session_jack
log="$SESSION_TMP/unit-received.log"
session_sim --program C12 --log "$log"
synthdesk="$SESSION_BUILD/synthdesk"
export XDG_CONFIG_HOME="$SESSION_TMP/config" XDG_DATA_HOME="$SESSION_TMP/data"
period_ms=$(awk 'BEGIN { printf "%.4f", 256 / 48000 * 1000 }')

# Requests (RQ1) in the log from line FROM on: "ms" stamps, one per line.
requests_from() { tail -n "+$1" "$log" | awk '/ 0E 11 / { print $1 }'; }

from=$(($(wc -l <"$log") + 1))
"$synthdesk" --dump "$SESSION_TMP/dump.syx" >"$SESSION_TMP/dump.txt" 2>&1 ||
    { echo "--dump failed: $(cat "$SESSION_TMP/dump.txt")" >&2; exit 1; }
requests_from "$from" | awk -v p="$period_ms" '
    NR == 1 { first = $1 } { last = $1; n = NR }
    END {
        per = (last - first) / (n - 1) / p
        printf "read per area: %.2f periods (%d areas, %.1f ms each)\n", per, n, per * p
    }'

from=$(($(wc -l <"$log") + 1))
"$synthdesk" --backup "$SESSION_TMP/backup" >"$SESSION_TMP/backup.txt" 2>&1 &
backup=$!
session_wait 60 sh -c "[ \$(grep -c ' saved\$' '$SESSION_TMP/backup.txt') -ge 6 ]" ||
    { echo "the backup saved fewer than 6 programs" >&2; kill "$backup"; exit 1; }
kill -INT "$backup"
wait "$backup" || true
tail -n "+$from" "$log" | awk -v p="$period_ms" '
    / 0E 12 01 00 00 04 / { selects[n++] = $1 }
    END {
        # The first program after the first select; the last select restores.
        count = n - 2
        per = (selects[n - 2] - selects[0]) / count / 1000
        printf "backup: %.3f s per program (%d programs): 0.350 s after the select, %.3f s reading 66 areas\n", per, count, per - 0.35
    }'
