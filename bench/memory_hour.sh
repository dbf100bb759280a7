#!/usr/bin/env bash
# Peak memory of a whole run on a one-hour mono 44.1 kHz recording (about 318 MB), at every
# block size, measured with /usr/bin/time -v, next to what the run must hold: the sample store
# (6 bytes per sample) plus the run's whole-signal arrays (24 bytes per sample).
# Usage: bench/memory_hour.sh [TARGET_PSNR]   (default 35; archivers are not run)
set -euo pipefail
cd "$(dirname "$0")/.."
psnr=${1:-35}
scripts/ensure-packages.sh build bench
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default --target dctlab-cli >/dev/null
testdata=${DCTLAB_TESTDATA:-../shared/testdata}
data=build/bench-data
mkdir -p "$data"
hour=$data/hour_44100.wav
if [[ ! -f $hour ]]; then
  # An hour of speech and sounds: each recording resampled to 44.1 kHz without dither, then
  # joined, repeated and cut to exactly one hour.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  parts=()
  for f in real_speech_espeak_60s real_alsa_Front_Center tool_ffmpeg_LIST_Front_Left; do
    sox -R -D "$testdata/$f.wav" -r 44100 -b 16 -c 1 "$tmp/$f.wav"
    parts+=("$tmp/$f.wav")
  done
  sox -R "${parts[@]}" "$tmp/piece.wav"
  piece=$(soxi -D "$tmp/piece.wav")
  repeats=$(python3 -c "import math; print(math.ceil(3600 / $piece) - 1)")
  sox -R "$tmp/piece.wav" "$tmp/hour.wav" repeat "$repeats" trim 0 3600
  mv "$tmp/hour.wav" "$hour"
fi
samples=$(soxi -s "$hour")
printf 'file: %s, %d samples, %d bytes\n' "$hour" "$samples" "$(stat -c %s "$hour")"
printf '%-6s %12s %12s %8s %10s\n' block peak_MB arrays_MB ratio time_s
arrays=$((samples * 30))
for block in 16 64 256 1024 4096; do
  /usr/bin/time -v build/bin/dctlab-cli run "$hour" --block "$block" --psnr "$psnr" --no-archivers \
    >/dev/null 2>"$data/time.txt"
  peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$data/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$data/time.txt")
  python3 - "$block" "$peak_kb" "$arrays" "$wall" <<'PY'
import sys
block, peak_kb, arrays, wall = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
parts = [float(p) for p in wall.split(":")]
seconds = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
print(f"{block:<6} {peak_kb / 1024:12.0f} {arrays / 2**20:12.0f} {peak_kb * 1024 / arrays:8.3f} {seconds:10.1f}")
PY
done
rm -f "$data"/hour_44100Compress.dct "$data"/hour_44100Restore.wav "$data/time.txt"
