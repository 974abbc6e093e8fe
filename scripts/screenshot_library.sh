#!/usr/bin/env bash
# The LIBRARY page at the three sizes a user meets (1000x640, 1360x880,
# 1920x1200), clicked through as a user would, in library-SIZE-SCENE.png:
#   tree     the list beside its folder tree (hidden at 1000x640, where the
#            list needs the room)
#   empty    a search that finds nothing
#   marked   a search for "pad", a row clicked, Ctrl+A: several rows chosen
#            and the card of what is done to them together
#   walk     a backup going back on the unit: the walk after "Put on E01"
# Usage: scripts/screenshot_library.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
build=${1:-build}
out=${2:-$build/screenshots}
shot() {  # SIZE SCENE CLICKS
    SCREENSHOT_SIZE=$1 SCREENSHOT_TABS=Library SCREENSHOT_NAME=$2 SCREENSHOT_CLICKS=$3 bash "$here/screenshots.sh" "$build" "$out"
}
# Points per size: the search field, a row of the backup, "Restore backup…",
# the walk's "Put on E01".
for size in ${SCREENSHOT_LIBRARY_SIZES:-1000x640 1360x880 1920x1200}; do
    case $size in
        1000x640) search=190,236 row=100,334 restore=542,266 put=274,201 ;;
        1360x880) search=190,192 row=300,291 restore=542,222 put=454,267 ;;
        1920x1200) search=190,192 row=290,290 restore=536,222 put=734,355 ;;
    esac
    shot "$size" tree "wait:0.1"
    shot "$size" empty "$search key:z key:z key:q key:x wait:0.5"
    shot "$size" marked "$search key:p key:a key:d wait:0.8 $row wait:0.5 key:ctrl+a wait:0.5"
    shot "$size" walk "$row wait:1 $restore wait:1 $put wait:5"
done
