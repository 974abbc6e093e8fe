#!/usr/bin/env bash
# Makes the macOS app icon (data/macos/Synthdesk.icns) from the desktop icon,
# with Debian's librsvg2-bin and icnsutils (installed when missing). Run again when the icon changes;
# the result is kept in the repository (a Mac build needs no tool for it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The two tools, installed when missing (Debian's librsvg2-bin and icnsutils).
missing=()
for package in librsvg2-bin icnsutils; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        { echo "macos_icon: could not install ${missing[*]}" >&2; exit 1; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 32 128 256 512; do
    rsvg-convert -w "$size" -h "$size" "$root/data/org.synthdesk.Synthdesk.svg" -o "$work/icon-$size.png"
    pngs+=("$work/icon-$size.png")
done
png2icns "$root/data/macos/Synthdesk.icns" "${pngs[@]}" >/dev/null
echo "wrote data/macos/Synthdesk.icns"
