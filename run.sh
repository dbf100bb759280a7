#!/usr/bin/env bash
# Installs what is missing, builds dctlab and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh build
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default
if [[ -x build/bin/dctlab ]]; then
  exec build/bin/dctlab "$@"
fi
exec build/bin/dctlab-cli --help
