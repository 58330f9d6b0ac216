#!/usr/bin/env bash
# CI stage: builds the libFuzzer targets with clang and runs each for a bounded time, starting
# from its committed seeds (about a minute in all; LOADKQ_FUZZ_SECONDS sets the time per
# target). New inputs go to a scratch directory, never into the source tree; an input that
# breaks a target is kept in build/fuzz/findings and fails the stage. Without clang or its
# libFuzzer runtime the stage says so in one line and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${LOADKQ_FUZZ_SECONDS:-15}
targets=(parser reader_calls names load handle)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$work/probe" >/dev/null 2>&1; then
  echo "fuzz: skipped (clang++ with libFuzzer not available; scripts/deps.sh installs it)"
  exit 0
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DLOADKQ_BUILD_FUZZ=ON -DLOADKQ_BUILD_TESTS=OFF -DLOADKQ_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
findings="$PWD/build/fuzz/findings"
mkdir -p "$findings"

for target in "${targets[@]}"; do
  seeds=files
  [ "$target" = names ] && seeds=names
  mkdir -p "$work/$target/corpus"
  status=0
  # Each target runs in a directory of its own: the load target's failures log there.
  (cd "$work/$target" &&
   "$OLDPWD/build/fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
     -print_final_stats=1 -artifact_prefix="$findings/$target-" \
     corpus "$OLDPWD/tests/fuzz/corpus/$seeds") >"$work/$target.log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$target.log"
    echo "fuzz: $target broke after ${runs:-?} inputs; the input is in $findings"
    exit 1
  fi
  echo "fuzz: $target: ${runs:-?} inputs in ${seconds} s, nothing found"
done
