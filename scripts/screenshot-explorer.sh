#!/usr/bin/env bash
# Takes the README's pictures of the explorer: a real sweep of the speech recording, then each
# tab, drawn offscreen, into docs/.
# Usage: scripts/screenshot-explorer.sh [RECORDING.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target explorer_screenshots dctlab-cli rar rk bzip
testdata=$(sed -n 's/^DCTLAB_TESTDATA:PATH=//p' build/CMakeCache.txt)
LANG=ru_RU.UTF-8 LC_ALL= build/bin/explorer_screenshots docs "${1:-$testdata/real_speech_espeak_60s.wav}"
