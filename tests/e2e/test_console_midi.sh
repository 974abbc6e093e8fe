#!/usr/bin/env bash
# The MIDI console modes of the real binary against the simulated unit on JACK:
# --selftest, --dump, --send (a whole program and a small file), an area that
# never answers or answers short, a unit that does not keep what is written to
# one area, a unit that answers nothing, no unit at all, no MIDI system, and
# command lines and files that are wrong.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
here=$(dirname "${BASH_SOURCE[0]}")
synthdesk="$E2E_BUILD/synthdesk"

# A wrong command line: what is wrong, the usage, status 2 (no window opens).
e2e_run "$E2E_TMP/bogus.txt" 10 "$synthdesk" --bogus
e2e_assert_eq "$E2E_STATUS" 2 "an unknown option"
e2e_assert_eq "$(head -n1 "$E2E_TMP/bogus.txt")" "synthdesk: unknown option --bogus" "an unknown option"
e2e_assert_contains "$E2E_TMP/bogus.txt" "Usage: synthdesk [MODE]"
e2e_run "$E2E_TMP/nofile.txt" 10 "$synthdesk" --send
e2e_assert_eq "$E2E_STATUS" 2 "--send without a file"
e2e_assert_eq "$(head -n1 "$E2E_TMP/nofile.txt")" "synthdesk: --send needs a FILE" "--send without a file"
e2e_assert_contains "$E2E_TMP/nofile.txt" "Usage: synthdesk [MODE]"
# --backup runs only on a command line it understands whole.
e2e_run "$E2E_TMP/backup-bogus.txt" 10 "$synthdesk" --backup "$E2E_TMP/never" --bogus
e2e_assert_eq "$E2E_STATUS" 2 "--backup with an unknown option"
e2e_assert_eq "$(head -n1 "$E2E_TMP/backup-bogus.txt")" "synthdesk: unknown option --bogus" "--backup with an unknown option"
e2e_assert_contains "$E2E_TMP/backup-bogus.txt" "Usage: synthdesk [MODE]"
[ ! -e "$E2E_TMP/never" ] || e2e_fail "--backup with an unknown option made its folder"

# The README lists the modes in the order --help does, the order in which they win.
readme_order=$(sed -n '/^## Console modes/,/^## [^C]/p' "$here/../../README.md" |
    sed -nE 's/^build\/synthdesk (--[a-z]+).*/\1/p' | tr '\n' ' ')
help_order=$("$synthdesk" --help | sed -nE 's/^  (--[a-z]+).*/\1/p' | tr '\n' ' ')
e2e_assert_eq "$readme_order" "$help_order" "the README's order of the modes"

# What cannot be a program file is refused before it is read (the memory
# limit keeps a binary that would read /dev/zero whole from taking the machine's).
e2e_run "$E2E_TMP/send-zero.txt" 20 bash -c 'ulimit -v 1000000 && exec "$0" --send /dev/zero' "$synthdesk"
e2e_assert_eq "$E2E_STATUS" 1 "--send /dev/zero"
e2e_assert_eq "$(cat "$E2E_TMP/send-zero.txt")" "failed: could not read /dev/zero: not a regular file" "--send /dev/zero"

# No MIDI system: --send says it failed instead of claiming anything.
printf '\xf0\x41\x10\x00\x00\x00\x0e\x12\x18\x00\x00\x16\x02\x50\xf7' >"$E2E_TMP/vocal.syx"
JACK_DEFAULT_SERVER="synthdesk-e2e-absent-$$" e2e_run "$E2E_TMP/send-nomidi.txt" 30 "$synthdesk" --send "$E2E_TMP/vocal.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--send without a MIDI system"
e2e_assert_eq "$(cat "$E2E_TMP/send-nomidi.txt")" "failed: MIDI support could not be initialized" "--send without a MIDI system"
# The modes that wait for the unit end at once too (well within their 30 s
# wait for an event), and the backup's folder made for nothing goes again.
for mode in --selftest "--dump $E2E_TMP/nomidi.syx" "--backup $E2E_TMP/nomidi-backup"; do
    started=$(e2e_now)
    JACK_DEFAULT_SERVER="synthdesk-e2e-absent-$$" e2e_run "$E2E_TMP/nomidi.txt" 20 "$synthdesk" $mode
    e2e_assert_eq "$E2E_STATUS" 1 "$mode without a MIDI system"
    e2e_assert_eq "$(cat "$E2E_TMP/nomidi.txt")" "failed: MIDI support could not be initialized" "$mode without a MIDI system"
    awk -v s="$(e2e_elapsed "$started")" 'BEGIN { exit !(s < 10) }' || e2e_fail "$mode without a MIDI system took $(e2e_elapsed "$started") s"
done
[ ! -e "$E2E_TMP/nomidi.syx" ] && [ ! -e "$E2E_TMP/nomidi-backup" ] || e2e_fail "a mode without a MIDI system left a file"

e2e_start_jack

# No unit at all.
e2e_run "$E2E_TMP/none.txt" 60 "$synthdesk" --selftest
e2e_assert_eq "$E2E_STATUS" 1 "--selftest without a unit"
e2e_assert_eq "$(cat "$E2E_TMP/none.txt")" "no JD-Xi" "--selftest without a unit"
e2e_run "$E2E_TMP/send-none.txt" 60 "$synthdesk" --send "$E2E_TMP/vocal.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--send without a unit"
e2e_assert_eq "$(cat "$E2E_TMP/send-none.txt")" "no JD-Xi" "--send without a unit"
# An output that cannot be written is found before anything is read.
e2e_run "$E2E_TMP/dump-nofolder.txt" 10 "$synthdesk" --dump "$E2E_TMP/no-folder/x.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--dump into a missing folder"
e2e_assert_eq "$(cat "$E2E_TMP/dump-nofolder.txt")" \
    "failed: cannot write $E2E_TMP/no-folder/x.syx: No such file or directory" "--dump into a missing folder"

e2e_start_sim

# --selftest
e2e_run "$E2E_TMP/selftest.txt" 60 "$synthdesk" --selftest
e2e_assert_eq "$E2E_STATUS" 0 "--selftest status"
out="$E2E_TMP/selftest.txt"
head -n1 "$out" | grep -qE '^read 66 blocks in [0-9]+\.[0-9] s, missing: \[\]$' || e2e_fail "read line: $(head -n1 "$out")"
for id in prog d1c d2c an dc dk0 dk36; do
    grep -qE "^  $(printf '%-5s' "$id") name \"[^\"]+\"$" "$out" || e2e_fail "no name line for $id"
done
lfo=$(grep '^analog LFO rate: ' "$out") || e2e_fail "no LFO line"
read -r old wrote read restored < <(sed -E 's/^analog LFO rate: ([0-9]+) -> wrote ([0-9]+) -> read ([0-9]+) -> restored ([0-9]+)$/\1 \2 \3 \4/' <<<"$lfo")
e2e_assert_eq "$wrote" "$(((old + 17) % 128))" "LFO value written"
e2e_assert_eq "$read" "$wrote" "LFO value read back"
e2e_assert_eq "$restored" "$old" "LFO value restored"
e2e_assert_contains "$out" "audio input present: true"
e2e_assert_eq "$(wc -l <"$out" | tr -d ' ')" 10 "lines of --selftest"

# --dump: byte for byte the program areas the unit holds, in map order.
e2e_run "$E2E_TMP/dump.txt" 60 "$synthdesk" --dump "$E2E_TMP/dump.syx"
e2e_assert_eq "$E2E_STATUS" 0 "--dump status"
e2e_sim_dump
cmp -s "$E2E_TMP/dump.syx" "$E2E_SIM_DUMP" || e2e_fail "--dump differs from the unit's memory"
e2e_assert_contains "$E2E_TMP/dump.txt" "wrote $(stat -c %s "$E2E_TMP/dump.syx") bytes to $E2E_TMP/dump.syx"

# --send of a whole program that differs from the unit's in every data byte.
python3 "$here/syx_tool.py" alter "$E2E_TMP/dump.syx" "$E2E_TMP/other.syx"
: >"$E2E_SIM_LOG"
e2e_run "$E2E_TMP/send.txt" 120 "$synthdesk" --send "$E2E_TMP/other.syx"
e2e_assert_eq "$E2E_STATUS" 0 "--send status"
e2e_assert_eq "$(cat "$E2E_TMP/send.txt")" "sent 65 messages
read back: 64 of 64 blocks identical; different: []" "--send output"
# The unit received every message unchanged, in file order, then the vocal effect.
python3 "$here/syx_tool.py" messages "$E2E_TMP/other.syx" >"$E2E_TMP/sent-expected.txt"
tr 'A-F' 'a-f' <"$E2E_SIM_LOG" | grep ' f0 41 10 00 00 00 0e 12 ' | head -n 65 >"$E2E_TMP/dt1.log"
cut -d' ' -f2- "$E2E_TMP/dt1.log" | head -n 64 >"$E2E_TMP/sent-got.txt"
cmp -s "$E2E_TMP/sent-got.txt" "$E2E_TMP/sent-expected.txt" || e2e_fail "the unit did not receive the file unchanged"
vocal=$(python3 - "$E2E_TMP/other.syx" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
b = d[12 + 22]  # Program Common comes first; its byte 22 is the vocal effect
body = [0x18, 0, 0, 0x16, b]
print(" ".join("%02x" % x for x in [0xF0, 0x41, 0x10, 0, 0, 0, 0x0E, 0x12] + body + [(-sum(body)) & 0x7F, 0xF7]))
PY
)
e2e_assert_eq "$(sed -n 65p "$E2E_TMP/dt1.log" | cut -d' ' -f2-)" "$vocal" "vocal-effect message last"
# About 40 ms between messages. The sim stamps arrivals once per JACK period
# (256 frames at 48 kHz), and a late period under load stamps two messages
# together: check the mean, and that close pairs stay rare.
cut -d' ' -f1 "$E2E_TMP/dt1.log" >"$E2E_TMP/dt1-times.txt"
awk 'NR > 1 { d = $1 - p; s += d; n++; if (d < 25) short++ } { p = $1 }
     END { printf "mean %.1f ms, %d gaps under 25 ms\n", s / n, short; exit !(s / n >= 38 && short <= 2) }' \
    "$E2E_TMP/dt1-times.txt" >"$E2E_TMP/spacing.txt" || e2e_fail "DT1 spacing: $(cat "$E2E_TMP/spacing.txt")"
# And the unit now holds the file.
e2e_sim_dump
cmp -s "$E2E_TMP/other.syx" "$E2E_SIM_DUMP" || e2e_fail "the unit does not hold the file after --send"

# A file of three messages is verified as well.
python3 "$here/syx_tool.py" take "$E2E_TMP/dump.syx" "$E2E_TMP/three.syx" 3
e2e_run "$E2E_TMP/send3.txt" 60 "$synthdesk" --send "$E2E_TMP/three.syx"
e2e_assert_eq "$E2E_STATUS" 0 "--send of 3 status"
e2e_assert_eq "$(cat "$E2E_TMP/send3.txt")" "sent 4 messages
read back: 3 of 3 blocks identical; different: []" "--send of 3 output"

# An unreadable file: what went wrong and status 1.
e2e_run "$E2E_TMP/missing.txt" 10 "$synthdesk" --send "$E2E_TMP/missing.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--send of a missing file"
e2e_assert_eq "$(cat "$E2E_TMP/missing.txt")" "failed: could not read $E2E_TMP/missing.syx: No such file or directory" \
    "--send of a missing file"

# A unit that never answers one area, and one that answers Analog with half of
# its bytes: --dump over a good file says what is missing, leaves the file
# byte for byte as it was and exits 1.
cp "$E2E_TMP/dump.syx" "$E2E_TMP/good.syx"
for fault in "--drop dk4:Drum key 40" "--short an:Analog"; do
    e2e_stop_sim
    e2e_start_sim ${fault%%:*}
    cp "$E2E_TMP/good.syx" "$E2E_TMP/backup.syx"
    e2e_run "$E2E_TMP/dump-fault.txt" 60 "$synthdesk" --dump "$E2E_TMP/backup.syx"
    e2e_assert_eq "$E2E_STATUS" 1 "--dump with $fault"
    head -n1 "$E2E_TMP/dump-fault.txt" | grep -qE ", missing: \[\"${fault#*:}\"\]$" ||
        e2e_fail "read line with $fault: $(head -n1 "$E2E_TMP/dump-fault.txt")"
    e2e_assert_eq "$(sed -n 2p "$E2E_TMP/dump-fault.txt")" \
        "failed: 1 program block missing, so nothing was written to $E2E_TMP/backup.syx" "--dump with $fault"
    cmp -s "$E2E_TMP/backup.syx" "$E2E_TMP/good.syx" || e2e_fail "--dump with $fault changed the file"
    # The self-test gives up on a unit whose Analog block never comes whole.
    if [ "${fault%%:*}" = "--short an" ]; then
        e2e_run "$E2E_TMP/selftest-short.txt" 60 "$synthdesk" --selftest
        e2e_assert_eq "$E2E_STATUS" 1 "--selftest with $fault"
        e2e_assert_eq "$(tail -n1 "$E2E_TMP/selftest-short.txt")" \
            "failed: Analog did not come back whole, so its LFO rate was not written" "--selftest with $fault"
    fi
done

# A unit that takes the writes into the Analog area without keeping them: the
# send goes out, the read-back names that block, and --send exits 1.
e2e_stop_sim
e2e_start_sim --ignore-writes an
e2e_run "$E2E_TMP/send-ignored.txt" 120 "$synthdesk" --send "$E2E_TMP/other.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--send to a unit that keeps its Analog block"
e2e_assert_eq "$(cat "$E2E_TMP/send-ignored.txt")" "sent 65 messages
read back: 63 of 64 blocks identical; different: [\"an\"]" "--send to a unit that keeps its Analog block"
# The self-test says so too, and shows only the values it read back.
e2e_run "$E2E_TMP/selftest-ignored.txt" 60 "$synthdesk" --selftest
e2e_assert_eq "$E2E_STATUS" 1 "--selftest on a unit that keeps its Analog block"
lfo=$(grep '^analog LFO rate: ' "$E2E_TMP/selftest-ignored.txt") || e2e_fail "no LFO line"
read -r old wrote read restored < <(sed -E 's/^analog LFO rate: ([0-9]+) -> wrote ([0-9]+) -> read ([0-9]+) -> restored ([0-9]+)$/\1 \2 \3 \4/' <<<"$lfo")
e2e_assert_eq "$read" "$old" "LFO value read back from a unit that keeps its Analog block"
e2e_assert_contains "$E2E_TMP/selftest-ignored.txt" "failed: the write did not hold: the unit holds $old after $wrote was written"

# A unit that answers nothing: the send goes out, the read-back finds none of it.
e2e_stop_sim
e2e_start_sim --drop all
e2e_run "$E2E_TMP/send-silent.txt" 60 "$synthdesk" --send "$E2E_TMP/three.syx"
e2e_assert_eq "$E2E_STATUS" 1 "--send to a silent unit"
e2e_assert_eq "$(tail -n1 "$E2E_TMP/send-silent.txt")" \
    'read back: 0 of 3 blocks identical; different: ["prog", "vocal", "efx1"]' "--send to a silent unit"

e2e_pass
