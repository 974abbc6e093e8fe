#!/usr/bin/env bash
# Runs one stage of a build or test run and says how long it took:
#   scripts/stage.sh NAME COMMAND [ARGS...]
# prints "stage NAME: N s" (with "failed" when it did) and, when
# SYNTHDESK_STAGE_LOG names a file, adds "NAME<TAB>N<TAB>ok|failed" to it, so a
# whole run can list where its time went. The command's status is returned.
set -uo pipefail
name=$1
shift
start=$(date +%s)
"$@"
status=$?
took=$(($(date +%s) - start))
result=ok
[ "$status" = 0 ] || result=failed
if [ "$result" = ok ]; then
    echo "stage $name: $took s"
else
    echo "stage $name: $took s, failed (status $status)"
fi
[ -n "${SYNTHDESK_STAGE_LOG:-}" ] && printf '%s\t%s\t%s\n' "$name" "$took" "$result" >>"$SYNTHDESK_STAGE_LOG"
exit "$status"
