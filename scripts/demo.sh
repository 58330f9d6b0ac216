#!/usr/bin/env bash
# Builds the library and runs the example host on the shipped example file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DLOADKQ_BUILD_TESTS=OFF >/dev/null
cmake --build build
./build/bin/info_host examples/example.kq3 ./build/lib/libLoadKq.so
