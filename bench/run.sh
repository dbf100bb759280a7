#!/usr/bin/env bash
# Builds the benchmarks and runs them: the transform pair per block length and the quantizer's
# step search over a million coefficients. Extra arguments go to Google Benchmark
# (e.g. --benchmark_filter=DctPair).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh build bench
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default --target core_bench
build/bin/core_bench "$@"
