#!/usr/bin/env bash
# The desktop entry and the AppStream description pass their validators without
# a remark, the icon renders, and the newest release described is the version
# the editor reports.
#   validate_files.sh DATA_DIR SYNTHDESK_BINARY VERSION
set -euo pipefail
data=$1
synthdesk=$2
version=$3
id=org.synthdesk.Synthdesk

# desktop-file-validate exits 0 on warnings; any line it prints is a fault here.
out=$(desktop-file-validate "$data/$id.desktop" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "desktop-file-validate: $out"
  exit 1
fi

appstreamcli validate --no-net "$data/$id.metainfo.xml"

png=$(mktemp --suffix=.png)
trap 'rm -f "$png"' EXIT
rsvg-convert -w 48 -h 48 "$data/$id.svg" -o "$png"

newest=$(grep -o '<release version="[^"]*"' "$data/$id.metainfo.xml" | head -n 1 | cut -d'"' -f2)
if [ "$newest" != "$version" ]; then
  echo "newest release in the metainfo is '$newest', the project is $version"
  exit 1
fi
reported=$("$synthdesk" --version)
if [ "$reported" != "synthdesk $version" ]; then
  echo "--version printed '$reported', the project is $version"
  exit 1
fi
echo "desktop entry, metainfo and icon valid; version $version"
