#!/usr/bin/env bash
# Hostile use of dctlab-cli: concurrent runs on one source, names that are not UTF-8, inputs that
# used to abort or hang (empty names, a deleted current folder, resource limits, sparse files,
# pipes, devices), interrupts, a restored file that cannot be replaced, a full standard output,
# folders with an archive's name, names too long, archivers that write the wrong thing, and sweeps
# whose outputs would destroy a source or whose sources cannot be swept.
# Each case must end with a clear message (or its own results), leave no temporary file and
# leave the previous outputs whole.
# Usage: hostile_test.sh BIN_DIR   (the folder holding dctlab-cli, rar, rk and bzip)
set -uo pipefail
bin=$(realpath "$1")
cli=$bin/dctlab-cli
# Each section below works in a folder of its own ($work) under $root, so that sections run side
# by side; each counts its own failures.
root=$(mktemp -d)
cleanup() {
  chattr -i "$root"/*/*/* 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

source "$(dirname "${BASH_SOURCE[0]}")/../lib/read_bytes.sh"
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
temporaries() { find "$1" -name '.dctlab-*' 2>/dev/null; }
tone() { sox -D -n -r "${3:-8000}" -b 16 -c 1 "$1" synth "$2" sine 300:2000 gain -6; }
# A copy of the programs in FOLDER, so that a test can put stand-in archivers beside dctlab-cli.
programs() {
  mkdir -p "$1"
  cp "$cli" "$bin/rar" "$bin/rk" "$bin/bzip" "$1/"
}

# --- 1. two runs on one source ------------------------------------------------------------------
section_concurrent() {
  d=$work/concurrent
  mkdir "$d"
  tone "$d/big.wav" 150 44100
  "$cli" run "$d/big.wav" --block 16 --psnr 50 --json >"$d/first.json" 2>"$d/first.err" &
  first=$!
  sleep 0.2
  "$cli" run "$d/big.wav" --block 4096 --psnr 15 --json >"$d/second.json" 2>"$d/second.err"
  second_code=$?
  wait $first
  first_code=$?
  mkdir "$d/alone"
  cp "$d/big.wav" "$d/alone/big.wav"
  if [[ $first_code == 0 && $second_code == 1 ]]; then
    winner=(16 50)
    loser_err=$(cat "$d/second.err")
  elif [[ $first_code == 1 && $second_code == 0 ]]; then
    winner=(4096 15)
    loser_err=$(cat "$d/first.err")
  else
    winner=()
    fail "concurrent runs: exits $first_code and $second_code"
  fi
  if ((${#winner[@]})); then
    "$cli" run "$d/alone/big.wav" --block "${winner[0]}" --psnr "${winner[1]}" --no-archivers >/dev/null
    [[ $loser_err == "dctlab-cli: Эти файлы сейчас записывает другой запуск: bigCompress.dct" ]] \
      && cmp -s "$d/bigCompress.dct" "$d/alone/bigCompress.dct" \
      && cmp -s "$d/bigRestore.wav" "$d/alone/bigRestore.wav" \
      && grep -q '"rar": true' "$d/first.json" "$d/second.json" \
      && ok "concurrent runs: one refused at once, the other's files are its own" \
      || fail "concurrent runs: loser said '$loser_err', files or verification differ"
  fi
}

# --- 2. names that are not UTF-8 ----------------------------------------------------------------
section_not_utf8() {
  d=$work/latin1
  mkdir "$d"
  tone "$d/caf"$'\xe9'".wav" 1
  printf 'decoy' >"$d/caf"$'\xef\xbf\xbd'"Compress.dct"
  "$cli" run "$d/caf"$'\xe9'".wav" --block 256 --psnr 35 --json >"$d/out.json" 2>"$work/err"
  code=$?
  [[ $code == 0 && -f "$d/caf"$'\xe9'"Compress.dct" && -f "$d/caf"$'\xe9'"Compress.rar" ]] \
    && [[ $(cat "$d/caf"$'\xef\xbf\xbd'"Compress.dct") == decoy ]] \
    && python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))["verified"]; assert all(v.values()), v' "$d/out.json" \
    && ok "Latin-1 file name: its own files archived, the look-alike untouched" \
    || fail "Latin-1 file name: exit $code, $(cat "$work/err")"

  # The programs in a folder whose name is not UTF-8, a look-alike rar in the folder that name
  # would become if it were decoded and encoded again.
  programs "$d/bin"$'\xe9'
  mkdir "$d/bin"$'\xef\xbf\xbd'
  printf '#!/bin/sh\ntouch %q\n' "$d/impostor-ran" >"$d/bin"$'\xef\xbf\xbd'"/rar"
  chmod +x "$d/bin"$'\xef\xbf\xbd'"/rar"
  "$d/bin"$'\xe9'"/dctlab-cli" run "$d/caf"$'\xe9'".wav" --block 256 --psnr 35 --json >"$d/out.json" 2>&1
  [[ ! -e $d/impostor-ran ]] && grep -q '"rar": true' "$d/out.json" \
    && ok "program folder not UTF-8: its own rar ran, no look-alike" \
    || fail "program folder not UTF-8: $(cat "$d/out.json")"
}

# --- 3. what used to abort ----------------------------------------------------------------------
section_aborts() {
  d=$work/aborts
  mkdir "$d"
  tone "$d/a.wav" 1
  "$cli" run "" --block 16 --psnr 50 >/dev/null 2>"$work/err"
  [[ $? == 2 ]] && grep -q "an empty file name was given" "$work/err" && ok "empty source name" \
    || fail "empty source name: $(cat "$work/err")"
  mkdir "$d/gone"
  (cd "$d/gone" && rmdir "$d/gone" && "$cli" run a.wav --block 16 --psnr 50 >/dev/null 2>"$work/err"; echo $? >"$d/code")
  [[ $(cat "$d/code") == 1 && $(wc -l <"$work/err") == 1 ]] && grep -q "current folder cannot be read" "$work/err" \
    && ok "relative source in a deleted folder" || fail "deleted folder: exit $(cat "$d/code"), $(cat "$work/err")"
  # (A sanitizer build reserves terabytes of address space at start: no limit can be tried there.)
  if [[ $(ldd "$cli" 2>/dev/null) == *libasan* ]]; then
    echo "SKIP memory limit: a sanitizer build cannot start under one"
  else
    (ulimit -s 30000000 2>/dev/null; ulimit -v 400000; "$cli" run "$d/a.wav" --block 16 --psnr 50 \
      --no-archivers >/dev/null 2>"$work/err"; echo $? >"$d/code")
    code=$(cat "$d/code")
    [[ $code == 0 || ($code == 1 && $(wc -l <"$work/err") == 1) ]] && ok "memory limit: exit $code" \
      || fail "memory limit: exit $code, $(cat "$work/err")"
  fi
  # An archiver that deletes its input, as real bzip2 does: the check needs no file on disk.
  programs "$d/bin"
  printf '#!/bin/sh\nbzip2 -9 "$1"\n' >"$d/bin/bzip"
  "$d/bin/dctlab-cli" run "$d/a.wav" --block 256 --psnr 35 --json >"$d/out.json" 2>"$work/err"
  code=$?
  [[ $code == 0 ]] && python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))["verified"]; assert v["bzip"] is True, v' "$d/out.json" \
    && ok "--json when an archiver deleted the .dct" || fail "archiver deleted the .dct: exit $code, $(cat "$work/err")"
}

# --- 4 and 5. sparse files, pipes and devices ---------------------------------------------------
section_odd_sources() {
  d=$work/odd
  mkdir "$d"
  python3 - "$d/sparse.wav" <<'PY'
import struct, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16))
    f.write(b"JUNK" + struct.pack("<I", 4) + b"\0\0\0\0")  # not the canonical layout
    f.write(b"data" + struct.pack("<I", 1000) + bytes(range(256)) * 3 + bytes(232))
    f.truncate(1 << 40)
PY
  # What the run reads is counted, not timed: a loaded machine must not fail it, and reading on
  # past the declared 1000 bytes would show as gigabytes (or as the timeout).
  read_bytes "$cli" run "$d/sparse.wav" --block 16 --psnr 50 --no-archivers >/dev/null 2>"$work/err"
  code=$?
  [[ $code == 0 ]] && ((reads < 64 << 20)) && [[ $(stat -c %s "$d/sparseCompress.dct") -lt 2000 ]] \
    && ok "1 TB sparse file declaring 1000 data bytes: $((reads >> 10)) KiB read" \
    || fail "sparse file: exit $code after reading $reads bytes, $(cat "$work/err")"
  mkfifo "$d/pipe.wav"
  timeout 10 "$cli" run "$d/pipe.wav" --block 16 --psnr 50 >/dev/null 2>"$work/err"
  code=$?
  [[ $code == 1 ]] && grep -q "не обычный файл" "$work/err" && ok "a FIFO as the source fails at once" \
    || fail "FIFO: exit $code, $(cat "$work/err")"
  before=$(ls /dev | wc -l)
  timeout 10 "$cli" run /dev/stdin --block 16 --psnr 50 </dev/null >/dev/null 2>"$work/err"
  code=$?
  [[ $code == 1 && $(ls /dev | wc -l) == "$before" ]] && grep -q "не обычный файл" "$work/err" \
    && ok "/dev/stdin is refused and nothing is written into /dev" || fail "/dev/stdin: exit $code, $(cat "$work/err")"
}

# --- 6. interrupts ------------------------------------------------------------------------------
section_interrupts() {
  d=$work/interrupt
  mkdir "$d"
  tone "$d/long.wav" 600 44100
  "$cli" run "$d/long.wav" --block 256 --psnr 35 --no-archivers >/dev/null
  for signal in TERM INT; do
    before=$(snapshot "$d")
    # A shell without job control starts background programs with SIGINT ignored; a user's Ctrl-C
    # reaches a program at its default.
    env --default-signal=INT "$cli" run "$d/long.wav" --block 16 --psnr 15 --no-archivers >/dev/null 2>&1 &
    pid=$!
    sleep 0.3
    kill -s $signal $pid
    wait $pid
    code=$?
    want=$((128 + $(kill -l $signal)))
    [[ $code == "$want" && -z $(temporaries "$d") ]] && [[ $before == "$(snapshot "$d")" ]] \
      && ok "SIG$signal during a run: exit $code, previous outputs whole, no temporary file" \
      || fail "SIG$signal: exit $code (want $want), temporaries: $(temporaries "$d")"
  done
}

# --- 7. a restored file that cannot be replaced --------------------------------------------------
section_pair() {
  d=$work/pair
  mkdir "$d"
  tone "$d/a.wav" 2
  "$cli" run "$d/a.wav" --block 16 --psnr 50 >/dev/null
  if chattr +i "$d/aRestore.wav" 2>/dev/null; then
    before=$(snapshot "$d")
    "$cli" run "$d/a.wav" --block 4096 --psnr 15 >/dev/null 2>"$work/err"
    code=$?
    chattr -i "$d/aRestore.wav"
    [[ $code == 1 && $before == "$(snapshot "$d")" && -z $(temporaries "$d") ]] \
      && ok "restored file cannot be replaced: the previous pair and archives stay whole" \
      || fail "mismatched pair: exit $code, $(cat "$work/err"), $(diff <(echo "$before") <(snapshot "$d")) $(temporaries "$d")"
  else
    echo "SKIP restored file cannot be replaced: chattr +i is not available"
  fi
}

# --- 8 to 10. standard output, folders in the way, names too long, too short --------------------
section_names() {
  d=$work/names
  mkdir "$d"
  tone "$d/a.wav" 1
  "$cli" run "$d/a.wav" --block 256 --psnr 35 --json >/dev/full 2>"$work/err"
  [[ $? == 1 ]] && grep -q "could not be written to standard output" "$work/err" && ok "a full standard output" \
    || fail "full standard output: $(cat "$work/err")"
  rm -f "$d"/aCompress.*
  mkdir "$d/aCompress.rar" "$d/aCompress.dct.bz2"
  before=$(snapshot "$d")
  "$cli" run "$d/a.wav" --block 256 --psnr 35 >/dev/null 2>"$work/err"
  [[ $? == 1 && -d $d/aCompress.rar && -d $d/aCompress.dct.bz2 && $before == "$(snapshot "$d")" ]] \
    && [[ $(cat "$work/err") == "dctlab-cli: a folder is in the way of an output: $d/aCompress.rar" ]] \
    && ok "folders with an archive's name are kept and named" || fail "archive folders: $(cat "$work/err") $(diff <(echo "$before") <(snapshot "$d"))"
  rmdir "$d/aCompress.rar" "$d/aCompress.dct.bz2"
  long=$(printf 'x%.0s' $(seq 240))
  tone "$d/$long.wav" 1
  "$cli" run "$d/$long.wav" --block 256 --psnr 35 >/dev/null 2>"$work/err"
  [[ $? == 1 && -z $(find "$d" -name "${long}Compress*") ]] && grep -q "output name too long (256 bytes, at most 255): .*${long}Compress.dct.bz2" "$work/err" \
    && ok "a name too long is found before anything is written" || fail "long name: $(cat "$work/err")"
  python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(bytes(200))' "$d/short.wav"
  "$cli" run "$d/short.wav" --block 4096 --psnr 50 >/dev/null 2>"$work/err"
  [[ $(cat "$work/err") == "dctlab-cli: $d/short.wav: too short for blocks of 4096: 100 samples, at least 2049 needed (Value must be between 1 and 2147483647)" ]] \
    && ok "too short, in samples" || fail "too short: $(cat "$work/err")"
}

# --- 11. each slot verified against its own format ----------------------------------------------
section_formats() {
  d=$work/formats
  programs "$d/bin"
  tone "$d/a.wav" 1
  printf '#!/bin/sh\ncp "$4" "$3"\n' >"$d/bin/rar"                    # a copy, not an archive
  printf '#!/bin/sh\nbzip2 -9c "$3" >"$2"\n' >"$d/bin/rk"             # bzip2 in a 7z slot
  "$d/bin/dctlab-cli" run "$d/a.wav" --block 256 --psnr 35 --json >"$d/out.json" 2>"$work/err"
  python3 - "$d/out.json" <<'PY' && ok "a copy in the RAR slot and bzip2 in the RK slot are not verified" \
  || fail "slot formats: $(cat "$work/err")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["verified"] == {"rar": False, "rk": False, "bzip": True}, r["verified"]
assert r["ratios"]["rar"] == 1, r["ratios"]
PY
}

# --- 12. the sweep: outputs that would destroy a source, sources that cannot be swept -------------
section_sweep() {
  # sweep_case NAME EXPECTED_EXIT EXPECTED_STDERR -- ARGS...: one line per case; the sources' bytes
  # must not change. An expected text starting with ~ is a regular expression for the whole of it.
  d=$work/sweep
  mkdir -p "$d/empty" "$d/odd" "$d/out" "$d/dir.csv"
  tone "$d/victim.wav" 1
  tone "$d/odd/good.wav" 1
  ln "$d/victim.wav" "$d/hard.csv"
  ln -s victim.wav "$d/link.svg"
  ln -s loop.wav "$d/odd/loop.wav"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$d/odd/sock.wav"
  sums=$(sha256sum "$d/victim.wav" "$d/odd/good.wav")
  sweep_case() {
    local name=$1 want_exit=$2 want_err=$3
    shift 4
    "$cli" sweep "$@" --blocks 64 --psnr 40 --archivers none --quiet >"$work/out" 2>"$work/err"
    local code=$? err
    err=$(cat "$work/err")
    if [[ $want_err == "~"* ]]; then [[ $err =~ ^${want_err:1}$ ]]; else [[ $err == "$want_err" ]]; fi
    if [[ $? == 0 && $code == "$want_exit" && $(sha256sum "$d/victim.wav" "$d/odd/good.wav") == "$sums" ]]; then
      ok "sweep: $name"
    else
      fail "sweep: $name: exit $code (want $want_exit), stderr '$err' (want '$want_err')"
    fi
  }
  v=$d/victim.wav
  sweep_case "--output is the source" 1 "dctlab-cli: --output $v would overwrite the source $v" -- "$v" --output "$v"
  sweep_case "--output is a hard link to the source" 1 \
    "dctlab-cli: --output $d/hard.csv would overwrite the source $v" -- "$v" --format csv --output "$d/hard.csv"
  sweep_case "--plot is a symbolic link to a source in a folder" 1 \
    "dctlab-cli: --plot $d/link.svg would overwrite the source $v" -- "$d" --plot "$d/link.svg"
  sweep_case "the same file for --output and --plot" 1 \
    "dctlab-cli: --output $d/out/same.svg and --plot $d/out/../out/same.svg name the same file" \
    -- "$v" --output "$d/out/same.svg" --plot "$d/out/../out/same.svg"
  [[ -z $(ls -A "$d/out") ]] && ok "... nothing written" || fail "refused outputs written: $(ls -A "$d/out")"
  sweep_case "--output in a folder that does not exist" 1 \
    "dctlab-cli: cannot write --output $d/none/o.csv: the folder $d/none does not exist" -- "$v" --output "$d/none/o.csv"
  sweep_case "--output a folder" 1 "dctlab-cli: cannot write --output $d/dir.csv: it is a folder" -- "$v" --output "$d/dir.csv"
  sweep_case "--keep a file" 1 "dctlab-cli: cannot write to --keep $v: it is a file, not a folder" -- "$v" --keep "$v"
  sweep_case "an empty folder" 1 "dctlab-cli: $d/empty: no .wav file in this folder" -- "$d/empty" "$v"
  sweep_case "a symbolic link loop and a socket among good files" 1 "dctlab-cli: $d/odd/loop.wav: too many levels of symbolic links
dctlab-cli: $d/odd/sock.wav: not a regular file (socket)" -- "$d/odd"
  grep -q "^good.wav  *8000 " "$work/out" && ok "... the good file is swept" || fail "good file not swept: $(cat "$work/out")"
  # An output that cannot be replaced (a named pipe, a device) is written through; a symbolic link
  # stays a link, its target gets the rows.
  mkfifo "$d/out/rows.fifo"
  timeout 60 cat "$d/out/rows.fifo" >"$d/out/from-fifo" &
  reader=$!
  sweep_case "--output a named pipe" 0 "" -- "$v" --format csv --output "$d/out/rows.fifo"
  wait $reader
  mkdir "$d/out/real"
  ln -s real/rows.csv "$d/out/link.csv"
  sweep_case "--output a symbolic link" 0 "" -- "$v" --format csv --output "$d/out/link.csv"
  [[ -p $d/out/rows.fifo && $(wc -l <"$d/out/from-fifo") == 2 && -L $d/out/link.csv ]] \
    && [[ $(wc -l <"$d/out/real/rows.csv") == 2 ]] && ok "... the pipe and the link stay, the rows arrive" \
    || fail "pipe or link output: $(ls -l "$d/out")"
  # A full standard output stops the sweep at its first row, and says why with the error of that
  # write (not one left over from the archivers' work).
  "$cli" sweep "$v" --blocks 64,256 --psnr 40 --archivers bzip --format csv --quiet >/dev/full 2>"$work/err"
  code=$?
  [[ $code == 1 && $(cat "$work/err") == "dctlab-cli: cannot write the results to standard output: no space left on device" ]] \
    && ok "sweep: a full standard output" || fail "sweep: full standard output: exit $code, $(cat "$work/err")"
  # A folder the user cannot read (root reads every folder: the case runs as nobody there).
  mkdir -p "$d/public/locked"
  tone "$d/public/locked/a.wav" 1
  tone "$d/public/ok.wav" 1
  cp "$cli" "$d/public/dctlab-cli"
  chmod 755 "$root" "$work" "$d" "$d/public" && chmod 000 "$d/public/locked" && chmod 644 "$d/public/ok.wav"
  as_user=()
  if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    # The temporary folder's parents must let nobody through.
    "${as_user[@]}" test -x "$d/public/dctlab-cli" || as_user=()
  fi
  if [[ $(id -u) != 0 || ${#as_user[@]} != 0 ]]; then
    "${as_user[@]}" "$d/public/dctlab-cli" sweep "$d/public/locked" "$d/public/ok.wav" --blocks 64 --psnr 40 \
      --archivers none --format csv --quiet >"$work/out" 2>"$work/err"
    code=$?
    [[ $code == 1 && $(cat "$work/err") == "dctlab-cli: cannot read folder $d/public/locked: permission denied" ]] \
      && grep -q "^$d/public/ok.wav,8000," "$work/out" && ok "sweep: an unreadable folder is named, the rest swept" \
      || fail "sweep: unreadable folder: exit $code, $(cat "$work/err")"
  else
    echo "SKIP sweep of an unreadable folder: running as root, and nobody cannot reach $d"
  fi
  chmod 700 "$d/public/locked"
}

# The sections side by side, as many at once as there are cores, the longest first; each one's
# report is printed in order once all are done.
sections=(interrupts concurrent not_utf8 aborts odd_sources pair names formats sweep)
for name in "${sections[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n; done
  (
    work=$root/$name
    mkdir "$work"
    failures=0
    "section_$name"
    echo "$failures" >"$root/$name.failures"
  ) >"$root/$name.log" 2>&1 &
done
wait
failures=0
for name in "${sections[@]}"; do
  cat "$root/$name.log"
  if [[ -f $root/$name.failures ]]; then
    failures=$((failures + $(cat "$root/$name.failures")))
  else
    fail "the $name section ended early"
  fi
done

[[ -z $(temporaries "$root") ]] || fail "temporary files left: $(temporaries "$root")"
echo "$failures failed"
((failures == 0))
