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

testdata=$(sed -n 's/^DCTLAB_TESTDATA:PATH=//p' build/CMakeCache.txt)
work=build/bench/work10.wav
if [[ ! -f $work ]]; then
  mkdir -p build/bench
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # Speech and two short sounds, resampled to 44.1 kHz without dither (so the file is the same
  # every time), repeated and cut to exactly 10 minutes.
  parts=()
  for f in real_speech_espeak_60s real_alsa_Front_Center tool_ffmpeg_LIST_Front_Left; do
    sox -R -D "$testdata/$f.wav" -r 44100 -b 16 -c 1 "$tmp/$f.wav"
    parts+=("$tmp/$f.wav")
  done
  all=()
  for _ in $(seq 10); do all+=("${parts[@]}"); done
  sox -R "${all[@]}" "$tmp/work.wav" trim 0 600
  mv "$tmp/work.wav" "$work"
fi

/usr/bin/python3 bench/compare.py --work "$work" --bin build/bin "${options[@]}"
rm -f build/bench/work10Compress.dct build/bench/work10Restore.wav
