#!/usr/bin/env bash
# CI stage: the library built with -m32, and plain C hosts run against it: the C host that
# calls every export, the check of the 32-bit record layout, the libkq3 file handle from C,
# and samples past 4 GiB in a (sparse) file. Where no 32-bit toolchain can be had, says so in
# one line and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/m32
mkdir -p build

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <vector>\nint main() { return std::vector<int>(1).size() == 1 ? 0 : 1; }\n' \
  > "$probe/probe.cpp"
can_build_32() { g++ -m32 "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null && "$probe/probe"; }
if ! can_build_32; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  { $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive \
      $sudo apt-get install -y -q g++-multilib; } > "$probe/install.log" 2>&1 || true
fi
if ! can_build_32; then
  echo "32-bit stage: skipped (g++ -m32 cannot build and run a program here; needs g++-multilib)"
  exit 0
fi

# The library alone: the tests proper need a 32-bit GoogleTest, the tool 32-bit libcsv.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADKQ_WERROR=ON \
      -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DLOADKQ_BUILD_TESTS=OFF > "$build.log"
cmake --build "$build" -j "$jobs" --target LoadKq kq3_reader

hosts="$build/hosts"
mkdir -p "$hosts"
link=(-Iapi/include -I"$build/api/include" -L"$build/lib" -Wl,-rpath,"$PWD/$build/lib" -lLoadKq)
gcc -m32 -msse2 -mfpmath=sse -std=c99 -pedantic -Wall -Wextra -Werror tests/c_host_test.c -o "$hosts/c_host_test" \
    "${link[@]}"
gcc -m32 -msse2 -mfpmath=sse -std=c11 -pedantic -Wall -Wextra -Werror tests/abi32_layout_test.c \
    -o "$hosts/abi32_layout_test" -Ireader/include "${link[@]}" -lkq3
gcc -m32 -msse2 -mfpmath=sse -std=c99 -pedantic -Wall -Wextra -Werror tests/big_file_host.c \
    -o "$hosts/big_file_host" "${link[@]}"
gcc -m32 -msse2 -mfpmath=sse -std=c99 -pedantic -Wall -Wextra -Werror tests/handle_host.c \
    -o "$hosts/handle_host" -Ireader/include "${link[@]}" -lkq3

file -L "$build/lib/libLoadKq.so" | grep -q "ELF 32-bit" || { echo "libLoadKq.so is not 32-bit"; exit 1; }
"$hosts/c_host_test" examples/example.kq3
"$hosts/abi32_layout_test" examples/example.kq3 "$hosts"
"$hosts/handle_host" examples/example.kq3
status=0
"$hosts/big_file_host" offset "$hosts" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then exit "$status"; fi
echo "32-bit stage: passed"
