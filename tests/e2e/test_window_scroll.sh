#!/usr/bin/env bash
# Scrolling a page full of knobs with the wheel, in the real window against the
# simulated unit: a gesture that begins on the page scrolls it from top to
# bottom past every knob, and the unit receives nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$1"
e2e_start_jack
e2e_start_sim
e2e_start_xvfb

# Parameter edits (DT1 to the temporary program, 18 00 00 00 and up).
edits() { grep -c ' F0 41 10 00 00 00 0E 12 1[89A-F] ' "$E2E_SIM_LOG" 2>/dev/null; }
# The page's pixels, as one hash.
page_hash() {
    e2e_shot "page-$1" && convert "$E2E_TMP/shots/page-$1.png" -crop 1360x600+0+150 +repage rgb:- | md5sum | cut -c1-32
}

export JDXI_TAB=D1
e2e_start_editor
e2e_wait_read
e2e_wait_quiet "$E2E_SIM_LOG" 0.5 10 || e2e_fail "the unit's log did not go quiet after the read"
before=$(edits)
top=$(page_hash top)

# On the page's heading row, right of the name: no control there. Bursts of
# notches with pauses shorter than a gesture's end: one gesture, which knobs
# pass under all the way down.
xdotool mousemove --window "$E2E_WINDOW" 600 163
for burst in 1 2 3 4 5 6 7 8; do
    xdotool click --repeat 8 --delay 30 5
    sleep 0.2
done
bottom=$(page_hash bottom)
[ "$top" != "$bottom" ] || e2e_fail "the page did not scroll"
e2e_wait_quiet "$E2E_SIM_LOG" 0.5 10 || e2e_fail "the unit's log did not go quiet"
e2e_assert_eq "$(edits)" "$before" "edits sent while scrolling the page"
e2e_close_editor
e2e_pass
