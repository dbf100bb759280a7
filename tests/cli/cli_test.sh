#!/usr/bin/env bash
# dctlab-cli as a program: exit codes, stdout and stderr for usage errors, failures and runs.
# Usage: cli_test.sh PATH/TO/dctlab-cli
set -uo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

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

usage_tail='~.*Usage: dctlab-cli run SOURCE.wav --block N --psnr P \[--json\] \[--no-archivers\].*'
sox -D -n -r 8000 -b 16 -c 1 "$work/my tone.wav" synth 1 sine 440 gain -6
sox -D -n -r 8000 -b 16 -c 2 "$work/stereo.wav" synth 0.1 sine 440
sox -D -n -r 8000 -b 16 -c 1 "$work/short.wav" synth 8s sine 440

check "help" 0 '~Usage: dctlab-cli run .*Exit status: 0 on success, 1 when the run fails, 2 on bad usage.' "" -- --help
check "no command" 2 "" "~dctlab-cli: no command given${usage_tail:1}" --
check "unknown option" 2 "" "~dctlab-cli: unknown option '--fast'${usage_tail:1}" -- run a.wav --fast
check "block not offered" 2 "" "~dctlab-cli: --block 17 is not offered${usage_tail:1}" -- run a.wav --block 17 --psnr 50
check "psnr not a number" 2 "" "~dctlab-cli: --psnr needs a number, not '5x'${usage_tail:1}" -- run a.wav --block 16 --psnr 5x
check "psnr missing" 2 "" "~dctlab-cli: both --block and --psnr are required${usage_tail:1}" -- run a.wav --block 16
check "two sources" 2 "" "~dctlab-cli: more than one source file given${usage_tail:1}" -- run a.wav b.wav --block 16 --psnr 50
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
((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
