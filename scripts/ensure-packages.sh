#!/usr/bin/env bash
# Installs the Debian packages dctlab needs that are not installed yet.
# Usage: scripts/ensure-packages.sh build|test|bench ...
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-multimedia-dev libfftw3-dev
  libarchive-dev libbz2-dev libgtest-dev libbenchmark-dev fonts-dejavu-core qt6-charts-dev
  qt6-svg-dev libqt6opengl6-dev qt6-l10n-tools qt6-translations-l10n)
test_pkgs=(xvfb xauth pulseaudio pulseaudio-utils sox ffmpeg p7zip-full bzip2 xz-utils
  python3 clang libclang-rt-14-dev desktop-file-utils appstream lintian dpkg-dev man-db file strace)
bench_pkgs=(hyperfine python3-numpy python3-scipy time)

wanted=()
for set in "$@"; do
  case "$set" in
    build) wanted+=("${build_pkgs[@]}") ;;
    test) wanted+=("${test_pkgs[@]}") ;;
    bench) wanted+=("${bench_pkgs[@]}") ;;
    *) echo "ensure-packages: unknown set '$set'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo_cmd=()
elif command -v sudo >/dev/null; then
  sudo_cmd=(sudo)
else
  echo "ensure-packages: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
