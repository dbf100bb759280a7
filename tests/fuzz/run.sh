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
for target in build-fuzz/bin/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$corpus/$name" build-fuzz/crashes
  echo "== fuzzing $name for ${seconds}s"
  status=0
  "$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/crashes/ "$corpus/$name" >"build-fuzz/$name.log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^Done|^stat::(number_of_executed_units|peak_rss)|ERROR|SUMMARY' \
    "build-fuzz/$name.log" || true
  ((status == 0)) || { echo "fuzzing $name found a failure: see build-fuzz/$name.log and build-fuzz/crashes/"; exit 1; }
done
