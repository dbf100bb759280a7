#!/usr/bin/env bash
# Faults on disk and in the archiver programs, driven through dctlab-cli: each must end with a
# clear message, leave the previous output files intact and complete, leave no temporary file,
# and never touch the source.
# Usage: fault_test.sh BIN_DIR   (the folder holding dctlab-cli, rar, rk and bzip)
set -uo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
mounted=""
cleanup() {
  chattr -i "$work"/* 2>/dev/null
  [[ -n $mounted ]] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

# run NAME EXPECTED_EXIT EXPECTED_STDERR -- ARGS...: runs the program given in $cli. An expected
# text starting with ~ is a regular expression for the whole of stderr.
cli=$bin/dctlab-cli
run() {
  local name=$1 want_exit=$2 want_err=$3
  shift 4
  local code err matched
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  code=$?
  err=$(cat "$work/stderr")
  if [[ $want_err == "~"* ]]; then [[ $err =~ ^${want_err:1}$ ]]; else [[ $err == "$want_err" ]]; fi
  matched=$?
  if [[ $code != "$want_exit" || $matched != 0 ]]; then
    fail "$name: exit $code (want $want_exit), stderr '$err' (want '$want_err')"
    return 1
  fi
  ok "$name"
}
# snapshot DIR: the names and checksums of everything in DIR.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
same() {
  local name=$1 before=$2 after
  after=$(snapshot "$3")
  [[ $before == "$after" ]] && ok "$name" || fail "$name: $(diff <(echo "$before") <(echo "$after"))"
}

make_source() { sox -D -n -r 8000 -b 16 -c 1 "$1" synth 1 sine 440 gain -6; }

# --- an output folder that cannot be written -----------------------------------------------------
d=$work/locked
mkdir "$d"
make_source "$d/a.wav"
run "first run in a folder" 0 "" -- run "$d/a.wav" --block 256 --psnr 35
before=$(snapshot "$d")
if chattr +i "$d" 2>/dev/null; then
  run "unwritable folder" 1 "dctlab-cli: File access denied" -- run "$d/a.wav" --block 16 --psnr 15
  chattr -i "$d"
  same "... previous outputs and source intact" "$before" "$d"
else
  echo "SKIP unwritable folder: chattr +i is not available"
fi

# --- the disk full while writing -----------------------------------------------------------------
d=$work/small
mkdir "$d"
make_source "$d/a.wav"
if mount -t tmpfs -o size=64k tmpfs "$d" 2>/dev/null; then
  mounted=$d
  make_source "$d/a.wav" # 16 KB; the two outputs and the archives fit once, not twice
  run "first run on a small disk" 0 "" -- run "$d/a.wav" --block 256 --psnr 35 --no-archivers
  before=$(snapshot "$d")
  # Leave room for less than one more output file.
  used=$(du -sk "$d" | cut -f1)
  mount -o remount,size=$((used + 8))k "$d"
  run "disk full" 1 "dctlab-cli: Disk full" -- run "$d/a.wav" --block 16 --psnr 15 --no-archivers
  same "... previous outputs and source intact, no temporary file" "$before" "$d"
  umount "$d"
  mounted=""
else
  echo "SKIP tmpfs: cannot mount here; using a file-size limit instead"
fi
run "first run before a file-size limit" 0 "" -- run "$d/a.wav" --block 256 --psnr 35 --no-archivers
before=$(snapshot "$d")
(
  trap '' XFSZ
  ulimit -f 8 # 4 KB: every output of this 16 KB source is too big
  run "file-size limit" 1 "dctlab-cli: Disk full" -- run "$d/a.wav" --block 16 --psnr 15 --no-archivers
) || failures=$((failures + 1))
same "... previous outputs and source intact" "$before" "$d"

# --- an output name that is a folder -------------------------------------------------------------
d=$work/folder
mkdir -p "$d/aRestore.wav"
make_source "$d/a.wav"
run "restored file name is a folder" 1 "dctlab-cli: a folder is in the way of an output: $d/aRestore.wav" \
  -- run "$d/a.wav" --block 64 --psnr 50
[[ -d $d/aRestore.wav && -z $(ls -A "$d/aRestore.wav") ]] && ok "... the folder is untouched" || fail "folder touched"
[[ -z $(find "$d" -name '.dctlab-*') ]] && ok "... no temporary file" || fail "temporary file left"

# --- the sweep's outputs: a full disk, a file-size limit, an unwritable folder ---------------------
# --output, --plot and the kept files are each whole or not there: a failure leaves the previous
# file and names the one it could not write; an output that cannot be written at all is found
# before the first cell (nothing on standard output).
d=$work/sweep
mkdir -p "$d/src" "$d/out"
make_source "$d/src/a.wav"
few=(sweep "$d/src/a.wav" --blocks 64 --psnr 50,15 --archivers none --quiet)
many=(sweep "$d/src/a.wav" --archivers none --quiet) # 40 cells: rows of about 3 KB
if mount -t tmpfs -o size=256k tmpfs "$d/out" 2>/dev/null; then
  mounted=$d/out
  mkdir "$d/out/kept"
  run "sweep: first outputs on a small disk" 0 "" -- "${few[@]}" --format csv --output "$d/out/rows.csv" \
    --plot "$d/out/chart.svg" --keep "$d/out/kept"
  before=$(snapshot "$d/out")
  dd if=/dev/zero of="$d/out/fill" bs=4k 2>/dev/null # every block taken
  before_fill=$(snapshot "$d/out")
  o=$d/out/rows.csv p=$d/out/chart.svg
  run "sweep: --output on a full disk" 1 "dctlab-cli: cannot write --output $o: Disk full; $o was left as it was" \
    -- "${many[@]}" --format csv --output "$o"
  run "sweep: --plot on a full disk" 1 "dctlab-cli: cannot write --plot $p: Disk full; $p was left as it was" \
    -- "${few[@]}" --plot "$p"
  run "sweep: --keep on a full disk" 1 "~dctlab-cli: .*Disk full.*" -- "${few[@]}" --keep "$d/out/kept"
  same "... previous rows, chart and kept files intact, no temporary file" "$before_fill" "$d/out"
  rm "$d/out/fill"
  [[ $before == "$(snapshot "$d/out")" ]] || fail "sweep outputs on a small disk changed"
  umount "$d/out"
  mounted=""
else
  echo "SKIP sweep on a small disk: cannot mount tmpfs here"
fi
# No trap here: the sweep itself must not die of SIGXFSZ.
printf 'previous\n' >"$d/limited.csv"
(
  ulimit -f 8 # 8 KB: a kept file of the 16 KB source does not fit
  run "sweep: --keep under a file-size limit" 1 "~dctlab-cli: .*Disk full.*" -- "${few[@]}" --keep "$d/limited"
  ulimit -f 1 # 1 KB: the 40 rows do not fit
  run "sweep: --output under a file-size limit" 1 \
    "dctlab-cli: cannot write --output $d/limited.csv: Disk full; $d/limited.csv was left as it was" \
    -- "${many[@]}" --format csv --output "$d/limited.csv"
) || failures=$((failures + 1))
[[ $(cat "$d/limited.csv") == previous && -z $(ls -A "$d/limited") ]] && ok "... the previous file kept, no kept file" \
  || fail "file-size limit: $(cat "$d/limited.csv" | head -n 2), kept: $(ls -A "$d/limited")"
mkdir "$d/locked"
if chattr +i "$d/locked" 2>/dev/null; then
  l=$d/locked
  run "sweep: --output in an unwritable folder" 1 \
    "dctlab-cli: cannot write --output $l/rows.csv: the folder $l cannot be written (operation not permitted)" \
    -- "${few[@]}" --format csv --output "$l/rows.csv"
  run "sweep: --plot in an unwritable folder, before the first cell" 1 \
    "dctlab-cli: cannot write --plot $l/chart.png: the folder $l cannot be written (operation not permitted)" \
    -- "${few[@]}" --format csv --plot "$l/chart.png"
  [[ -z $(cat "$work/stdout") ]] && ok "... no row was computed" || fail "unwritable --plot found after the sweep"
  run "sweep: --keep in an unwritable folder" 1 \
    "dctlab-cli: cannot write to --keep $l/kept: the folder $l cannot be written (operation not permitted)" \
    -- "${few[@]}" --keep "$l/kept"
  chattr -i "$d/locked"
else
  echo "SKIP sweep into an unwritable folder: chattr +i is not available"
fi

# --- archivers that misbehave --------------------------------------------------------------------
# A copy of dctlab-cli with stand-ins beside it; PATH holds no archiver.
s=$work/standins
mkdir "$s"
cp "$cli" "$s/"
cp "$bin/rk" "$bin/bzip" "$s/"
printf '#!/bin/sh\nprintf "garbage" > "$3"\n' >"$s/rar"
chmod +x "$s/rar"
d=$work/garbage
mkdir "$d"
make_source "$d/a.wav"
cli=$s/dctlab-cli
export PATH=/usr/bin:/bin
if run "an archiver that writes garbage" 0 "" -- run "$d/a.wav" --block 256 --psnr 35 --json; then
  python3 - "$work/stdout" <<'PY' && ok "... its ratio is measured and it is reported unverified" || fail "garbage verification"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["verified"] == {"rar": False, "rk": True, "bzip": True}, r["verified"]
PY
fi
for behaviour in 'kill -KILL $$' 'kill -SEGV $$' 'exit 3'; do
  printf '#!/bin/sh\n%s\n' "$behaviour" >"$s/rar"
  run "rar that does: $behaviour" 1 "dctlab-cli: File not found" -- run "$d/a.wav" --block 256 --psnr 35
done
rm "$s/rar"
run "rar missing" 1 "dctlab-cli: archiver program rar not found in $s nor on PATH" -- run "$d/a.wav" --block 256 --psnr 35
cli=$bin/dctlab-cli

# --- a source path a shell would misread ---------------------------------------------------------
d="$work/it's a \"dir\" \$HOME; x"
mkdir "$d"
name='-звук $(touch pwned); `id` & x.wav'
make_source "$d/$name"
sum=$(sha256sum <"$d/$name")
outside=$(ls -A "$work")
cd "$work"
run "hostile path" 0 "" -- run "$d/$name" --block 1024 --psnr 25
cd - >/dev/null
base=${name%????}
for f in "${base}Compress.dct" "${base}Restore.wav" "${base}Compress.rar" "${base}Compress.rk" "${base}Compress.dct.bz2"; do
  [[ -s "$d/$f" ]] || fail "hostile path: $f missing"
done
[[ $(sha256sum <"$d/$name") == "$sum" ]] && ok "... source unchanged" || fail "source modified"
[[ $(ls -A "$work") == "$outside" && ! -e "$d/pwned" ]] && ok "... nothing written outside its folder, nothing run" \
  || fail "files appeared: $(ls -A "$work")"

((failures == 0)) || { echo "$failures fault case(s) failed"; exit 1; }
