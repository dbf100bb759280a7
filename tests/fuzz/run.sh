#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time on a seed
# corpus made by the fixture script. Any crash fails the run and leaves the input in build-fuzz/.
# Usage: tests/fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
[[ -f build-fuzz/build.ninja ]] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
corpus=build-fuzz/corpus
if [[ ! -d $corpus/wav_reader ]]; then
  tests/fixtures/make_fixtures.sh "$corpus/fixtures" >/dev/null
  mkdir -p "$corpus/wav_reader"
  cp "$corpus"/fixtures/*.wav "$corpus/wav_reader/"
fi
if [[ ! -d $corpus/archiver_args ]]; then
  # The command lines the window uses and their neighbours, NUL-separated.
  mkdir -p "$corpus/archiver_args"
  i=0
  for line in "a -m3 /d/aCompress.rar /d/aCompress.dct" "-mx /d/aCompress.rk /d/aCompress.dct" \
    "/d/aCompress.dct -z" "x -- -a.rar out" "-x a.rk" "-t a.rk" "-dfk9 a.bz2 -- -b.bz2" "t a.rar"; do
    printf '%s' "$line" | tr ' ' '\0' >"$corpus/archiver_args/seed$((i++))"
  done
fi
if [[ ! -d $corpus/dctz_decoder ]]; then
  mkdir -p "$corpus/dctz_decoder"
  build-fuzz/bin/dctz_seeds "$corpus/dctz_decoder"
fi
if [[ ! -d $corpus/sweep_csv ]]; then
  # A CSV as the sweep writes it (a quoted name with a comma, a quote and a line break, an
  # archiver's and the coder's figures, an infinite SNR), and an older file's shorter header.
  mkdir -p "$corpus/sweep_csv"
  header=file,samples,block,target_psnr,step,passes,psnr_db,snr_db,entropy_bits,ratio_entropy
  header+=,ratio_rar,ratio_rk,ratio_bzip,ms_rar,ms_rk,ms_bzip,verified,stage_ms,h_band_bits
  header+=,ratio_coder,ms_coder,segsnr_db,lsd_db,segsnr_p5_db,segsnr_min_db,kbps_entropy
  header+=,kbps_rar,kbps_rk,kbps_bzip,kbps_coder,bits_entropy,bits_rar,bits_rk,bits_bzip
  header+=,bits_coder
  row=clip.wav,88200,256,40,123.456789012345,7,40.1234,18.5000,2.345678,6.67,,,6.12,,,9,true,12
  row+=,2.200000,7.32,4,15.2500,4.7500,2.5000,-3.0000,103.624,,,115.324,96.400,2.3498,,,2.6151
  row+=,2.1859
  odd='"a, ""b""'$'\n''c.wav",40000,16,15,123.456789012345,7,40.1234,inf,2.345678,6.67,,,,,,'
  odd+=,false,12,2.200000,20.01,3,,4.7500,2.5000,-3.0000,51.919,,,,17.640,2.3546,,,,0.8000
  printf '%s\n' "$header" "$row" "$odd" >"$corpus/sweep_csv/seed0"
  printf 'file,samples,block,target_psnr,step,passes,psnr_db\r\nx.wav,10,16,50,1,1,inf\r\n' \
    >"$corpus/sweep_csv/seed1"
fi
# The targets run side by side, as many at once as there are cores, each for its full time on a
# core of its own; their summaries are printed in order once all are done.
cores=$(nproc)
names=()
pids=()
# A fuzzer still running when this script ends early (an interrupt) is stopped by its PID.
stop_fuzzers() { for pid in "${pids[@]}"; do [[ -z $pid ]] || kill "$pid" 2>/dev/null || true; done; }
trap stop_fuzzers EXIT
mkdir -p build-fuzz/crashes
statuses=()
running=0
for target in build-fuzz/bin/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$corpus/$name"
  if ((running >= cores)); then
    # Wait for the oldest still running before starting another.
    for i in "${!pids[@]}"; do
      [[ -n ${pids[$i]} ]] || continue
      status=0
      wait "${pids[$i]}" || status=$?
      statuses[$i]=$status
      pids[$i]=
      running=$((running - 1))
      break
    done
  fi
  echo "== fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/crashes/ "$corpus/$name" >"build-fuzz/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
  running=$((running + 1))
done
failed=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  if [[ -n ${pids[$i]} ]]; then
    status=0
    wait "${pids[$i]}" || status=$?
    statuses[$i]=$status
    pids[$i]=
  fi
  echo "== $name"
  grep -E '^#[0-9]+[[:space:]]+DONE|^Done|^stat::(number_of_executed_units|peak_rss)|ERROR|SUMMARY' \
    "build-fuzz/$name.log" || true
  ((statuses[$i] == 0)) || failed+=("$name")
done
for name in "${failed[@]}"; do
  echo "fuzzing $name found a failure: see build-fuzz/$name.log and build-fuzz/crashes/"
done
((${#failed[@]} == 0))
