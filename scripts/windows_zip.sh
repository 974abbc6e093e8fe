#!/usr/bin/env bash
# The Windows package: build-win/Synthdesk-<version>-windows-x64.zip with
# synthdesk.exe (no installer, no DLL beside it), the fonts it draws with, the
# licences of what is built into it, and a short README.
# Usage: scripts/windows_zip.sh [BUILD_DIR]   (build-win unless given)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win}")
deps=${SYNTHDESK_WINDOWS_DEPS:-$HOME/.cache/synthdesk/windows-deps}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$build/wineprefix}

bash "$root/scripts/windows_deps.sh" "$deps"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DSYNTHDESK_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNTHDESK_GUI=ON -DSYNTHDESK_BENCH=OFF
cmake --build "$build" -j "$jobs" --target synthdesk

version=$(sed -n 's/^project(synthdesk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="Synthdesk-$version-windows-x64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage/fonts" "$stage/licences"
x86_64-w64-mingw32-strip -o "$stage/synthdesk.exe" "$build/synthdesk.exe"
cp "$build/fonts/DejaVuSans.ttf" "$build/fonts/DejaVuSansMono.ttf" "$stage/fonts/"
# What is built into the program, with Debian's record of each one's licence.
licence() {  # licence NAME DEBIAN_PACKAGE
    local file=/usr/share/doc/$2/copyright
    [ -r "$file" ] || { echo "windows_zip: $file is missing (package $2)" >&2; exit 1; }
    cp "$file" "$stage/licences/$1.txt"
}
licence DejaVu-fonts fonts-dejavu-core
licence RtMidi librtmidi-dev
licence RtAudio librtaudio-dev
licence GLFW libglfw3-dev
licence Dear-ImGui libimgui-dev
licence nlohmann-json nlohmann-json3-dev
licence MinGW-w64-runtime mingw-w64-common
licence GCC-runtime-libraries gcc-mingw-w64-base
sed -e "s/@VERSION@/$version/g" "$root/data/windows/README.txt" | sed 's/$/\r/' >"$stage/README.txt"
(cd "$build/package" && rm -f "../$name.zip" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "wrote $build/$name.zip"
