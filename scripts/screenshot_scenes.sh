#!/usr/bin/env bash
# Pictures of moments where the editor keeps the musician's work, clicked
# through as a user would (points for the window at the size it opens at):
#   analog-guard.png        an edit, a library program auditioned, Enter: the guard asks
#   analog-meeting.png      an edit, the unit switched off, another edit, the unit back
#                           holding B06: send my sound, or take the JD-Xi's
#   analog-backup-undo.png  an edit, a backup started, Ctrl+Z: refused, and said why
#   program-1000x640-explore-tiles.png, program-1920x1200-explore-tiles.png
#                           Explore opened and a round of variations made, at a
#                           small window and a large one (points for those sizes)
# Usage: scripts/screenshot_scenes.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
build=${1:-build}
out=${2:-$build/screenshots}
bypass="64,534"      # the Analog filter's BYPASS: an edit
library_tab="957,108"
scene() {
    SCREENSHOT_TABS=Analog SCREENSHOT_NAME=$1 SCREENSHOT_CLICKS=$2 bash "$here/screenshots.sh" "$build" "$out"
}
scene guard "$bypass wait:1 $library_tab wait:1 300,291 wait:1 300,315 wait:2.5 key:Return wait:0.5"
scene meeting "$bypass wait:1 unit:off wait:3 192,520 unit:on:--program,B06 wait:6"
scene backup-undo "$bypass wait:1 $library_tab wait:1 384,222 wait:1 748,484 wait:2 key:ctrl+z wait:0.5"
explore() {
    SCREENSHOT_TABS=Program SCREENSHOT_SIZE=$1 SCREENSHOT_NAME=explore-tiles SCREENSHOT_CLICKS=$2 \
        bash "$here/screenshots.sh" "$build" "$out"
}
# Explore (top right), then Vary.
explore 1000x640 "935,152 wait:0.5 622,423 wait:1"
explore 1920x1200 "1833,108 wait:0.5 1385,379 wait:1"
