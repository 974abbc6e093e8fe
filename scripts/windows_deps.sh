#!/usr/bin/env bash
# Builds the libraries the editor links on Windows (x86-64, MinGW-w64 with posix
# threads) from Debian's own source packages, with Debian's patches applied, and
# installs them as static libraries and headers into one folder:
#
#   scripts/windows_deps.sh [PREFIX]
#
# PREFIX defaults to $SYNTHDESK_WINDOWS_DEPS, else ~/.cache/synthdesk/windows-deps.
# Pass the same folder to CMake as SYNTHDESK_WINDOWS_DEPS together with
# cmake/mingw-w64-x86_64.cmake.
#
# Each library leaves a stamp in PREFIX/.stamps; a library whose stamp matches
# its recipe and the toolchain file is not built again, so a second run does
# nothing. Sources come through a private apt source list and private
# state/cache folders: the system's apt configuration is left as it is.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
prefix=${1:-${SYNTHDESK_WINDOWS_DEPS:-$HOME/.cache/synthdesk/windows-deps}}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
stamps="$prefix/.stamps"
logs="$prefix/.logs"
jobs=$(nproc 2>/dev/null || echo 1)
(( jobs > 2 )) && jobs=2
mirror="http://deb.debian.org/debian"
suite="bookworm"

die() { echo "windows_deps: error: $*" >&2; exit 1; }

# ---- host packages -----------------------------------------------------------
host_packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine64 wine fonts-dejavu-core
  cmake make dpkg-dev
  tcl
)
missing=()
for p in "${host_packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "windows_deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq \
    || die "apt-get update failed"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || die "apt-get install ${missing[*]} failed"
fi

# ---- recipes -----------------------------------------------------------------
# Source package, the upstream version the editor is written against, recipe.
libraries=(
  "rtmidi          5.0   build_rtmidi"
  "rtaudio         5.2   build_rtaudio"
  "glfw3           3.3   build_glfw3"
  "imgui           1.86  build_imgui"
  "googletest      1.12  build_googletest"
  "nlohmann-json3  3.11  build_nlohmann_json"
  "sqlite3         3.40  build_sqlite3"
)

# Configures, builds and installs a CMake source tree for Windows: cmake_install SRC BUILD [OPTIONS...]
cmake_install() {
  local src=$1 build=$2; shift 2
  cmake --no-warn-unused-cli -S "$src" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSYNTHDESK_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF \
    -DSYNTHDESK_PREPARE_WINE=OFF \
    "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# Tidies a pkg-config file installed into PREFIX: pc_fix FILE [WINDOWS_LIBS...]
# Only static libraries live there, so the private libraries belong to every
# link, together with the Windows system libraries the archive calls (which
# some upstream .pc files leave out). Paths are made relative to the file, so
# PREFIX may move.
pc_fix() {
  local pc=$1; shift
  local private
  private=$(sed -n 's/^Libs\.private:[[:space:]]*//p' "$pc")
  sed -i -e '/^Libs\.private:/d' -e '/^Requires\.private:[[:space:]]*$/d' \
    -e "s|^Libs:.*|& $private ${*/#/-l}|" -e 's/[[:space:]]*$//' \
    -e "s|$prefix|\${pcfiledir}/../..|g" "$pc"
}

build_rtmidi() {
  cmake_install "$1" "$2" \
    -DRTMIDI_API_WINMM=ON -DRTMIDI_API_JACK=OFF -DRTMIDI_API_ALSA=OFF \
    -DRTMIDI_BUILD_TESTING=OFF
  pc_fix "$prefix/lib/pkgconfig/rtmidi.pc" winmm
  # Installed as RtMidi-config.cmake, a name find_package(RtMidi) never tries.
  mv "$prefix/share/rtmidi/RtMidi-config.cmake" "$prefix/share/rtmidi/RtMidiConfig.cmake"
  mv "$prefix/share/rtmidi/RtMidi-config-version.cmake" "$prefix/share/rtmidi/RtMidiConfigVersion.cmake"
  # Its target leaves out the header folder (the install folder variable is
  # still unset where rtmidi names it): the same folders as rtaudio's target.
  cat >>"$prefix/share/rtmidi/RtMidiConfig.cmake" <<'CMAKE'

get_filename_component(_rtmidi_prefix "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set_target_properties(RtMidi::rtmidi PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_rtmidi_prefix}/include;${_rtmidi_prefix}/include/rtmidi")
unset(_rtmidi_prefix)
CMAKE
}

build_rtaudio() {
  cmake_install "$1" "$2" \
    -DRTAUDIO_API_WASAPI=ON -DRTAUDIO_API_DS=ON -DRTAUDIO_API_ASIO=OFF \
    -DRTAUDIO_API_JACK=OFF -DRTAUDIO_API_ALSA=OFF -DRTAUDIO_API_PULSE=OFF \
    -DRTAUDIO_API_OSS=OFF -DRTAUDIO_BUILD_TESTING=OFF
  pc_fix "$prefix/lib/pkgconfig/rtaudio.pc" dsound ksuser mfplat mfuuid wmcodecdspuuid winmm ole32
}

build_glfw3() {
  cmake_install "$1" "$2" \
    -DGLFW_BUILD_DOCS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_INSTALL=ON
  pc_fix "$prefix/lib/pkgconfig/glfw3.pc"
}

build_googletest() {
  cmake_install "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  local pc
  for pc in gtest gtest_main gmock gmock_main; do pc_fix "$prefix/lib/pkgconfig/$pc.pc"; done
}

build_nlohmann_json() {
  cmake_install "$1" "$2" -DJSON_BuildTests=OFF -DJSON_Install=ON
  pc_fix "$prefix/share/pkgconfig/nlohmann_json.pc"
}

# Debian's sqlite3 source is SQLite's full tree; its own build makes the
# amalgamation (one sqlite3.c, with FTS5 in it) on this machine, with this
# machine's compiler and tclsh. That one file is then compiled for Windows
# into a static archive, with full-text search (FTS5) on and threads safe.
build_sqlite3() {
  local src=$1 build=$2 version=$3
  mkdir -p "$build/native" "$prefix/lib/pkgconfig" "$prefix/include"
  (cd "$build/native" && "$src/configure" --disable-tcl --enable-fts5 && make sqlite3.c)
  local triple=x86_64-w64-mingw32
  "$triple-gcc-posix" -O2 -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$build/native/sqlite3.c" -o "$build/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
  install -m 644 "$build/native/sqlite3.h" "$build/native/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

# Debian's imgui source builds with a plain Makefile and stb from the system;
# here the core, the GLFW and OpenGL 3 backends and the std::string helpers go
# into one static archive with imgui's own copies of stb_truetype/stb_rect_pack.
# Headers keep the layout of /usr/include/imgui (backends/ beneath it).
build_imgui() {
  local src=$1 build=$2 version=$3 wrap="$2-project"
  mkdir -p "$wrap"
  cat >"$wrap/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(imgui VERSION ${IMGUI_VERSION} LANGUAGES CXX)
find_package(glfw3 3.3 REQUIRED CONFIG)
set(S ${IMGUI_SOURCE})
add_library(imgui STATIC
  ${S}/imgui.cpp ${S}/imgui_draw.cpp ${S}/imgui_tables.cpp
  ${S}/imgui_widgets.cpp ${S}/imgui_demo.cpp
  ${S}/backends/imgui_impl_glfw.cpp ${S}/backends/imgui_impl_opengl3.cpp
  ${S}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui
  PRIVATE ${S} ${S}/backends
  INTERFACE $<INSTALL_INTERFACE:include/imgui>)
target_link_libraries(imgui PUBLIC glfw)
install(TARGETS imgui EXPORT imguiTargets ARCHIVE DESTINATION lib)
install(FILES
  ${S}/imconfig.h ${S}/imgui.h ${S}/imgui_internal.h
  ${S}/imstb_rectpack.h ${S}/imstb_textedit.h ${S}/imstb_truetype.h
  ${S}/misc/cpp/imgui_stdlib.h
  DESTINATION include/imgui)
install(FILES
  ${S}/backends/imgui_impl_glfw.h ${S}/backends/imgui_impl_opengl3.h
  ${S}/backends/imgui_impl_opengl3_loader.h
  DESTINATION include/imgui/backends)
install(EXPORT imguiTargets NAMESPACE imgui:: DESTINATION lib/cmake/imgui)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/imguiConfig.cmake
  "include(CMakeFindDependencyMacro)\n"
  "find_dependency(glfw3 3.3)\n"
  "include(\${CMAKE_CURRENT_LIST_DIR}/imguiTargets.cmake)\n")
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/imguiConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imguiConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/imguiConfigVersion.cmake DESTINATION lib/cmake/imgui)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/imgui.pc
  "prefix=${CMAKE_INSTALL_PREFIX}\n"
  "libdir=\${prefix}/lib\n"
  "includedir=\${prefix}/include/imgui\n\n"
  "Name: imgui\n"
  "Description: Bloat-free Immediate Mode Graphical User interface for C++\n"
  "Version: ${IMGUI_VERSION}\n"
  "Requires: glfw3\n"
  "Libs: -L\${libdir} -limgui\n"
  "Cflags: -I\${includedir}\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imgui.pc DESTINATION lib/pkgconfig)
EOF
  cmake_install "$wrap" "$build" -DIMGUI_SOURCE="$src" -DIMGUI_VERSION="$version"
  pc_fix "$prefix/lib/pkgconfig/imgui.pc"
}

# ---- what is left to build ---------------------------------------------------
# A stamp holds the Debian version built and a digest of the recipe and the
# toolchain file: a changed recipe or toolchain builds that library again.
recipe_digest() {
  { declare -f "$1" cmake_install pc_fix; cat "$toolchain"; } | sha256sum | cut -c1-16
}

todo=()
for entry in "${libraries[@]}"; do
  read -r pkg want recipe <<<"$entry"
  stamp="$stamps/$pkg"
  if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$(recipe_digest "$recipe")" ]; then
    echo "$pkg $(sed -n 1p "$stamp"): already built"
  else
    todo+=("$entry")
  fi
done

if (( ${#todo[@]} )); then
  work=$(mktemp -d "${TMPDIR:-/tmp}/synthdesk-windows-deps.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$stamps" "$logs" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$work/sources.list"
  apt_private=(
    -o Dir::Etc::SourceList="$work/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/lists"
    -o Dir::Cache="$work/cache"
  )
  # As root apt hands downloads to its _apt user, who cannot write to the
  # private folders; download as the caller instead.
  [ "$(id -u)" -ne 0 ] || apt_private+=(-o APT::Sandbox::User=root)
  apt-get -qq "${apt_private[@]}" update >"$logs/apt-update.log" 2>&1 \
    || { tail -n 20 "$logs/apt-update.log" >&2; die "could not read the source index of $mirror $suite"; }

  for entry in "${todo[@]}"; do
    read -r pkg want recipe <<<"$entry"
    log="$logs/$pkg.log"
    dl="$work/src/$pkg"
    mkdir -p "$dl"
    : >"$log"
    (cd "$dl" && apt-get -q "${apt_private[@]}" source --download-only "$pkg") >>"$log" 2>&1 \
      || { tail -n 20 "$log" >&2; die "$pkg: downloading the source package failed (log: $log)"; }
    dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n 1)
    [ -n "$dsc" ] || die "$pkg: no .dsc downloaded (log: $log)"
    version=$(basename "$dsc" .dsc); version=${version#"${pkg}_"}   # e.g. 5.0.0-3
    upstream=${version%-*}; upstream=${upstream%%[+~]*}               # e.g. 5.0.0
    case "$upstream." in
      "$want".*) ;;
      *) die "$pkg: Debian offers $version, the editor is written against $want" ;;
    esac
    tree="$dl/tree"
    dpkg-source -x "$dsc" "$tree" >>"$log" 2>&1 \
      || { tail -n 20 "$log" >&2; die "$pkg: unpacking $dsc failed (log: $log)"; }
    # The recipe runs with errexit in force (which a tested command would lose).
    set +e
    (set -e; "$recipe" "$tree" "$dl/build" "$upstream") >>"$log" 2>&1
    status=$?
    set -e
    if (( status != 0 )); then
      tail -n 30 "$log" >&2
      die "$pkg $version: build failed (log: $log)"
    fi
    printf '%s\n%s\n' "$version" "$(recipe_digest "$recipe")" >"$stamps/$pkg"
    echo "$pkg $version: built"
    rm -rf "$dl"
  done
fi

echo "PREFIX $prefix"
