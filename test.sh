#!/usr/bin/env bash
# Installs what is missing, builds dctlab and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh build test
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default --parallel "$(nproc)"
