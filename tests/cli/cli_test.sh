#!/usr/bin/env bash
# dctlab-cli as a program: exit codes, stdout and stderr for usage errors, failures and runs.
# Usage: cli_test.sh PATH/TO/dctlab-cli
set -uo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../lib/read_bytes.sh"

# check NAME EXPECTED_EXIT EXPECTED_STDOUT EXPECTED_STDERR -- ARGS...
# An expected text starting with ~ is a regular expression for the whole output.
check() {
  local name=$1 want_exit=$2 want_out=$3 want_err=$4
  shift 5
  local out err code
  out=$("$cli" "$@" 2>"$work/stderr")
  code=$?
  err=$(cat "$work/stderr")
  matches() { if [[ $2 == "~"* ]]; then [[ $1 =~ ^${2:1}$ ]]; else [[ $1 == "$2" ]]; fi; }
  if [[ $code != "$want_exit" ]] || ! matches "$out" "$want_out" || ! matches "$err" "$want_err"; then
    printf 'FAIL %s\n  exit %s (want %s)\n  stdout: %s\n  want:   %s\n  stderr: %s\n  want:   %s\n' \
      "$name" "$code" "$want_exit" "$out" "$want_out" "$err" "$want_err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A usage error is one line and where to find help, the command's own when it names one.
hint="Try 'dctlab-cli --help' for more information."
run_hint="Try 'dctlab-cli run --help' for more information."
sox -D -n -r 8000 -b 16 -c 1 "$work/my tone.wav" synth 1 sine 440 gain -6
sox -D -n -r 8000 -b 16 -c 2 "$work/stereo.wav" synth 0.1 sine 440
sox -D -n -r 8000 -b 16 -c 1 "$work/short.wav" synth 8s sine 440

check "help" 0 '~Usage: dctlab-cli run .*Exit status: 0 on success, 1 when the run fails, 2 on bad usage.' "" -- --help
check "no command" 2 "" "dctlab-cli: no command given
$hint" --
check "unknown option" 2 "" "dctlab-cli: unknown option '--fast'
$run_hint" -- run a.wav --fast
check "block not offered" 2 "" "dctlab-cli: --block 17 is not offered
$run_hint" -- run a.wav --block 17 --psnr 50
check "psnr not a number" 2 "" "dctlab-cli: --psnr needs a number, not '5x'
$run_hint" -- run a.wav --block 16 --psnr 5x
check "psnr missing" 2 "" "dctlab-cli: both --block and --psnr are required
$run_hint" -- run a.wav --block 16
check "two sources" 2 "" "dctlab-cli: more than one source file given
$run_hint" -- run a.wav b.wav --block 16 --psnr 50
check "missing file" 1 "" "dctlab-cli: File not found" -- run "$work/none.wav" --block 16 --psnr 50
check "missing folder" 1 "" "dctlab-cli: Invalid filename" -- run "$work/none/a.wav" --block 16 --psnr 50
check "refused file" 1 "" "dctlab-cli: Неподдерживаемый формат файла: каналов: 2. Нужен PCM, моно, 16 бит" \
  -- run "$work/stereo.wav" --block 16 --psnr 50
check "too short for a block" 1 "" \
  "dctlab-cli: $work/short.wav: too short for blocks of 16: 1 samples, at least 9 needed (Value must be between 1 and 2147483647)" \
  -- run "$work/short.wav" --block 16 --psnr 50
[[ ! -e "$work/shortCompress.dct" ]] || { echo "FAIL too short: a file was written"; failures=$((failures + 1)); }

# A relative path with a blank is made absolute; the report lines and the chosen step follow.
cd "$work"
check "run" 0 "~Размер блоков: 256
Заданный PSNR: 35
Время выполнения ДКП и квантования: 0m 0s [0-9]+ms
Шаг квантования: [0-9]+
Сжатый файл: $work/my toneCompress.dct
Восстановленный файл: $work/my toneRestore.wav" "" -- run "my tone.wav" --block 256 --psnr 35 --no-archivers
for f in "my toneCompress.dct" "my toneRestore.wav"; do
  [[ $(stat -c %s "$work/$f") == $(stat -c %s "$work/my tone.wav") ]] \
    || { echo "FAIL run: $f does not have the size of the source"; failures=$((failures + 1)); }
done

"$cli" run --block 64 --psnr 50 --json --no-archivers -- "my tone.wav" >"$work/run.json" 2>"$work/stderr" \
  && python3 - "$work/run.json" "$work" <<'PY' && echo "ok   json" || { echo "FAIL json"; cat "$work/run.json" "$work/stderr"; failures=$((failures + 1)); }
import json, os, sys
r = json.load(open(sys.argv[1]))
work = sys.argv[2]
want = {"source": os.path.join(work, "my tone.wav"), "block": 64, "target_psnr": 50, "samples": 8000,
        "block_count": 125, "compressed_file": os.path.join(work, "my toneCompress.dct"),
        "restored_file": os.path.join(work, "my toneRestore.wav")}
for k, v in want.items():
    assert r[k] == v, (k, r[k], v)
assert (r["step"] - 1) % 20 == 0 and r["passes"] == (r["step"] - 1) // 20 + 1, r
assert r["psnr_db"] <= 50 and r["snr_db"] > 20 and r["stage_ms"] >= 0, r
# The measures of the restored file, and the entropy's size as rates at 8000 Hz; no archives.
assert -10 <= r["segsnr_min_db"] <= r["segsnr_p5_db"] <= r["segsnr_db"] <= 35, r
assert r["lsd_db"] >= 0, r
assert abs(r["kbps_entropy"] - r["bits_entropy"] * 8) < 1e-9, r
assert all(r[f"{k}_{a}"] is None for k in ("kbps", "bits") for a in ("rar", "rk", "bzip")), r
c = r["coder"]  # dctlab's coder on the same indices, with or without the archivers
assert c["verified"] is True and c["milliseconds"] >= 0, c
src = os.path.getsize(os.path.join(work, "my tone.wav"))
assert c["ratio"] == round(src / c["bytes"], 2) and abs(c["bits_per_sample"] - c["bytes"] * 8 / 8000) < 1e-9, c
assert abs(r["bits_coder"] - c["bits_per_sample"]) < 1e-9 and abs(r["kbps_coder"] - c["bytes"] * 8 / 1000) < 1e-9, r
PY

# With the archivers: the full ten-line report, the ratios written with the locale's separator.
run_report='~Размер блоков: 1024
Заданный PSNR: 25
CR при использовании архиватора BZIP: [0-9]+(SEP[0-9]{1,2})?
CR при использовании архиватора RAR: [0-9]+(SEP[0-9]{1,2})?
CR при использовании архиватора RK: [0-9]+(SEP[0-9]{1,2})?
Время выполнения ДКП и квантования: 0m 0s [0-9]+ms
Время архивации с помощью BZIP: 0m [0-9]+s [0-9]+ms
Время архивации с помощью RAR: 0m [0-9]+s [0-9]+ms
Время архивации с помощью RK: 0m [0-9]+s [0-9]+ms

Шаг квантования: [0-9]+
Сжатый файл: '"$work"'/my toneCompress.dct
Восстановленный файл: '"$work"'/my toneRestore.wav'
check "run with archivers" 0 "${run_report//SEP/[.]}" "" -- run "my tone.wav" --block 1024 --psnr 25
LC_ALL=de_DE.UTF-8 check "a comma locale" 0 "${run_report//SEP/,}" "" -- run "my tone.wav" --block 1024 --psnr 25
for f in "my toneCompress.rar" "my toneCompress.rk" "my toneCompress.dct.bz2"; do
  [[ -s "$work/$f" ]] || { echo "FAIL archives: $f missing"; failures=$((failures + 1)); }
done

# A program that cannot be found ends the run before it writes anything, naming where it looked.
mkdir "$work/alone"
cp "$cli" "$work/alone/"
saved_cli=$cli saved_path=$PATH
cli="$work/alone/dctlab-cli" PATH=/usr/bin:/bin
check "archivers missing" 1 "" "dctlab-cli: archiver program rar not found in $work/alone nor on PATH" \
  -- run "my tone.wav" --block 1024 --psnr 25
cli=$saved_cli PATH=$saved_path

# ===== The run's output files: a file-size limit, a kill in the middle of the commit, the memory
# a file would need, two runs writing the same files at once. ======================================
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
pair() { cat "$1/aCompress.dct" "$1/aRestore.wav" 2>/dev/null | sha256sum; }
temporaries() { find "$1" -name '.dctlab-*'; }
d=$work/pair
mkdir "$d"
sox -D -n -r 8000 -b 16 -c 1 "$d/a.wav" synth 2 sine 300:2000 gain -6
"$cli" run "$d/a.wav" --block 16 --psnr 50 --no-archivers >/dev/null
before=$(pair "$d")

# A file-size limit fails the write ("Disk full"), instead of SIGXFSZ ending the program silently.
(ulimit -f 4; exec "$cli" run "$d/a.wav" --block 256 --psnr 15 --no-archivers) >/dev/null 2>"$work/err"
code=$?
[[ $code == 1 && $(cat "$work/err") == "dctlab-cli: Disk full" && $(pair "$d") == "$before" \
  && -z $(temporaries "$d") ]] && ok "file-size limit: Disk full, the previous pair whole" \
  || fail "file-size limit: exit $code, $(cat "$work/err"), temporaries: $(temporaries "$d")"

if strace -f -o /dev/null true 2>/dev/null; then
  # SIGKILL at the first rename of the commit (nothing placed yet) and at the second (the restored
  # file placed alone): the next run puts the previous pair back before it does anything else (it
  # then fails under a file-size limit, so that what it left is the recovered pair).
  for when in 1 2; do
    (strace -f -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=$when \
      "$cli" run "$d/a.wav" --block 256 --psnr 15 --no-archivers >/dev/null 2>&1; :) 2>/dev/null
    left=$(temporaries "$d")
    (ulimit -f 4; exec "$cli" run "$d/a.wav" --block 4096 --psnr 25 --no-archivers) >/dev/null 2>"$work/err"
    [[ -n $left && $(pair "$d") == "$before" && -z $(temporaries "$d") ]] \
      && ok "SIGKILL at rename $when of the commit: the next run restores the previous pair" \
      || fail "SIGKILL at rename $when: left '$left', now: $(temporaries "$d"), $(cat "$work/err")"
  done

  # Two runs that write the same files (x.wav and x.WAV): while the first is held in its commit,
  # the second is refused and names the file; a hard link of the source, which writes other
  # files, is not. The first run's files are its own.
  r=$work/race
  mkdir -p "$r/alone"
  sox -D -n -r 8000 -b 16 -c 1 "$r/x.wav" synth 1 sine 500 gain -3
  sox -D -n -r 8000 -b 16 -c 1 "$r/x.WAV" synth 1 sine 900 gain -3
  ln "$r/x.wav" "$r/y.wav"
  cp "$r/x.wav" "$r/alone/x.wav"
  "$cli" encode "$r/alone/x.wav" --block 16 --psnr 50 -o "$r/xCompress.dctz" >/dev/null
  # (LeakSanitizer cannot check a program strace is tracing.)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -o /dev/null -e trace=rename -e inject=rename:delay_enter=2000000:when=1 \
    "$cli" run "$r/x.wav" --block 256 --psnr 35 --no-archivers >/dev/null 2>"$work/first.err" &
  first=$!
  for _ in $(seq 100); do [[ -n $(temporaries "$r") ]] && break; sleep 0.05; done
  "$cli" run "$r/x.WAV" --block 256 --psnr 35 --no-archivers >/dev/null 2>"$work/err"
  second=$?
  # decode of xCompress.dctz writes xRestore.wav, one of the held run's files.
  "$cli" decode "$r/xCompress.dctz" >/dev/null 2>"$work/decode.err"
  decode=$?
  "$cli" run "$r/y.wav" --block 256 --psnr 35 --no-archivers >/dev/null 2>"$work/link.err"
  link=$?
  wait $first
  first_code=$?
  "$cli" run "$r/alone/x.wav" --block 256 --psnr 35 --no-archivers >/dev/null
  [[ $first_code == 0 && $second == 1 && $link == 0 && $decode == 1 ]] \
    && [[ $(cat "$work/err") == "dctlab-cli: Эти файлы сейчас записывает другой запуск: xCompress.dct" ]] \
    && [[ $(cat "$work/decode.err") == "dctlab-cli: Эти файлы сейчас записывает другой запуск: xRestore.wav" ]] \
    && cmp -s "$r/xCompress.dct" "$r/alone/xCompress.dct" && cmp -s "$r/xRestore.wav" "$r/alone/xRestore.wav" \
    && ok "x.wav, x.WAV and a decode to xRestore.wav at once: the others refused, naming the file; a hard link runs" \
    || fail "runs at once: exits $first_code/$second/$link/$decode, $(cat "$work/first.err" "$work/err" "$work/link.err" "$work/decode.err")"
else
  echo "SKIP kills during the commit and runs at once: strace cannot attach here"
fi

# A data chunk of unknown size (0xFFFFFFFF) in front of a sparse terabyte, under an address-space
# limit: refused at once for want of memory, not after reading 4 GiB.
if [[ $(ldd "$cli" 2>/dev/null) == *libasan* ]]; then
  echo "SKIP memory refused before reading: a sanitizer build cannot start under a memory limit"
else
  python3 - "$d/huge.wav" <<'PY'
import struct, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16))
    f.write(b"JUNK" + struct.pack("<I", 4) + b"\0\0\0\0")
    f.write(b"data" + struct.pack("<I", 0xFFFFFFFF))
    f.truncate(1 << 40)
PY
  (ulimit -v 8000000; read_bytes "$cli" run "$d/huge.wav" --block 16 --psnr 50 --no-archivers \
    >/dev/null 2>"$work/err"; code=$?; echo "$reads" >"$work/reads"; exit $code)
  code=$?
  reads=$(cat "$work/reads")
  [[ $code == 1 && $(cat "$work/err") == "dctlab-cli: недостаточно памяти для этого файла" ]] \
    && ((reads < 64 << 20)) \
    && ok "unknown data size before a sparse terabyte: refused after reading $((reads >> 10)) KiB" \
    || fail "sparse terabyte: exit $code after reading $reads bytes, $(cat "$work/err")"
  rm -f "$d/huge.wav"
fi
# ===== encode and decode: usage, a damaged .dctz refused with one message and no output file. ====
e=$work/coded
mkdir "$e"
cp "$work/my tone.wav" "$e/t.wav"
check "encode without targets" 2 "" "dctlab-cli: both --block and --psnr are required
Try 'dctlab-cli encode --help' for more information." \
  -- encode "$e/t.wav" --block 64
check "decode without a file" 2 "" "dctlab-cli: no .dctz file given
Try 'dctlab-cli decode --help' for more information." -- decode -o "$e/x.wav"
check "decode over its input" 1 "" "dctlab-cli: the output $e/t.wav is the input file itself" \
  -- decode "$e/t.wav" -o "$e/t.wav"
check "encode" 0 "~step: [0-9]+
size: [0-9]+ bytes
ratio: [0-9.]+
bits per sample: [0-9.]+
file: $e/tCompress.dctz" "" -- encode "$e/t.wav" --block 64 --psnr 40
good=$e/tCompress.dctz
# Each damaged file: its exit status 1 and message; neither the named output nor a temporary is left.
python3 - "$good" "$e" <<'PY'
import sys
good, e = open(sys.argv[1], "rb").read(), sys.argv[2]
open(f"{e}/cut.dctz", "wb").write(good[:len(good) - 7])
flipped = bytearray(good); flipped[len(good) // 2 + 60] ^= 0x10
open(f"{e}/flipped.dctz", "wb").write(flipped)
open(f"{e}/wav.dctz", "wb").write(open(f"{e}/t.wav", "rb").read())
table = bytearray(good); table[36:38] = b"\xff\xff"  # a segment count the file cannot hold
open(f"{e}/table.dctz", "wb").write(table)
PY
while IFS='|' read -r name message; do
  check "decode $name" 1 "" "dctlab-cli: $message" -- decode "$e/$name.dctz" -o "$e/out.wav"
  [[ ! -e "$e/out.wav" && -z $(find "$e" -name '.dctlab-*') ]] || fail "decode $name: an output was left"
done <<EOF2
cut|corrupt .dctz file: segment 1 of 1 reaches past the end of the file
flipped|corrupt .dctz file: segment 1 of 1 fails its checksum
wav|not a .dctz file: it does not begin with "DCTZ"
table|corrupt .dctz file: the segment table (65535 segments) reaches past the end of the file
EOF2
# The good file decodes, by default beside itself, to the restored file run writes.
check "decode" 0 "" "" -- decode "$good"
mv "$e/tRestore.wav" "$e/decoded.wav"
"$cli" run "$e/t.wav" --block 64 --psnr 40 --no-archivers >/dev/null
cmp -s "$e/tRestore.wav" "$e/decoded.wav" && ok "decode writes run's restored file" \
  || fail "decode: not the restored file run writes"
((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
