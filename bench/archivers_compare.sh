#!/usr/bin/env bash
# Side by side: archive size, ratio (source WAV bytes / archive bytes, as the window shows it),
# wall and CPU time of rar -m3, rk -mx and bzip -z against bzip2 -9, xz -9 and 7z's own PPMd, on
# .dct files. Prints figures, asserts nothing.
# Usage: bench/archivers_compare.sh BIN_DIR FILE.dct...   (the source WAV is FILE less
# "Compress.dct" plus ".wav"; without it the .dct's own size is the numerator)
set -euo pipefail
bin=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-3}

# "WALL_MS CPU_MS": the medians over RUNS runs of a command's wall time and its user + system
# time. On a loaded machine the wall time waits for the CPU; the CPU time does not.
time_ms() {
  local wall=() cpu=() r line TIMEFORMAT='%R %U %S'
  for ((r = 0; r < runs; r++)); do
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    read -r w u s <<<"$line"
    wall+=("$(awk -v w="$w" 'BEGIN { printf "%d", w * 1000 }')")
    cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1000 }')")
  done
  local mid=$(((runs + 1) / 2))
  echo "$(printf '%s\n' "${wall[@]}" | sort -n | sed -n "${mid}p") $(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "${mid}p")"
}

printf '%-34s %-12s %9s %7s %8s %7s\n' file archiver bytes ratio wall_ms cpu_ms
for dct in "$@"; do
  base=$(basename "$dct")
  wav=${dct%Compress.dct}.wav
  [[ -f $wav ]] || wav=$dct
  source_bytes=$(stat -c %s "$wav")
  cp "$dct" "$work/a.dct"
  cd "$work"
  declare -A cmd=(
    ["rar -m3"]="$bin/rar a -m3 a.rar a.dct"
    ["rk -mx"]="$bin/rk -mx a.rk a.dct"
    ["bzip -z"]="$bin/bzip a.dct -z"
    ["bzip2 -9"]="sh -c 'bzip2 -9 -c a.dct > b.bz2'"
    ["xz -9"]="sh -c 'xz -9 -c a.dct > a.xz'"
    ["7z PPMd mx5"]="sh -c 'rm -f p5.7z; 7z a -m0=PPMd -mx5 p5.7z a.dct'"
    ["7z PPMd mx9"]="sh -c 'rm -f p9.7z; 7z a -m0=PPMd -mx9 p9.7z a.dct'"
  )
  declare -A out=(["rar -m3"]=a.rar ["rk -mx"]=a.rk ["bzip -z"]=a.dct.bz2 ["bzip2 -9"]=b.bz2
    ["xz -9"]=a.xz ["7z PPMd mx5"]=p5.7z ["7z PPMd mx9"]=p9.7z)
  for name in "rar -m3" "rk -mx" "bzip -z" "bzip2 -9" "xz -9" "7z PPMd mx5" "7z PPMd mx9"; do
    read -r wall cpu <<<"$(eval "time_ms ${cmd[$name]}")"
    bytes=$(stat -c %s "${out[$name]}")
    ratio=$(awk -v n="$source_bytes" -v s="$bytes" 'BEGIN { printf "%.2f", n / s }')
    printf '%-34s %-12s %9d %7s %8d %7d\n' "$base" "$name" "$bytes" "$ratio" "$wall" "$cpu"
  done
  cd - >/dev/null
  rm -f "$work"/*
done
