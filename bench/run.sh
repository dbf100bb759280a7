#!/usr/bin/env bash
# Builds the benchmarks, makes the work file (a 10-minute 44.1 kHz mono recording made from the
# test recordings, cached in the build folder) and prints the table of ratios: dctlab's coding
# stage against the NumPy/SciPy peer on every cell, the transform passes against FFTW's DCT
# plans, a step sweep against a plain read, the whole dctlab-cli run against the stage, and its
# peak memory against the run's arrays.
# Usage: bench/run.sh [--quick]
#   --quick: one repetition of each dctlab figure and no hand-tuned peer (a few minutes less)
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
[[ "${1:-}" == "--quick" ]] && options=(--repeat 1 --no-tuned)

scripts/ensure-packages.sh build bench
command -v sox >/dev/null || { echo "bench/run.sh needs sox (scripts/ensure-packages.sh test)" >&2; exit 1; }
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default --target core_bench stage_bench dctlab-cli

work=$(bench/make_work_file.sh)

/usr/bin/python3 bench/compare.py --work "$work" --bin build/bin "${options[@]}"
rm -f build/bench/work10Compress.dct build/bench/work10Restore.wav
