#!/usr/bin/env bash
# Windows stage: cross-builds LoadKq.dll, kq3.dll and the tests for 32- and 64-bit Windows with
# the mingw-w64 compilers and runs the tests under wine. When the compilers or wine cannot be
# installed it says so in one line and exits 0, so that the rest of CI still runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole stage is bounded: a hang fails it after 15 minutes (it takes 6 to 8 on 2 cores).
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
# architectures (wine32 comes from i386), GoogleTest's sources, built here for each target, and
# the header-only libraries of the kq3 tool; LLVM's dlltool and nm, clang and lld-link for the
# MSVC import libraries and the MSVC host; Highway's headers for the vector conversion.
packages=(cmake ninja-build g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
          wine32:i386 googletest libcli11-dev nlohmann-json3-dev llvm clang lld libhwy-dev)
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
# start up (about 3 s each). The prefix's services (services.exe, winedevice.exe, ...) start
# here, with the boot's log as their output: started by a test program instead, they would
# hold its output pipe open, and ctest would wait for it until the test's timeout.
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
boot() { timeout 180 wineboot -i >"$out/wineboot.log" 2>&1; }
if ! boot; then
  # A prefix left half made (an earlier stage stopped while making it, say) is made anew once.
  echo "windows stage: wineboot failed; making the wine prefix anew (see $out/wineboot.log)"
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1
  boot || skip "wineboot failed twice; see $out/wineboot.log"
fi

# libcsv for kq3.exe: Debian's source package, fetched through apt with a deb-src list of the
# stage's own (the system's sources stay as they are; apt checks the signatures), and compiled
# below for each target. Without it the stage builds everything but the tool.
csv_source=""
fetch_csv_source() {
  local apt_dir=$out/apt
  rm -rf "$apt_dir" && mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
       "http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
  local options=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
                 -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
                 -o APT::Sandbox::User=root -q)
  apt-get "${options[@]}" update &&
    (cd "$apt_dir/src" && apt-get "${options[@]}" source libcsv)
}
if compgen -G "$out/apt/src/libcsv-*/libcsv.c" >/dev/null ||
   fetch_csv_source >"$out/csv-source.log" 2>&1; then
  csv_source=$(dirname "$(compgen -G "$out/apt/src/libcsv-*/libcsv.c" | head -n 1)")
else
  echo "windows stage: kq3.exe not built (libcsv's source could not be fetched; see $out/csv-source.log)"
fi

for arch in i686 x86_64; do
  triple=$arch-w64-mingw32
  toolchain=$root/cmake/toolchains/$triple.cmake
  deps=$out/$arch-deps
  # What kq3.exe needs besides: the header-only CLI11 and nlohmann-json from their Debian
  # packages (their CMake files find the headers beside them), and libcsv built from source.
  if [ -n "$csv_source" ] && [ ! -f "$deps/lib/libcsv.a" ]; then
    mkdir -p "$deps/include" "$deps/lib" "$deps/share/cmake"
    cp -r /usr/include/CLI /usr/include/nlohmann "$deps/include/"
    cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
    cp "$csv_source/csv.h" "$deps/include/"
    "$triple-gcc-posix" -O2 -c "$csv_source/libcsv.c" -o "$out/$arch-libcsv.o"
    "$triple-ar" rcs "$deps/lib/libcsv.a" "$out/$arch-libcsv.o"
  fi
  # Highway is used as headers only: the same headers serve the cross compiler.
  if [ -f /usr/include/hwy/highway.h ] && [ ! -f "$deps/include/hwy/highway.h" ]; then
    mkdir -p "$deps/include" && cp -r /usr/include/hwy "$deps/include/"
  fi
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

# One package of both architectures: each build installed into its folder, the headers (the
# same for both) once, and the Windows page. A test unpacks it into an empty folder and runs a
# host of each architecture and kq3.exe from there.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/x86_64/CMakeCache.txt")
package=LoadKq-$version-windows
stage=$out/package/$package
rm -rf "$out/package" && mkdir -p "$stage/docs"
for arch in i686 x86_64; do
  folder=x64
  [ "$arch" = x86_64 ] || folder=x86
  cmake --install "$out/$arch" --prefix "$stage/$folder" >"$out/$arch-install.log"
  rm -rf "$stage/include" && mv "$stage/$folder/include" "$stage/include"
done
cp docs/windows.md docs/kq3.md "$stage/docs/"
(cd "$out/package" && cmake -E tar cf "$package.zip" --format=zip "$package")
loader() { sed -n 's/^LOADKQ_WINE_LOADER:FILEPATH=//p' "$out/$1/CMakeCache.txt"; }
cmake -DPACKAGE="$out/package/$package.zip" -DWORK="$out/package-test" \
      -DHOST_x86="$out/i686/bin/windows_host.exe" -DHOST_x64="$out/x86_64/bin/windows_host.exe" \
      "-DEMULATOR_x86=$root/cmake/toolchains/wine-run.sh;$(loader i686)" \
      "-DEMULATOR_x64=$root/cmake/toolchains/wine-run.sh;$(loader x86_64)" \
      -P tests/windows/package_test.cmake
echo "windows stage: package $out/package/$package.zip"
echo "windows stage: done in ${SECONDS} s"
