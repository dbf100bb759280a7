#!/usr/bin/env bash
# dctlab-cli sweep as a program: cells equal to single runs on real recordings, shards, a refused
# file among good ones, an interrupted sweep, usage errors and the chart files.
# Usage: sweep_test.sh PATH/TO/dctlab-cli TESTDATA_DIR
# Without the recordings, generated ones of the same kinds stand in (tests/cli/recordings.sh).
set -uo pipefail
cli=$(realpath "$1")
data=$2
work=$(mktemp -d)
export TMPDIR="$work/tmp" # the sweep's private folders land here, where they can be counted
mkdir -p "$TMPDIR"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
no_temporaries() { [[ -z $(ls -A "$TMPDIR") ]] || fail "$1: temporary files left: $(ls -A "$TMPDIR")"; }

source "$(dirname "$0")/recordings.sh"
recordings "$work/rec" "$data"
mkdir "$work/single"
smallest=$(ls -S "$work"/rec/*.wav | tail -n 1)
largest=$(ls -S "$work"/rec/*.wav | head -n 1)

# 1. Every cell of a sweep equals the single run of the same file, block and target: the step,
# the .dct and restored bytes, and all three ratios.
"$cli" sweep "$work/rec" --blocks 16,256,4096 --psnr 50,35,15 --format csv --keep "$work/kept" \
  --quiet >"$work/sweep.csv" 2>"$work/sweep.err" || fail "sweep exited $?: $(cat "$work/sweep.err")"
no_temporaries "sweep with archivers"
python3 - "$cli" "$work" "$smallest" <<'PY' || fail "cells differ from single runs"
import csv, json, os, shutil, subprocess, sys
cli, work, smallest = sys.argv[1], sys.argv[2], sys.argv[3]
rows = list(csv.DictReader(open(f"{work}/sweep.csv")))
assert len(rows) == 3 * 3 * 3, len(rows)
# One single run per recording and block/target pair; every pair is checked on the smallest
# recording, and the corners and the middle on the others, to keep the time down.
checked = 0
for row in rows:
    src, block, target = row["file"], row["block"], row["target_psnr"]
    name = os.path.basename(src)[:-4]
    corner = (block, target) in {("16", "50"), ("4096", "15"), ("256", "35")}
    if src != smallest and not corner:
        continue
    single = f"{work}/single/{os.path.basename(src)}"
    shutil.copy(src, single)
    r = json.loads(subprocess.run([cli, "run", single, "--block", block, "--psnr", target, "--json"],
                                  check=True, capture_output=True).stdout)
    where = f"{name} b{block} p{target}"
    assert float(row["step"]) == r["step"], (where, row["step"], r["step"])
    assert int(row["passes"]) == r["passes"], where
    assert abs(float(row["psnr_db"]) - r["psnr_db"]) < 1e-4, where
    kept = f"{work}/kept/{name}_b{block}_p{target}"
    for suffix, key in (("Compress.dct", "compressed_file"), ("Restore.wav", "restored_file")):
        assert open(kept + suffix, "rb").read() == open(r[key], "rb").read(), (where, suffix)
    for slot in ("rar", "rk", "bzip"):
        assert float(row[f"ratio_{slot}"]) == r["ratios"][slot], (where, slot, row, r["ratios"])
    assert row["verified"] == "true", where
    # The quality measures and rates are those of the single run's restored file and sizes.
    for key in ("segsnr_db", "lsd_db", "segsnr_p5_db", "segsnr_min_db"):
        assert abs(float(row[key]) - r[key]) < 1e-4, (where, key, row[key], r[key])
    for size in ("entropy", "rar", "rk", "bzip"):
        assert abs(float(row[f"kbps_{size}"]) - r[f"kbps_{size}"]) < 1e-3, (where, size)
    checked += 1
print(f"{checked} cells equal their single runs")
PY
[[ $failures == 0 ]] && ok "cells equal single runs"

# 2. Shards: the union of 1/3, 2/3 and 3/3 is the whole sweep, timing columns aside.
args=(sweep "$work/rec" --psnr 50,25 --archivers none --format csv --quiet)
"$cli" "${args[@]}" >"$work/whole.csv" || fail "whole sweep exited $?"
for i in 1 2 3; do "$cli" "${args[@]}" --shard "$i/3" >"$work/shard$i.csv" || fail "shard $i exited $?"; done
python3 - "$work" <<'PY' && ok "shards add up to the whole sweep" || fail "shards differ from the whole sweep"
import csv, sys
w = sys.argv[1]
def rows(path):
    return [tuple(v for k, v in r.items() if k not in ("stage_ms", "ms_coder"))
            for r in csv.DictReader(open(path))]
whole = rows(f"{w}/whole.csv")
# Without archivers, dctlab's coder still runs on every cell and verifies; conditioning on the
# band never raises the entropy.
for r in csv.DictReader(open(f"{w}/whole.csv")):
    assert r["verified"] == "true" and r["ratio_rar"] == "" and int(r["ms_coder"]) >= 0, r
    bits, band, h0 = float(r["bits_coder"]), float(r["h_band_bits"]), float(r["entropy_bits"])
    assert h0 + 1e-9 >= band and float(r["ratio_coder"]) > 0 and bits > 0, r
parts = [rows(f"{w}/shard{i}.csv") for i in (1, 2, 3)]
assert len(whole) == 3 * 5 * 2
assert sorted(sum(parts, [])) == sorted(whole)
assert all(len(p) == 10 for p in parts)
PY

# 3. A refused and a missing file among good ones: one line each, the good files' rows, exit 1.
sox -D -n -r 8000 -b 16 -c 2 "$work/stereo.wav" synth 0.1 sine 440
"$cli" sweep "$smallest" "$work/stereo.wav" "$work/none.wav" \
  --blocks 64 --psnr 40 --archivers none --format csv --quiet >"$work/mixed.csv" 2>"$work/mixed.err"
code=$?
samples=$(python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$smallest")
grep -c "^$smallest,$samples,64,40," "$work/mixed.csv" >/dev/null \
  && [[ $code == 1 ]] \
  && [[ $(cat "$work/mixed.err") == "dctlab-cli: $work/stereo.wav: Неподдерживаемый формат файла: каналов: 2. Нужен PCM, моно, 16 бит
dctlab-cli: $work/none.wav: File not found" ]] \
  && ok "refused file among good ones" || fail "refused file: exit $code, stderr $(cat "$work/mixed.err")"

# 4. Interrupted: a signal once the first row is written (SIGHUP: while archivers run); no new
# cells, no temporary file, no archiver left running, exit 130 (129 after SIGHUP). --output
# appears only when the sweep ends, holding the rows so far: until then they are in its unnamed
# file, seen through /proc.
pending_bytes() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == "$work/#"*" (deleted)" ]] && stat -L -c %s "$fd" 2>/dev/null
  done
}
"$cli" sweep "$smallest" --blocks 64 --psnr 40 --archivers none --format csv --quiet >"$work/one.csv"
header_bytes=$(head -n 1 "$work/one.csv" | wc -c)
for signal in INT TERM HUP; do
  printf 'previous\n' >"$work/int.csv"
  archivers=$([[ $signal == HUP ]] && echo all || echo none)
  env --default-signal=INT "$cli" sweep "$largest" --format csv --quiet --jobs 1 --archivers $archivers \
    --output "$work/int.csv" 2>"$work/int.err" &
  pid=$!
  for _ in $(seq 600); do
    if [[ $signal == HUP ]]; then pgrep -f "$work/tmp" >/dev/null && break
    else (($(pending_bytes $pid | head -n 1 || :) + 0 > header_bytes)) && break; fi
    sleep 0.05
  done
  early=$([[ $(cat "$work/int.csv") != previous ]] && echo "int.csv replaced before the end")
  kill -s $signal $pid
  wait $pid
  code=$?
  # With no cell finished (SIGHUP while the first cell's archivers run), the previous file stays.
  rows=$(($(wc -l <"$work/int.csv") - 1))
  [[ $(cat "$work/int.csv") == previous ]] && rows=0
  want=$([[ $signal == HUP ]] && echo 129 || echo 130)
  least=$([[ $signal == HUP ]] && echo 0 || echo 1)
  sleep 0.2 # archivers killed by the sweep are gone by now
  [[ $code == "$want" && -z $early ]] && ((rows >= least && rows < 40)) && [[ -z $(ls -A "$TMPDIR") ]] \
    && ! pgrep -f "$work/tmp" >/dev/null \
    && grep -q "^dctlab-cli: interrupted after $rows of 40 cells$" "$work/int.err" \
    && ok "interrupted by SIG$signal: $rows rows kept" \
    || fail "interrupt by SIG$signal: exit $code, $rows rows, $early, $(cat "$work/int.err"), left: $(ls -A "$TMPDIR")"
  rm -rf "${TMPDIR:?}"/*
done

# A closed pipe stops the sweep the same way: exit 141, no temporary folder, no archiver left.
"$cli" sweep "$smallest" --format csv --quiet --jobs 1 2>"$work/pipe.err" | head -n 2 >"$work/pipe.csv"
code=${PIPESTATUS[0]}
sleep 0.2
[[ $code == 141 && $(wc -l <"$work/pipe.csv") == 2 && -z $(ls -A "$TMPDIR") ]] && ! pgrep -f "$work/tmp" >/dev/null \
  && grep -q "^dctlab-cli: standard output was closed: stopped after [0-9]* of 40 cells$" "$work/pipe.err" \
  && ok "a closed pipe stops the sweep and leaves nothing behind" \
  || fail "closed pipe: exit $code, $(cat "$work/pipe.err"), left: $(ls -A "$TMPDIR")"
rm -rf "${TMPDIR:?}"/*

# 5. Usage errors exit 2 with one line and where the sweep's help is.
for bad in "--blocks 17" "--psnr 51" "--shard 3/2" "--shard 0/2" "--format xml" "--archivers zip" \
  "--plot a.pdf" "--jobs 0" "--size 80x40mm" "--plot a.svg --size 80x" "--plot a.svg --size 80.5x40" \
  "--plot a.svg --size 300x100mm --dpi 2400" "--plot a.svg --dpi 0" "--plot a.svg --font-size 200" \
  "--plot a.svg --measure zip" "--plot a.svg --x mos" "--plot a.svg --y bits" \
  "--plot a.svg --measure rar --archivers bzip" "--plot a.svg --x lsd --no-quality"; do
  # shellcheck disable=SC2086
  "$cli" sweep "$work/rec" $bad >/dev/null 2>"$work/usage.err"
  code=$?
  [[ $code == 2 ]] && [[ $(wc -l <"$work/usage.err") == 2 ]] \
    && grep -qx "Try 'dctlab-cli sweep --help' for more information." "$work/usage.err" \
    && ok "usage: $bad" || fail "usage: $bad exited $code"
done

for help in --help -h; do
  "$cli" sweep "$help" >"$work/help.out" 2>"$work/help.err"
  code=$?
  [[ $code == 0 && -z $(cat "$work/help.err") ]] && head -n 1 "$work/help.out" | grep -q "^Usage: dctlab-cli sweep FILE|DIR" \
    && grep -q -- "--keep DIR" "$work/help.out" && ok "sweep $help" || fail "sweep $help exited $code: $(cat "$work/help.err")"
done

# 7. Silence: a file with a silent stretch and a silent file (every cell coded without loss)
# give every quality column and the entropy's rate a finite value; rates of archivers that did
# not run stay empty; --no-quality leaves the measures' columns empty.
sox -D -n -r 16000 -b 16 -c 1 "$work/tone.wav" synth 0.5 sine 440 gain -6
sox -D -n -r 16000 -b 16 -c 1 "$work/gap.wav" trim 0 0.5
sox -D "$work/tone.wav" "$work/gap.wav" "$work/tone.wav" "$work/stretch.wav"
"$cli" sweep "$work/stretch.wav" "$work/gap.wav" --blocks 64,1024 --psnr 50,15 --archivers none \
  --format csv --quiet >"$work/silent.csv" || fail "silence sweep exited $?"
"$cli" sweep "$work/stretch.wav" --blocks 64 --psnr 50 --archivers none --no-quality \
  --format csv --quiet >"$work/off.csv" || fail "--no-quality sweep exited $?"
python3 - "$work" <<'PY' && ok "quality columns on silence" || fail "quality columns on silence"
import csv, math, sys
w = sys.argv[1]
rows = list(csv.DictReader(open(f"{w}/silent.csv")))
assert len(rows) == 8, rows
for r in rows:
    for key in ("segsnr_db", "lsd_db", "segsnr_p5_db", "segsnr_min_db", "kbps_entropy",
                "bits_entropy"):
        assert math.isfinite(float(r[key])), (key, r)
    assert all(r[f"kbps_{a}"] == "" for a in ("rar", "rk", "bzip")), r
    assert float(r["segsnr_min_db"]) <= float(r["segsnr_p5_db"]) <= float(r["segsnr_db"]), r
    if r["file"].endswith("gap.wav"):
        # Restored without loss: silent frames sit on the floor, the spectra are equal.
        assert r["psnr_db"] == "inf", r
        assert float(r["segsnr_db"]) == -10 and float(r["lsd_db"]) == 0, r
    else:
        # The silent third of the file holds the worst frames.
        assert float(r["segsnr_min_db"]) == -10, r
        assert abs(float(r["kbps_entropy"]) - float(r["bits_entropy"]) * 16) < 2e-3, r
off = list(csv.DictReader(open(f"{w}/off.csv")))
assert [off[0][k] for k in ("segsnr_db", "lsd_db", "segsnr_p5_db", "segsnr_min_db")] == [""] * 4
assert off[0]["kbps_entropy"] != "", off
PY

# 6. Charts: an SVG that parses, a PNG of the expected size; markdown with a means row.
"$cli" sweep "$work/rec" --blocks 64,1024 --psnr 45,30,20 --archivers bzip --format markdown \
  --plot "$work/chart.svg" --quiet >"$work/table.md" 2>"$work/plot.err" || fail "plot svg: $(cat "$work/plot.err")"
# A name that is not UTF-8 is written as given, not as its decoded look-alike.
"$cli" sweep "$smallest" --archivers none --plot "$work/chart"$'\xe9'".png" \
  --quiet >/dev/null 2>>"$work/plot.err" || fail "plot png: $(cat "$work/plot.err")"
mv "$work/chart"$'\xe9'".png" "$work/chart.png" || fail "plot png: not written under its own name: $(ls "$work")"
python3 - "$work" <<'PY' && ok "chart files and markdown means" || fail "chart files"
import struct, sys, xml.dom.minidom
w = sys.argv[1]
svg = xml.dom.minidom.parse(f"{w}/chart.svg")
assert svg.documentElement.tagName == "svg"
text = open(f"{w}/chart.svg").read()
assert "geometric mean of 3 files" in text and "BZIP" in text and "RAR" not in text
png = open(f"{w}/chart.png", "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", png[16:24]) == (1600, 560)
md = open(f"{w}/table.md").read().splitlines()
assert md[0].startswith("| file | samples |") and md[1].startswith("|---|")
assert sum(l.startswith("| mean of 3 files |") for l in md) == 6, md
PY
# A figure for a report: its size in millimetres at a resolution, one measure, SNR across.
"$cli" sweep "$smallest" --archivers bzip --blocks 64,1024 --psnr 40,20 --plot "$work/figure.png" \
  --size 80x40mm --dpi 300 --font-size 10 --measure bzip --x snr --quiet >/dev/null 2>>"$work/plot.err" \
  || fail "plot figure: $(cat "$work/plot.err")"
python3 - "$work" <<'PY' && ok "chart options: size, resolution, every text in a named font" || fail "chart options"
import struct, sys, xml.dom.minidom
w = sys.argv[1]
png = open(f"{w}/figure.png", "rb").read()
assert struct.unpack(">II", png[16:24]) == (945, 472), struct.unpack(">II", png[16:24])
phys = png.index(b"pHYs")
assert struct.unpack(">II", png[phys + 4:phys + 12]) == (11811, 11811)  # 300 dpi
svg = xml.dom.minidom.parse(f"{w}/chart.svg")
def family(node):
    while node is not None and node.nodeType == node.ELEMENT_NODE:
        if node.getAttribute("font-family"):
            return node.getAttribute("font-family")
        node = node.parentNode
texts = [t for t in svg.getElementsByTagName("text") if t.firstChild]
assert texts and all(family(t) and family(t).strip("'\"") for t in texts), [family(t) for t in texts]
PY
[[ -z $(cat "$work/plot.err") ]] || fail "plot wrote to stderr: $(cat "$work/plot.err")"
no_temporaries "all"

echo "$failures failed"
((failures == 0))
