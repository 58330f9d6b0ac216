#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; results go to standard output and, as JSON,
# to build/bench/results/. Extra arguments are passed to every benchmark program, e.g.
#   bash bench/run.sh --benchmark_filter=float64
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOADKQ_BUILD_BENCH=ON \
      -DLOADKQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target \
      bench_load bench_select
mkdir -p "$build/results"

# Short runs, so that the whole set finishes in well under two minutes: each case measures for
# a tenth of a second, three times over, and reports the mean, median and spread. The name-list
# cases take seconds per call and run once.
for program in bench_load bench_select; do
    repeat=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
    [ "$program" = bench_select ] && repeat=()
    echo "== $program"
    "$build/bin/$program" --benchmark_min_time=0.1 "${repeat[@]}" \
        --benchmark_out="$build/results/$program.json" --benchmark_out_format=json "$@"
done
