#!/usr/bin/env bash
# Installs what is missing, builds dctlab and runs every test:
#   1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. the fuzz targets for a bounded time (DCTLAB_FUZZ_SECONDS per target, default 60),
#   3. the whole suite on the optimised build, ending with CTest's summary.
# Tests that play sound run against a private PulseAudio server with a null sink (scripts/null-sink.sh).
# ./test.sh --quick runs only the last stage.
set -euo pipefail
cd "$(dirname "$0")"
quick=0
[[ ${1:-} == --quick ]] && quick=1
scripts/ensure-packages.sh build test
jobs=$(nproc)

# The players' tests play and record sound on a private PulseAudio server with a null sink;
# everything started for it is stopped by PID when this script ends, however it ends.
source scripts/null-sink.sh
trap null_sink_stop EXIT
trap 'exit 130' INT TERM
null_sink_start

if ((!quick)); then
  echo "== whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  [[ -f build-asan/build.ninja ]] || cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan --parallel "$jobs"

  echo "== fuzzing"
  tests/fuzz/run.sh "${DCTLAB_FUZZ_SECONDS:-60}"
fi

echo "== whole suite"
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
# What the tests use; the benchmarks and the screenshot maker (`extras`) are built by
# `cmake --build --preset default` and by the benchmark scripts.
cmake --build --preset default --target all
ctest --preset default --parallel "$jobs"
