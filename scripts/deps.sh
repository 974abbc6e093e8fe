#!/usr/bin/env bash
# The one list of Debian packages this project needs. Installs whatever is missing,
# without questions. Safe to run again: it does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libopengl-dev libfontconfig-dev fonts-dejavu-core
  librtmidi-dev librtaudio-dev
  libsqlite3-dev libglib2.0-0
  libgtk-3-dev
  jackd2 libjack-jackd2-dev
  xvfb xauth x11-apps x11-utils imagemagick xdotool
  desktop-file-utils appstream librsvg2-bin
  python3 perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time scheduling; answer no without asking.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
