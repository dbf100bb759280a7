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

# run NAME EXPECTED_EXIT EXPECTED_STDERR -- ARGS...: runs the program given in $cli.
cli=$bin/dctlab-cli
run() {
  local name=$1 want_exit=$2 want_err=$3
  shift 4
  local code err
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  code=$?
  err=$(cat "$work/stderr")
  if [[ $code != "$want_exit" || $err != "$want_err" ]]; then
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
