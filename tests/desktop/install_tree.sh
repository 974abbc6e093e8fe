#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR, once with the packager's prefix /usr
# and once with the prefix the build was configured with: exactly the two
# programs and the three desktop files land under DESTDIR and the prefix, the
# programs run from there, and the desktop entry's command, icon and the
# metainfo's launchable name files that were installed.
#   install_tree.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1
build=$2
version=$3
id=org.synthdesk.Synthdesk

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

check_tree() {  # PREFIX (without the leading /)
  local root=$dest/$1
  local expected actual
  expected=$(printf '%s\n' \
    "$1/bin/jdxi-sim" \
    "$1/bin/synthdesk" \
    "$1/share/applications/$id.desktop" \
    "$1/share/icons/hicolor/scalable/apps/$id.svg" \
    "$1/share/metainfo/$id.metainfo.xml")
  actual=$(cd "$dest" && find . -type f | sed 's|^\./||' | sort)
  if [ "$expected" != "$actual" ]; then
    echo "installed tree differs from the expected one:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
  fi
  local reported
  reported=$("$root/bin/synthdesk" --version)
  [ "$reported" = "synthdesk $version" ] || { echo "installed synthdesk --version printed '$reported'"; exit 1; }
  "$root/bin/jdxi-sim" --help >/dev/null || { echo "installed jdxi-sim --help failed"; exit 1; }

  local exec icon launchable
  exec=$(sed -n 's/^Exec=//p' "$root/share/applications/$id.desktop")
  icon=$(sed -n 's/^Icon=//p' "$root/share/applications/$id.desktop")
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$root/share/metainfo/$id.metainfo.xml")
  [ -x "$root/bin/${exec%% *}" ] || { echo "Exec=$exec is not an installed program"; exit 1; }
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "Icon=$icon is not installed"; exit 1; }
  [ -f "$root/share/applications/$launchable" ] || { echo "launchable $launchable is not installed"; exit 1; }
  echo "== installed under DESTDIR, prefix /$1"
  (cd "$dest" && find . | sort)
}

DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >/dev/null
check_tree usr

rm -rf "${dest:?}"/*
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
DESTDIR=$dest "$cmake" --install "$build" >/dev/null
check_tree "${configured#/}"
