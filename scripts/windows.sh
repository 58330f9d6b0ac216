#!/usr/bin/env bash
# Windows stage: cross-builds LoadKq.dll, kq3.dll and the tests for 32- and 64-bit Windows with
# the mingw-w64 compilers and runs the tests under wine. When the compilers or wine cannot be
# installed it says so in one line and exits 0, so that the rest of CI still runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole stage is bounded: a hang fails it after 15 minutes (it takes about 3 on 2 cores).
if [ -z "${LOADKQ_WINDOWS_BOUNDED:-}" ]; then
  LOADKQ_WINDOWS_BOUNDED=1 exec timeout -k 10 900 bash "$0" "$@"
fi
root=$PWD
out=$root/build/windows
jobs=$(nproc)
arches=(i686 x86_64)

skip() {
  echo "windows stage skipped: $*"
  exit 0
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$@" >"$out/apt.log" 2>&1
}

mkdir -p "$out"
missing=()
for package in g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 libgtest-dev; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  { $sudo apt-get update -q >"$out/apt.log" 2>&1 && apt_install "${missing[@]}"; } ||
    skip "cannot install ${missing[*]} (see $out/apt.log)"
fi
# 32-bit programs need wine32 from the i386 architecture.
if ! installed wine32:i386; then
  echo "installing: wine32:i386"
  { $sudo dpkg --add-architecture i386 && $sudo apt-get update -q >"$out/apt.log" 2>&1 &&
    apt_install wine32:i386; } || echo "wine32 cannot be installed; 32-bit tests will not run"
fi
for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || skip "$tool not found"
done
[ -d /usr/src/googletest ] || skip "no GoogleTest sources in /usr/src/googletest"

# One wine prefix for both architectures, made after wine32 is in place (a prefix made
# without it cannot run 32-bit programs). No display, no add-on installers.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ] || ! installed wine32:i386 ||
   [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
# A persistent server and a booted prefix: otherwise every test program waits for wine to
# start up.
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
timeout 120 wineboot -i >"$out/wineboot.log" 2>&1 || skip "wineboot failed (see $out/wineboot.log)"

for arch in "${arches[@]}"; do
  triple=$arch-w64-mingw32
  toolchain=$root/cmake/toolchains/$triple.cmake
  deps=$out/$arch-deps
  # GoogleTest built with the same cross compiler, once.
  if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$out/$arch-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
    cmake --build "$out/$arch-gtest" -j "$jobs" --target install >/dev/null
  fi
  cmake -S . -B "$out/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLOADKQ_WINDOWS_PREFIX="$deps" -DLOADKQ_WERROR=ON -DLOADKQ_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$out/$arch" -j "$jobs"
  if [ "$arch" = i686 ] && ! installed wine32:i386; then
    echo "windows stage: $arch built, not tested (no wine32)"
    continue
  fi
  echo "windows stage: testing $arch under $(wine --version)"
  ctest --test-dir "$out/$arch" --output-on-failure -j "$jobs" --timeout 120
done
