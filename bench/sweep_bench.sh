#!/usr/bin/env bash
# The sweep's figures, each side measured in this one run:
#   1. a full 40-cell sweep of the 10-minute work file without archivers, against 40 separate
#      `dctlab-cli run --no-archivers` calls (hyperfine, median) and against the NumPy/SciPy peer
#      doing the same 40 cells (bench/peer_sweep.py, which shares the forward pass per block too);
#   2. with the three archivers, a full sweep of the one-minute speech recording against the loop
#      of 40 `dctlab-cli run --json` calls, which do the same archiving and checking;
#   3. peak memory (/usr/bin/time) of the sweep against one single run of the same file.
# Usage: bench/sweep_bench.sh [--quick]   (--quick: one timing run per side instead of three)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
[[ ${1:-} == --quick ]] && runs=1

scripts/ensure-packages.sh build bench
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default --target dctlab-cli rar rk bzip
work=$(bench/make_work_file.sh)
testdata=$(sed -n 's/^DCTLAB_TESTDATA:PATH=//p' build/CMakeCache.txt)
cli=$PWD/build/bin/dctlab-cli
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$work" "$tmp/work.wav"
cp "$testdata/real_speech_espeak_60s.wav" "$tmp/speech.wav"

loop() { # loop FILE RUN-OPTION: the 40 single runs
  echo "for b in 16 64 256 1024 4096; do for p in 50 45 40 35 30 25 20 15; do" \
    "$cli run $1 --block \$b --psnr \$p $2 >/dev/null; done; done"
}

echo "== 40 cells of the 10-minute file, no archivers"
hyperfine --runs "$runs" --warmup 1 --export-json "$tmp/plain.json" \
  -n sweep "$cli sweep $tmp/work.wav --archivers none --format csv --quiet --output /dev/null" \
  -n loop "$(loop "$tmp/work.wav" --no-archivers)"
echo "== the NumPy/SciPy peer on the same 40 cells"
/usr/bin/python3 bench/peer_sweep.py "$tmp/work.wav" | tee "$tmp/peer.json"

echo "== 40 cells of the speech recording, three archivers"
hyperfine --runs 1 --export-json "$tmp/archivers.json" \
  -n sweep "$cli sweep $tmp/speech.wav --format csv --quiet --output /dev/null" \
  -n loop "$(loop "$tmp/speech.wav" --json)"

echo "== peak memory"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
sweep_kb=$(peak "$cli" sweep "$tmp/work.wav" --archivers none --format csv --quiet)
single_kb=$(peak "$cli" run "$tmp/work.wav" --block 4096 --psnr 15 --no-archivers)

python3 - "$tmp" "$sweep_kb" "$single_kb" <<'PY'
import json, sys
tmp, sweep_kb, single_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def medians(name):
    return {r["command"]: r["median"] for r in json.load(open(f"{tmp}/{name}.json"))["results"]}
plain, arch = medians("plain"), medians("archivers")
peer = json.load(open(f"{tmp}/peer.json"))["seconds"]
rows = [
    ("40 cells, no archivers: 40 runs / sweep", plain["loop"], plain["sweep"], ">= 5"),
    ("40 cells, no archivers: NumPy/SciPy peer / sweep", peer, plain["sweep"], ">= 50"),
    ("40 cells, three archivers (speech): 40 runs / sweep", arch["loop"], arch["sweep"], ">= 1.7"),
]
print("\n| measure | other s | sweep s | ratio | target |\n|---|---:|---:|---:|---:|")
for name, other, sweep, target in rows:
    print(f"| {name} | {other:.2f} | {sweep:.2f} | {other / sweep:.1f}x | {target} |")
print(f"| peak memory: sweep / one run (MB) | {single_kb / 1024:.0f} | {sweep_kb / 1024:.0f} "
      f"| {sweep_kb / single_kb:.2f} | <= 1.1 |")
PY
