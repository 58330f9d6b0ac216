#!/usr/bin/env bash
# Builds and runs every test: a warnings-as-errors build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/check -G Ninja -DLOADKQ_WERROR=ON -DLOADKQ_BUILD_BENCH=ON
cmake --build build/check -j "$jobs"
ctest --test-dir build/check --output-on-failure --no-tests=error -j "$jobs"

# Release too, warnings as errors: the optimiser's own warnings show only there.
cmake -S . -B build/release -G Ninja -DLOADKQ_WERROR=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DLOADKQ_WERROR=ON -DLOADKQ_SANITIZE=ON \
      -DCMAKE_BUILD_TYPE=Debug
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs"

bash scripts/ci_tsan.sh
bash scripts/ci_m32.sh
bash scripts/ci_quickstart.sh   # the README quick start, as pasted
bash scripts/ci_python_readme.sh build/check   # python/README.md's pip command and examples
bash scripts/ci_bench.sh
bash scripts/ci_fuzz.sh
bash scripts/windows.sh
