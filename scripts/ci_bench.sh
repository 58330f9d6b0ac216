#!/usr/bin/env bash
# CI smoke run of the benchmarks: builds them and runs both once on a small size, so that they
# keep working. No thresholds: timings on a shared CI machine prove nothing. Bounded: the
# build and the run together take well under a minute on two cores; ten minutes means a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
case "$(uname -m)" in
  x86_64 | amd64) ;;
  *)
    echo "ci_bench: the side-by-side benchmark needs an x86-64 CPU; benchmark smoke run skipped"
    exit 0
    ;;
esac
if ! pkg-config --exists sndfile 2>/dev/null; then
  echo "ci_bench: libsndfile (libsndfile1-dev) is not installed; benchmark smoke run skipped"
  exit 0
fi
if ! LOADKQ_BENCH_BUILD=${LOADKQ_BENCH_BUILD:-build/bench-smoke} \
  timeout 600 bash bench/run --mib 8 --thread-mib 4 --rounds 1 >/dev/null; then
  echo "ci_bench: benchmark smoke run failed or took over ten minutes" >&2
  exit 1
fi
echo "ci_bench: benchmark smoke run done"
