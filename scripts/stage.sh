#!/usr/bin/env bash
# Runs one stage of a build or test run and says how long it took:
#   scripts/stage.sh NAME COMMAND [ARGS...]
# prints "stage NAME: N s (CPU M s)" (with "failed" when it did): N is the wall
# time, M the processor time of the command and everything it waited for, so
# a stage that mostly waits (N well above M / cores) is seen as one. When
# SYNTHDESK_STAGE_LOG names a file, "NAME<TAB>N<TAB>ok|failed<TAB>M" is added
# to it, so a whole run can list where its time went. The command's status is
# returned.
set -uo pipefail
name=$1
shift
start=$(date +%s)
"$@"
status=$?
took=$(($(date +%s) - start))
# The children's user and system time, as `times` prints them ("1m2.345s").
# (`times` in this shell: in a pipe it would speak of a subshell.)
times_file=$(mktemp)
times >"$times_file"
cpu=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d", total + 0.5 }' "$times_file")
rm -f "$times_file"
result=ok
[ "$status" = 0 ] || result=failed
if [ "$result" = ok ]; then
    echo "stage $name: $took s (CPU $cpu s)"
else
    echo "stage $name: $took s (CPU $cpu s), failed (status $status)"
fi
[ -n "${SYNTHDESK_STAGE_LOG:-}" ] && printf '%s\t%s\t%s\t%s\n' "$name" "$took" "$result" "$cpu" >>"$SYNTHDESK_STAGE_LOG"
exit "$status"
