#!/usr/bin/env bash
# Installs what is missing, builds dctlab and starts it: the main window, or with --explorer the
# explorer (sweeps, charts, comparison). Other arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh build
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default
program=dctlab
if [[ ${1:-} == --explorer ]]; then
  program=dctlab-explorer
  shift
fi
if [[ -x build/bin/$program ]]; then
  exec "build/bin/$program" "$@"
fi
exec build/bin/dctlab-cli --help
