#!/usr/bin/env bash
# CI stage: the thread tests built with ThreadSanitizer. Bounded to a few minutes; where the
# compiler cannot build or run a ThreadSanitizer program, says so in one line and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/tsan
mkdir -p build

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' > "$probe/probe.cpp"
if ! g++ -fsanitize=thread "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null || ! "$probe/probe"; then
  echo "ThreadSanitizer stage: skipped (g++ cannot build or run a -fsanitize=thread program here)"
  exit 0
fi

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADKQ_WERROR=ON \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
      > "$build.log"
cmake --build "$build" -j "$jobs" --target loadkq_thread_tests loadkq_tests handle_thread_tests
# Every report fails the stage; the rounds are fixed, so the time is bounded.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
timeout 600 "$build/bin/loadkq_thread_tests" --gtest_repeat=3 --gtest_brief=1
timeout 300 "$build/bin/loadkq_tests" --gtest_filter='*Concurrent*' --gtest_brief=1
timeout 300 "$build/bin/handle_thread_tests" --gtest_repeat=3 --gtest_brief=1
echo "ThreadSanitizer stage: no reports"
