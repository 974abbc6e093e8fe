#!/usr/bin/env bash
# Makes the macOS app icon (data/macos/Synthdesk.icns) from the desktop icon,
# with Debian's librsvg2-bin and icnsutils. Run again when the icon changes;
# the result is kept in the repository (a Mac build needs no tool for it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in rsvg-convert png2icns; do
    command -v "$tool" >/dev/null || { echo "macos_icon: $tool is missing (librsvg2-bin, icnsutils)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 32 128 256 512; do
    rsvg-convert -w "$size" -h "$size" "$root/data/org.synthdesk.Synthdesk.svg" -o "$work/icon-$size.png"
    pngs+=("$work/icon-$size.png")
done
png2icns "$root/data/macos/Synthdesk.icns" "${pngs[@]}" >/dev/null
echo "wrote data/macos/Synthdesk.icns"
