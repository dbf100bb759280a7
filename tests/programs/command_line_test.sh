#!/usr/bin/env bash
# Every program's --help, --version and bad usage, run as a person runs them in a terminal:
# without a display (the window programs answer before any window exists), help on stdout and
# exit 0, a usage error as one line and a pointer to the help on stderr and exit 2.
# Usage: command_line_test.sh BIN_DIR VERSION
set -uo pipefail
bin=$(realpath "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# PROGRAM ARGUMENTS | EXIT | STDOUT (a regular expression for the whole) | STDERR (exact)
cases=(
  "dctlab --help|0|Usage: dctlab\n.*--version.*|"
  "dctlab -h|0|Usage: dctlab\n.*|"
  "dctlab --version|0|dctlab $version|"
  "dctlab --bogus|2||dctlab: Unknown option 'bogus'.\nTry 'dctlab --help' for more information."
  "dctlab a.wav|2||dctlab: no file is taken, but 'a.wav' was given\nTry 'dctlab --help' for more information."
  "dctlab-explorer --help|0|Usage: dctlab-explorer \[FILE\.\.\.\]\n.*|"
  "dctlab-explorer --version|0|dctlab-explorer $version|"
  "dctlab-explorer a.wav --bogus|2||dctlab-explorer: Unknown option 'bogus'.\nTry 'dctlab-explorer --help' for more information."
  "dctlab-explorer ''|2||dctlab-explorer: an empty file name was given\nTry 'dctlab-explorer --help' for more information."
  "dctlab-cli --help|0|Usage: dctlab-cli run .*dctlab-cli sweep .*dctlab-cli --version\n.*|"
  "dctlab-cli --version|0|dctlab-cli $version|"
  "dctlab-cli run --help|0|Usage: dctlab-cli run SOURCE.wav .*Exit status: .*|"
  "dctlab-cli run a.wav --block 16 -h|0|Usage: dctlab-cli run SOURCE.wav .*|"
  "dctlab-cli sweep --help|0|Usage: dctlab-cli sweep FILE.DIR.*--keep DIR.*|"
  "dctlab-cli|2||dctlab-cli: no command given\nTry 'dctlab-cli --help' for more information."
  "dctlab-cli play a.wav|2||dctlab-cli: unknown command 'play'\nTry 'dctlab-cli --help' for more information."
  "dctlab-cli run a.wav --fast|2||dctlab-cli: unknown option '--fast'\nTry 'dctlab-cli run --help' for more information."
  "dctlab-cli sweep a.wav --jobs 0|2||dctlab-cli: --jobs needs a number of at least 1\nTry 'dctlab-cli sweep --help' for more information."
  "rar --help|0|Usage: rar a .*rar --version\n.*|"
  "rar --version|0|rar $version|"
  "rar e x.7z|2||rar: unknown command 'e'\nTry 'rar --help' for more information."
  "rk --help|0|Usage: rk .*rk --version\n.*|"
  "rk --version|0|rk $version|"
  "rk -m0 x.7z a|2||rk: unknown or repeated switch '-m0'\nTry 'rk --help' for more information."
  "bzip --help|0|Usage: bzip .*bzip --version\n.*|"
  "bzip --version|0|bzip $version|"
  "bzip -q a|2||bzip: unknown option '-q'\nTry 'bzip --help' for more information."
)

for case in "${cases[@]}"; do
  IFS='|' read -r command want_exit want_out want_err <<<"$case"
  eval "arguments=($command)"
  # No display, no platform chosen: --help must not need one.
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/${arguments[0]}" \
    "${arguments[@]:1}" >"$work/out" 2>"$work/err")
  code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  want_out=$(printf '%b' "$want_out")
  want_err=$(printf '%b' "$want_err")
  if [[ $code == "$want_exit" ]] && [[ $out =~ ^${want_out}$ ]] && [[ $err == "$want_err" ]]; then
    echo "ok   $command"
  else
    printf 'FAIL %s\n  exit %s (want %s)\n  stdout: %s\n  stderr: %s\n  want:   %s\n' \
      "$command" "$code" "$want_exit" "$(head -c 300 <<<"$out")" "$err" "$want_err"
    failures=$((failures + 1))
  fi
done

# Help that cannot be written is a failure, not a success.
for program in dctlab dctlab-explorer dctlab-cli rar bzip; do
  env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$program" --help >/dev/full 2>/dev/null
  code=$?
  [[ $code != 0 ]] && echo "ok   $program --help to a full disk fails" \
    || { echo "FAIL $program --help to a full disk exits 0"; failures=$((failures + 1)); }
done

echo "$failures failed"
((failures == 0))
