#!/usr/bin/env bash
# Whether the model's tests can fail: builds model_test once per deliberate
# fault of a list (tests/model/mutants.txt by default), each in a copy of the
# tree, runs it, and names the faults no test caught. Exit status 0 when every
# fault was caught, 1 when one was not, 2 when the list or the tree is not as
# it should be (an anchor that does not match exactly once, tests that fail
# with no fault built in, a build that fails).
#
#   tests/model/mutants.sh [LIST]        (make mutants)
#
# Environment: MUTANTS_DIR (the copy and its build; default build-mutants/),
# JOBS (build jobs, default 2), WORKERS (copies run side by side, each with
# its share of the list, default 1: the tests mostly wait on the simulated
# unit, so a few copies share two cores well), SYNTHDESK_SEEDS and
# SYNTHDESK_ORACLE_SKIP are passed to the random test (see
# tests/model/random_test.cpp).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
list=$(realpath "${1:-$root/tests/model/mutants.txt}")
work=${MUTANTS_DIR:-$root/build-mutants}
jobs=${JOBS:-2}
workers=${WORKERS:-1}
share=${MUTANTS_SHARE:-}  # "k/n": this copy runs the mutants k, k+n, k+2n, ... (from 0)

if ((workers > 1)) && [[ -z $share ]]; then
    mkdir -p "$work"
    pids=()
    for ((k = 0; k < workers; ++k)); do
        MUTANTS_DIR="$work/part$k" MUTANTS_SHARE="$k/$workers" WORKERS=1 JOBS=1 \
            bash "$0" "$list" >"$work/part$k.log" 2>&1 &
        pids+=($!)
    done
    status=0
    for ((k = 0; k < workers; ++k)); do
        wait "${pids[$k]}" || { s=$?; ((s > status)) && status=$s; }
    done
    for ((k = 0; k < workers; ++k)); do grep '^== [0-9]\|^   ' "$work/part$k.log" || true; done |
        paste - - | sort | tr '\t' '\n'
    if ((status == 2)); then
        for ((k = 0; k < workers; ++k)); do grep '^mutants:' "$work/part$k.log" || true; done >&2
        exit 2
    fi
    cat "$work"/part*/counts | awk '{r += $1; a += $2; t += $3} END {
        printf "caught by the random test: %d of %d; by model_test as a whole: %d of %d\n", r, t, a, t }'
    if cat "$work"/part*/missed | grep -q .; then
        echo "no test caught:"
        cat "$work"/part*/missed | sed 's/^/  /'
        exit 1
    fi
    echo "every fault was caught"
    exit 0
fi
tree=$work/tree
build=$work/build
mkdir -p "$work"
# A failing random test need not shrink its story here: which test failed is the question.
export SYNTHDESK_SHRINK=${SYNTHDESK_SHRINK:-0}

# A fresh copy of the tree as it stands (uncommitted changes included), with
# the files' times, so the build in it redoes only what changed since.
rm -rf "$tree"
mkdir -p "$tree"
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar cf -) | tar xf - -C "$tree"

# The list, parsed and checked against the copy: one record per mutant.
parse() {
    python3 - "$list" "$tree" "$work/mutants" <<'EOF'
import os, sys
path, tree, out = sys.argv[1:4]
lines = open(path, encoding="utf-8").read().split("\n")
mutants, i = [], 0
while i < len(lines):
    line = lines[i]
    if line.startswith("### ") and not line.startswith("### file:"):
        name = line[4:].strip()
        file = lines[i + 1][len("### file:"):].strip() if lines[i + 1].startswith("### file:") else None
        if not file or lines[i + 2] != "<<<<":
            sys.exit(f"{path}:{i + 1}: mutant '{name}' wants '### file: PATH' and '<<<<' after its name")
        j = i + 3
        anchor = []
        while j < len(lines) and lines[j] != "====":
            anchor.append(lines[j]); j += 1
        k = j + 1
        replacement = []
        while k < len(lines) and lines[k] != ">>>>":
            replacement.append(lines[k]); k += 1
        if k >= len(lines):
            sys.exit(f"{path}:{i + 1}: mutant '{name}' is not closed by '>>>>'")
        mutants.append((name, file, "\n".join(anchor) + "\n", "\n".join(replacement) + ("\n" if replacement else ""), i + 1))
        i = k + 1
        continue
    if line.strip() and not line.startswith("#"):
        sys.exit(f"{path}:{i + 1}: not part of a mutant: {line}")
    i += 1
bad = False
os.makedirs(out, exist_ok=True)
for n, (name, file, anchor, replacement, at) in enumerate(mutants, 1):
    text = open(os.path.join(tree, file), encoding="utf-8").read()
    count = text.count(anchor)
    if count != 1:
        print(f"{path}:{at}: the anchor of '{name}' matches {count} times in {file} (it must match once)", file=sys.stderr)
        bad = True
        continue
    with open(os.path.join(out, f"{n:02d}"), "w", encoding="utf-8") as f:
        f.write(name + "\n" + file + "\n")
    with open(os.path.join(out, f"{n:02d}.text"), "w", encoding="utf-8") as f:
        f.write(text.replace(anchor, replacement))
sys.exit(2 if bad else 0)
EOF
}
rm -rf "$work/mutants"
if ! parse; then
    echo "mutants: the list does not match the code; move its anchors" >&2
    exit 2
fi

# The files the list changes are built again whatever their times say: a run
# stopped halfway may have left a fault in the build.
for record in "$work"/mutants/[0-9][0-9]; do touch "$tree/$(sed -n 2p "$record")"; done

cmake -S "$tree" -B "$build" -DSYNTHDESK_GUI=OFF -DSYNTHDESK_BENCH=OFF >"$work/configure.log" 2>&1 ||
    { echo "mutants: configure failed (see $work/configure.log)" >&2; exit 2; }

# Runs the random test, then every other test; prints which failed.
run_tests() {
    local log=$1 random=passed others=passed
    "$build/tests/model_test" --gtest_filter='SoundRandom.*' >"$log.random" 2>&1 || random=failed
    "$build/tests/model_test" --gtest_filter='-SoundRandom.*' >"$log.others" 2>&1 || others=failed
    echo "$random $others"
}

echo "== no fault built in"
cmake --build "$build" -j "$jobs" --target model_test >"$work/build.log" 2>&1 ||
    { echo "mutants: model_test does not build (see $work/build.log)" >&2; exit 2; }
read -r random others < <(run_tests "$work/clean")
if [[ $random != passed || $others != passed ]]; then
    echo "mutants: model_test fails with no fault built in (random test $random, others $others; see $work/clean.*)" >&2
    exit 2
fi

missed=() caught_random=0 caught_all=0 total=0
for record in "$work"/mutants/[0-9][0-9]; do
    n=$(basename "$record")
    if [[ -n $share ]] && (((10#$n - 1) % ${share#*/} != ${share%/*})); then continue; fi
    name=$(sed -n 1p "$record")
    file=$(sed -n 2p "$record")
    total=$((total + 1))
    cp "$tree/$file" "$tree/$file.orig"
    cp "$record.text" "$tree/$file"
    echo "== $n $name"
    if ! cmake --build "$build" -j "$jobs" --target model_test >"$work/$n.build.log" 2>&1; then
        mv "$tree/$file.orig" "$tree/$file"
        touch "$tree/$file"
        echo "   does not build (see $work/$n.build.log)" >&2
        exit 2
    fi
    read -r random others < <(run_tests "$work/$n")
    mv "$tree/$file.orig" "$tree/$file"
    touch "$tree/$file"  # newer than the faulty build, so it is built again
    echo "   random test: $random; the other tests: $others"
    [[ $random == failed ]] && caught_random=$((caught_random + 1))
    if [[ $random == failed || $others == failed ]]; then
        caught_all=$((caught_all + 1))
    else
        missed+=("$name")
    fi
done
# The copy back as it was, so the next run builds only what changed.
cmake --build "$build" -j "$jobs" --target model_test >"$work/build.log" 2>&1 || true

echo "$caught_random $caught_all $total" >"$work/counts"
printf '%s\n' "${missed[@]}" | grep . >"$work/missed" || true
echo "caught by the random test: $caught_random of $total; by model_test as a whole: $caught_all of $total"
if ((${#missed[@]})); then
    echo "no test caught:"
    printf '  %s\n' "${missed[@]}"
    exit 1
fi
echo "every fault was caught"
