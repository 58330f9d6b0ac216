#!/usr/bin/env bash
# CI smoke run of the benchmarks: builds them and runs both once on a small size, so that they
# keep working. No thresholds: timings on a shared CI machine prove nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! pkg-config --exists sndfile 2>/dev/null; then
  echo "ci_bench: libsndfile (libsndfile1-dev) is not installed; benchmark smoke run skipped"
  exit 0
fi
LOADKQ_BENCH_BUILD=${LOADKQ_BENCH_BUILD:-build/bench-smoke} bash bench/run --mib 8 --rounds 1 >/dev/null
echo "ci_bench: benchmark smoke run done"
