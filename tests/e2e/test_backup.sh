#!/usr/bin/env bash
# --backup of the real binary against the simulated unit on JACK: every user
# program kept byte for byte as the unit holds it (jdxi-sim --write-programs
# writes the files the backup must write), the folder made when missing, the
# program selected before selected again at the end; a program whose Analog
# area never answers is read twice, named, and the status is 1; no unit, and a
# command line without a folder. Ctrl+C (SIGINT) or SIGTERM stops a backup
# after the program it is at: the program selected before is selected again,
# the summary printed, the folder marked incomplete and the status is 1; a
# backup into a folder that holds one already goes into a new folder inside.
# Prints the seconds one program takes.
#
# A backup takes minutes (the unit settles 350 ms after each select): the one
# with the failing program runs at the same time, on a server and unit of its
# own, with settings (and so a backup lock) of its own, as on another computer.
# A third one beside the first, with the first one's settings, refuses to start.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
synthdesk="$E2E_BUILD/synthdesk"
# The backup's lock lives beside the settings, and the temporary program is
# kept in the library first: never the user's own.
export XDG_CONFIG_HOME="$E2E_TMP/config" XDG_DATA_HOME="$E2E_TMP/data"

e2e_run "$E2E_TMP/nodir.txt" 10 "$synthdesk" --backup
e2e_assert_eq "$E2E_STATUS" 2 "--backup without a folder"
e2e_assert_eq "$(head -n1 "$E2E_TMP/nodir.txt")" "synthdesk: --backup needs a DIR" "--backup without a folder"

"$E2E_BUILD/jdxi-sim" --write-programs "$E2E_TMP/expected" >"$E2E_TMP/write-programs.txt" 2>&1 ||
    e2e_fail "jdxi-sim --write-programs: $(cat "$E2E_TMP/write-programs.txt")"
e2e_assert_eq "$(ls "$E2E_TMP/expected" | wc -l | tr -d ' ')" 256 "files written by jdxi-sim --write-programs"

# The second server and its unit, which fails to answer for E05's Analog area.
failing_server="synthdesk-e2e-$$-$RANDOM-failing"
failing_log="$E2E_TMP/failing-sim-received.log"
mode=--no-realtime
if [ "${E2E_JACK_REALTIME:-1}" = 1 ] && chrt -f 10 true 2>/dev/null; then mode=--realtime; fi
jackd "$mode" -n "$failing_server" -d dummy -r 48000 -p 256 >"$E2E_TMP/jackd-failing.log" 2>&1 &
failing_jack=$!
failing_up() {
    JACK_DEFAULT_SERVER=$failing_server e2e_lsp | grep -qx 'JD-Xi:midi_out' &&
        JACK_DEFAULT_SERVER=$failing_server e2e_lsp | grep -qx 'JD-Xi:midi_in'
}
failing_server_up() { e2e_alive "$failing_jack" && JACK_DEFAULT_SERVER=$failing_server e2e_lsp >/dev/null; }
e2e_wait_for 10 failing_server_up || e2e_fail "the second jackd did not come up within 10 s"
JACK_DEFAULT_SERVER=$failing_server "$E2E_BUILD/jdxi-sim" --failing-programs E05 --log "$failing_log" \
    >"$E2E_TMP/failing-sim.out" 2>&1 &
failing_sim=$!
# Stopped before the server (tracked processes end first, in order).
e2e_track_pid "$failing_sim"
e2e_track_pid "$failing_jack"
e2e_wait_for 10 failing_up || e2e_fail "the failing jdxi-sim did not show its ports within 10 s"

e2e_start_jack

# No unit: as --dump says it.
e2e_run "$E2E_TMP/none.txt" 60 "$synthdesk" --backup "$E2E_TMP/none"
e2e_assert_eq "$E2E_STATUS" 1 "--backup without a unit"
e2e_assert_eq "$(cat "$E2E_TMP/none.txt")" "no JD-Xi" "--backup without a unit"

e2e_start_sim --program C12

# A backup asked to stop once it has saved N programs: it ends after the one
# it is at.
last_select_in_log() { grep ' F0 41 10 00 00 00 0E 12 01 00 00 04 ' "$E2E_SIM_LOG" | tail -n1 | cut -d' ' -f2-; }
stopped_backup() { # SIGNAL N FOLDER OUTPUT
    "$synthdesk" --backup "$3" >"$4" 2>&1 &
    local pid=$!
    e2e_track_pid "$pid"
    e2e_wait_count "$4" ' saved$' "$2" 60 || e2e_fail "--backup saved fewer than $2 programs: $(tail -n1 "$4")"
    kill "-$1" "$pid"
    e2e_wait_for 30 e2e_gone "$pid" || e2e_fail "--backup did not end within 30 s of SIG$1"
    wait "$pid"
    E2E_STATUS=$?
}
stopped="$E2E_TMP/stopped"
stopped_backup INT 2 "$stopped" "$E2E_TMP/stopped.txt"
e2e_assert_eq "$E2E_STATUS" 1 "--backup status after SIGINT"
kept=$(grep -c ' saved$' "$E2E_TMP/stopped.txt")
last=$(grep ' saved$' "$E2E_TMP/stopped.txt" | tail -n1 | cut -d' ' -f1)
e2e_assert_eq "$(tail -n1 "$E2E_TMP/stopped.txt")" \
    "Backed up $kept of 256 programs to $stopped; stopped after $last, $((256 - kept)) not read." "--backup summary after SIGINT"
e2e_assert_contains "$E2E_TMP/stopped.txt" "stopping after $last"
e2e_assert_eq "$(ls "$stopped" | grep -c '\.syx$')" "$kept" "files kept by a stopped backup"
e2e_assert_eq "$(tail -n1 "$stopped/INCOMPLETE.txt")" "$(tail -n1 "$E2E_TMP/stopped.txt")" "the mark of a stopped backup"
# DT1 to 01 00 00 04: bank select 85 (55), LSB 65 (41), program 11 (0B): C12.
e2e_assert_eq "$(last_select_in_log)" "F0 41 10 00 00 00 0E 12 01 00 00 04 55 41 0B 5A F7" "the select after SIGINT"

# Into the same folder again: a folder of its own inside, left alone otherwise.
stopped_files() { (cd "$stopped" && find . -maxdepth 1 -type f -exec cksum {} + | sort); }
stopped_files >"$E2E_TMP/stopped-before.txt"
stopped_backup TERM 1 "$stopped" "$E2E_TMP/again.txt"
e2e_assert_eq "$E2E_STATUS" 1 "--backup status after SIGTERM"
inner=$(sed -n 's/.* already holds a backup: this one goes into //p' "$E2E_TMP/again.txt")
[ -n "$inner" ] && [ "$(dirname "$inner")" = "$stopped" ] && [ -d "$inner" ] ||
    e2e_fail "--backup into a folder holding one: $(head -n1 "$E2E_TMP/again.txt")"
e2e_assert_eq "$(head -n1 "$E2E_TMP/again.txt")" "$stopped already holds a backup: this one goes into $inner" \
    "--backup into a folder holding one"
stopped_files | diff "$E2E_TMP/stopped-before.txt" - >/dev/null || e2e_fail "the backup already there changed"
e2e_assert_contains "$E2E_TMP/again.txt" "programs to $inner; stopped after "
e2e_assert_eq "$(last_select_in_log)" "F0 41 10 00 00 00 0E 12 01 00 00 04 55 41 0B 5A F7" "the select after SIGTERM"

out="$E2E_TMP/out/backup"
failing="$E2E_TMP/failing"
(
    export JACK_DEFAULT_SERVER=$failing_server XDG_CONFIG_HOME="$E2E_TMP/failing-config" \
        XDG_DATA_HOME="$E2E_TMP/failing-data"
    e2e_run "$E2E_TMP/failing.txt" 900 "$synthdesk" --backup "$failing"
    exit "$E2E_STATUS"
) &
failing_run=$!
start=$(e2e_now)
(
    e2e_run "$E2E_TMP/backup.txt" 900 "$synthdesk" --backup "$out"
    exit "$E2E_STATUS"
) &
backup_run=$!
# While it runs, its lock names it and the unit; a second backup of the unit refuses.
lock_taken() { [ -s "$XDG_CONFIG_HOME/Synthdesk/backup.lock" ]; }
e2e_wait_for 30 lock_taken || e2e_fail "no backup lock within 30 s"
e2e_run "$E2E_TMP/second.txt" 60 "$synthdesk" --backup "$E2E_TMP/second"
e2e_assert_eq "$E2E_STATUS" 1 "a second --backup beside the first"
e2e_assert_contains "$E2E_TMP/second.txt" "failed: another Synthdesk (process "
e2e_assert_contains "$E2E_TMP/second.txt" ") is backing up the JD-Xi"
e2e_assert_eq "$(ls "$E2E_TMP/second" 2>/dev/null | wc -l | tr -d ' ')" 0 "files of the second --backup"
wait "$backup_run"
status=$?
seconds=$(e2e_elapsed "$start")
wait "$failing_run"
failing_status=$?
e2e_assert_eq "$(ls "$XDG_CONFIG_HOME/Synthdesk/backup.lock" 2>/dev/null)" "" "the lock after the backup"

# The folder holds exactly the files the unit's programs make, and C12, the
# program selected before, is the last one selected.
e2e_assert_eq "$status" 0 "--backup status"
e2e_assert_eq "$(tail -n1 "$E2E_TMP/backup.txt")" "Backed up 256 of 256 programs to $out." "--backup summary"
e2e_assert_eq "$(wc -l <"$E2E_TMP/backup.txt" | tr -d ' ')" 258 "lines of --backup"
# The temporary program (C12, as the unit's memory holds it) went to the
# library's Recent first; the two stopped backups before kept it there already.
e2e_assert_eq "$(head -n1 "$E2E_TMP/backup.txt" | sed 's/ as Recent\/.*//')" \
    'the temporary program "SIM P-C12" is in the library already,' "first line of --backup"
e2e_assert_eq "$(sed -n 2p "$E2E_TMP/backup.txt")" 'E01 "USER E01" saved' "second line of --backup"
e2e_assert_eq "$(ls "$XDG_DATA_HOME/Synthdesk/library/Recent" | wc -l | tr -d ' ')" 1 "programs in Recent"
diff <(ls "$E2E_TMP/expected") <(ls "$out") >"$E2E_TMP/names.diff" || e2e_fail "file names differ: $(cat "$E2E_TMP/names.diff")"
for f in "$E2E_TMP/expected"/*; do
    cmp -s "$f" "$out/$(basename "$f")" || e2e_fail "$(basename "$f") differs from the unit's program"
done
# DT1 to 01 00 00 04: bank select 85 (55), LSB 65 (41), program 11 (0B).
last_select=$(grep ' F0 41 10 00 00 00 0E 12 01 00 00 04 ' "$E2E_SIM_LOG" | tail -n1 | cut -d' ' -f2-)
e2e_assert_eq "$last_select" "F0 41 10 00 00 00 0E 12 01 00 00 04 55 41 0B 5A F7" "the select at the end"
per_program=$(awk -v s="$seconds" 'BEGIN { printf "%.3f", s / 256 }')
e2e_log "256 programs in $seconds s: $per_program s per program"

# E05: read twice, named, status 1; the other programs are kept all the same.
e2e_assert_eq "$failing_status" 1 "--backup status with a failing program"
e2e_assert_contains "$E2E_TMP/failing.txt" "E05 failed: no reply for: Analog"
e2e_assert_eq "$(tail -n1 "$E2E_TMP/failing.txt")" "Backed up 255 of 256 programs to $failing; failed: E05." \
    "--backup summary with a failing program"
e2e_assert_eq "$(ls "$failing" | wc -l | tr -d ' ')" 255 "files kept with a failing program"
e2e_assert_eq "$(ls "$failing" | grep -c '^E05 ')" 0 "a file for the failing program"
for f in "$failing"/*; do
    cmp -s "$f" "$E2E_TMP/expected/$(basename "$f")" || e2e_fail "$(basename "$f") differs from the unit's program"
done
e2e_assert_eq "$(grep -c ' F0 41 10 00 00 00 0E 12 01 00 00 04 55 00 04 ' "$failing_log")" 2 "selects of E05"

e2e_pass
