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
