#!/usr/bin/env bash
# Makes the benchmarks' work file once: ten minutes of mono 44.1 kHz audio made from the test
# recordings (speech and two short sounds, resampled without dither so the bytes are the same
# every time, repeated and cut). Prints its path.
# Usage: bench/make_work_file.sh   (from the repository root, after a default build)
set -euo pipefail
testdata=$(sed -n 's/^DCTLAB_TESTDATA:PATH=//p' build/CMakeCache.txt)
work=build/bench/work10.wav
if [[ ! -f $work ]]; then
  mkdir -p build/bench
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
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
echo "$work"
