#!/usr/bin/env bash
# Windows stage: cross-builds LoadKq.dll, kq3.dll and the tests for 32- and 64-bit Windows with
# the mingw-w64 compilers and runs the tests under wine. When the compilers or wine cannot be
# installed it says so in one line and exits 0, so that the rest of CI still runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole stage is bounded: a hang fails it after 15 minutes (it takes about 4 on 2 cores).
if [ -z "${LOADKQ_WINDOWS_BOUNDED:-}" ]; then
  LOADKQ_WINDOWS_BOUNDED=1 exec timeout -k 10 900 bash "$0" "$@"
fi
root=$PWD
# LOADKQ_WINDOWS_BUILD: where the builds and the wine prefix go.
out=${LOADKQ_WINDOWS_BUILD:-$root/build/windows}
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2
mkdir -p "$out"

skip() {
  echo "windows stage: skipped ($*)"
  exit 0
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The -posix compilers (std::thread and std::mutex over winpthreads), wine for both
# architectures (wine32 comes from i386) and GoogleTest's sources, built here for each target.
packages=(cmake ninja-build g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
          wine32:i386 googletest)
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  } >"$out/apt.log" 2>&1 || skip "cannot install ${missing[*]}; see $out/apt.log"
fi
for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
  command -v "$tool" >/dev/null || skip "$tool not found"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || skip "no GoogleTest sources in /usr/src/googletest"

# One wine prefix for both architectures, made only now that wine32 is in place: a prefix made
# without it cannot run 32-bit programs ("could not load kernel32.dll"). No display, no add-on
# installers; message boxes return at once without one.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
# A persistent server and a booted prefix: otherwise every test program waits for wine to
# start up (about 3 s each).
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
timeout 180 wineboot -i >"$out/wineboot.log" 2>&1 || skip "wineboot failed; see $out/wineboot.log"

for arch in i686 x86_64; do
  triple=$arch-w64-mingw32
  toolchain=$root/cmake/toolchains/$triple.cmake
  deps=$out/$arch-deps
  # GoogleTest built with the same cross compiler, once.
  if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$out/$arch-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
          >"$out/$arch-gtest.log" 2>&1
    cmake --build "$out/$arch-gtest" -j "$jobs" --target install >>"$out/$arch-gtest.log" 2>&1
  fi
  cmake -S . -B "$out/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLOADKQ_WINDOWS_PREFIX="$deps" -DLOADKQ_WERROR=ON >"$out/$arch-configure.log"
  cmake --build "$out/$arch" -j "$jobs"
  echo "windows stage: testing $arch under $(wine --version)"
  ctest --test-dir "$out/$arch" --output-on-failure -j "$jobs" --timeout 120
done
