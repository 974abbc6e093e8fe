# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
#
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DSYNTHDESK_WINDOWS_DEPS=$HOME/.cache/synthdesk/windows-deps
#
# SYNTHDESK_WINDOWS_DEPS (a CMake variable, or else the environment variable of
# that name) is the folder that scripts/windows_deps.sh fills with the Windows
# builds of the libraries the editor uses. Programs are linked with libgcc,
# libstdc++ and winpthread built in, so an .exe needs no DLL beside it, and
# they run on this machine under wine (tests, try_run, gtest_discover_tests).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SYNTHDESK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${SYNTHDESK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SYNTHDESK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${SYNTHDESK_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${SYNTHDESK_MINGW_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB       ${SYNTHDESK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "Archive indexer")

# The dependency folder: from the cache or command line first, else from the
# environment. Passed on to the small projects CMake builds to probe the
# compiler, which read this file again.
if(NOT SYNTHDESK_WINDOWS_DEPS AND DEFINED ENV{SYNTHDESK_WINDOWS_DEPS})
  set(SYNTHDESK_WINDOWS_DEPS "$ENV{SYNTHDESK_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SYNTHDESK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${SYNTHDESK_MINGW_TRIPLE})
if(SYNTHDESK_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${SYNTHDESK_WINDOWS_DEPS}")
endif()
set(CMAKE_PREFIX_PATH ${CMAKE_FIND_ROOT_PATH})

# Build tools come from this machine; headers, libraries and packages only
# from the Windows folders above, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config likewise sees only the Windows .pc files, not the Linux ones.
set(_synthdesk_pc_dirs "")
foreach(_root IN LISTS CMAKE_FIND_ROOT_PATH)
  list(APPEND _synthdesk_pc_dirs "${_root}/lib/pkgconfig" "${_root}/share/pkgconfig")
endforeach()
string(REPLACE ";" ":" _synthdesk_pc_dirs "${_synthdesk_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_synthdesk_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(_synthdesk_pc_dirs)
unset(_root)

# Windows programs run here under wine.
find_program(SYNTHDESK_WINE wine)
if(SYNTHDESK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${SYNTHDESK_WINE}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()

# wine's first start builds its prefix (10-30 s), longer than
# gtest_discover_tests waits for a test program to list its tests: build the
# prefix once here, at configure time, if it is not there yet (unless
# SYNTHDESK_PREPARE_WINE is OFF, as for builds that run nothing).
if(NOT DEFINED SYNTHDESK_PREPARE_WINE)
  set(SYNTHDESK_PREPARE_WINE ON)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SYNTHDESK_PREPARE_WINE)
if(SYNTHDESK_WINE AND SYNTHDESK_PREPARE_WINE)
  if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
    set(_synthdesk_wineprefix "$ENV{WINEPREFIX}")
  else()
    set(_synthdesk_wineprefix "$ENV{HOME}/.wine")
  endif()
  if(NOT EXISTS "${_synthdesk_wineprefix}/system.reg")
    message(STATUS "Preparing the wine prefix ${_synthdesk_wineprefix}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all
                            ${SYNTHDESK_WINE} wineboot --init
                    OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
    find_program(SYNTHDESK_WINESERVER wineserver)
    if(SYNTHDESK_WINESERVER)
      execute_process(COMMAND ${SYNTHDESK_WINESERVER} --wait
                      OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
    endif()
  endif()
  unset(_synthdesk_wineprefix)
endif()

# The compiler's own runtime and winpthread linked in: no DLLs to ship.
set(_synthdesk_static_runtime "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_synthdesk_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_synthdesk_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_synthdesk_static_runtime}")
unset(_synthdesk_static_runtime)
