#!/usr/bin/env bash
# make test after the plain build: its tests, then AddressSanitizer+UBSan, then
# ThreadSanitizer.
#
# The plain build's tests leave the processors idle most of the time: its
# end-to-end tests run one at a time and wait on the simulated unit's timing
# (two backups of 256 programs alone take five minutes). So the two sanitizer
# builds compile meanwhile, at the lowest priority (nice 19): a test that wants
# a processor has it at once, the builds take what the tests leave. Their
# output goes to build-asan.log and build-tsan.log (shown when one fails).
#
# Stops at the first failure, as make would. Each stage says its time as it
# ends (scripts/stage.sh); the two builds' times are their own, overlapping
# the tests'.
#   scripts/test_linux.sh        (JOBS=n for the build and test parallelism)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
stage="bash $root/scripts/stage.sh"

sanitizer_build() {  # NAME DIR TARGET FLAGS...
    local name=$1 dir=$2 target=$3
    shift 3
    $stage "$name" bash -c "cmake -S . -B '$dir' $* >'$dir.log' 2>&1 && cmake --build '$dir' -j '$jobs' --target '$target' >>'$dir.log' 2>&1" ||
        { echo "$name failed; its output:"; tail -n 60 "$dir.log"; return 1; }
}

# Job control: the builds are a process group of their own (same session, so
# their low priority counts against the tests'), ended with the script.
set -m
(
    renice -n 19 -p "$BASHPID" >/dev/null
    sanitizer_build build-asan build-asan sanitizer_targets -DSYNTHDESK_SANITIZE=address -DSYNTHDESK_GUI=ON -DSYNTHDESK_BENCH=OFF &&
        sanitizer_build build-tsan build-tsan threaded_targets -DSYNTHDESK_SANITIZE=thread -DSYNTHDESK_GUI=OFF -DSYNTHDESK_BENCH=OFF
) &
builds=$!
trap 'kill -- -$builds 2>/dev/null' EXIT

$stage test-plain bash -c "cd build && ctest --output-on-failure -j '$jobs'" || exit 1
wait "$builds" || exit 1
trap - EXIT
$stage test-asan bash -c "cd build-asan && ctest --output-on-failure -j '$jobs' -L unit" || exit 1
$stage test-tsan bash -c "cd build-tsan && ctest --output-on-failure -j '$jobs' -L threaded" || exit 1
