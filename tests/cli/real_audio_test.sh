#!/usr/bin/env bash
# Runs dctlab-cli on the real recordings at the smallest, a middle and the largest block size
# and a high, a middle and the lowest target, and checks that both files are written, that the
# targets are met, that every archive decompresses to exactly the .dct file and that dctlab's
# coder decodes back to the indices; on three of the cells, that encode then decode gives the
# restored file byte for byte.
# Usage: real_audio_test.sh PATH/TO/dctlab-cli TESTDATA_DIR
# Without the recordings, generated ones of the same kinds stand in (tests/cli/recordings.sh).
set -euo pipefail
cli=$(realpath "$1")
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/recordings.sh"
recordings "$work" "$data"
# One cell: a run on its own copy of the recording in a folder of its own, so that cells run side
# by side (as many as there are cores) without sharing an output; their reports are printed in
# order once all are done.
cell() {
  local wav=$1 block=$2 psnr=$3 dir=$4
  mkdir -p "$dir"
  cp "$wav" "$dir/"
  wav=$dir/$(basename "$wav")
  "$cli" run "$wav" --block "$block" --psnr "$psnr" --json >"$dir/r.json"
  python3 - "$dir/r.json" "$wav" "$psnr" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1])); src = sys.argv[2]; target = int(sys.argv[3])
for f in (r["compressed_file"], r["restored_file"]):
    assert os.path.getsize(f) >= 44, f
assert r["psnr_db"] <= target, r
assert all(r["verified"].values()), r["verified"]  # every archive holds exactly the .dct bytes
assert all(v > 1 for v in r["ratios"].values()), r["ratios"]
assert r["coder"]["verified"] is True, r["coder"]
print(f'{os.path.basename(src)} block {r["block"]} target {target}: step {r["step"]}, '
      f'{r["passes"]} passes, PSNR {r["psnr_db"]:.2f} dB, SNR {r["snr_db"]:.2f} dB, {r["stage_ms"]} ms; '
      f'ratios {r["ratios"]}')
PY
  case "$block/$psnr" in
    16/50 | 256/35 | 4096/15)
      "$cli" encode "$wav" --block "$block" --psnr "$psnr" -o "$dir/c.dctz" >/dev/null
      "$cli" decode "$dir/c.dctz" -o "$dir/d.wav"
      cmp "$dir/d.wav" "${wav%.wav}Restore.wav"
      echo "  encode, decode: the restored file byte for byte" ;;
  esac
  rm -rf "$dir"/*
}
cells=()
mkdir "$work/cells"
for wav in "$work"/*.wav; do
  for block in 16 256 4096; do for psnr in 50 35 15; do
    dir=$work/cells/${#cells[@]}
    cells+=("$dir")
    while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
    # (A cell stops at its first failing command: set -e holds inside, not in an || list.)
    ( set +e; (set -e; cell "$wav" "$block" "$psnr" "$dir") >"$dir.log" 2>&1; echo $? >"$dir.status" ) &
  done; done
done
wait
failed=0
for dir in "${cells[@]}"; do
  cat "$dir.log"
  [[ $(cat "$dir.status") == 0 ]] || failed=1
done
exit $failed
