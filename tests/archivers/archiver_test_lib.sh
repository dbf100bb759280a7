# Shared by the archiver program tests; sourced, not run.
#
# Each test script gets a fresh folder $T (removed on exit) with a work folder $W inside it, and
# checks the programs as programs: `check` runs one command and compares its exit status, stdout
# and stderr with expectations, in which the text of $T reads "T". An expectation that starts
# with "~" is a bash pattern, otherwise it is compared exactly. Trailing newlines are ignored.
# The script ends with exit status 1 when any check failed.

set -uo pipefail

T=$(mktemp -d "${TMPDIR:-/tmp}/archiver-test.XXXXXX") || exit 1
W=$T/w
mkdir "$W" "$T/spool"
export TMPDIR=$T/spool # libarchive's spool files too stay in the test's folder
immutable=()
mounted=()
failures=0
checks=0

cleanup() {
  for folder in "${immutable[@]}"; do chattr -i "$folder" 2>/dev/null; done
  for folder in "${mounted[@]}"; do umount "$folder" 2>/dev/null; done
  rm -rf "$T"
}
trap cleanup EXIT

ok() { checks=$((checks + 1)); }
fail() {
  checks=$((checks + 1))
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$1"
  shift
  (($# > 0)) && printf '  %s\n' "$@"
}

matches() { # TEXT EXPECTATION
  if [[ $2 == '~'* ]]; then [[ $1 == ${2#\~} ]]; else [[ $1 == "$2" ]]; fi
}

# check NAME STATUS STDOUT STDERR COMMAND...
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  "$@" >"$T/stdout" 2>"$T/stderr"
  local status=$? out err problems=()
  out=$(<"$T/stdout")
  err=$(<"$T/stderr")
  out=${out//"$T"/T}
  err=${err//"$T"/T}
  [[ $status == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
  matches "$out" "$want_out" || problems+=("stdout: [$out]" "expected: [$want_out]")
  matches "$err" "$want_err" || problems+=("stderr: [$err]" "expected: [$want_err]")
  if ((${#problems[@]} == 0)); then ok; else fail "$name" "${problems[@]}"; fi
}

# expect NAME COMMAND... : the command (a test such as `cmp` or `[[ ]]` in a function) succeeds.
expect() {
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then ok; else fail "$name" "not true: $*"; fi
}

# Runs COMMAND... inside FOLDER.
in_folder() { (cd "$1" && shift && "$@"); }

# The names in FOLDER, one a line, sorted, hidden ones included.
listing() { (cd "$1" && LC_ALL=C ls -A); }

# only_files FOLDER NAME... : FOLDER holds exactly these names (no temporary file beside them).
only_files() {
  local folder=$1
  shift
  [[ $(listing "$folder") == "$(printf '%s\n' "$@" | LC_ALL=C sort)" ]]
}

# A .dct-like file: a real 16-bit PCM recording (header and samples) from the shared test data,
# or synthetic 16-bit samples when the shared folder is not there.
make_dct() {
  local wav
  wav=$(dirname "${BASH_SOURCE[0]}")/../../../shared/testdata/real_alsa_Front_Center.wav
  if [[ -f $wav ]]; then
    cat "$wav" >"$1"
  else
    python3 -c 'import math,struct,sys; sys.stdout.buffer.write(b"".join(struct.pack("<h", int(8000*math.sin(i/7.0))) for i in range(70000)))' >"$1"
  fi
}

# makes_folder_immutable FOLDER : true when FOLDER now refuses new entries, even from root.
makes_folder_immutable() {
  if (($(id -u) != 0)); then
    chmod a-w "$1"
    return 0
  fi
  chattr +i "$1" 2>/dev/null || return 1
  immutable+=("$1")
}

# makes_folder_small FOLDER : true when FOLDER is now a 64 KiB file system (tmpfs), which needs
# root and a mount namespace that allows it.
makes_folder_small() {
  (($(id -u) == 0)) && mount -t tmpfs -o size=64k tmpfs "$1" 2>/dev/null || return 1
  mounted+=("$1")
}

# killed_while_writing FOLDER COMMAND... : starts COMMAND, waits until it holds an unnamed file
# open in FOLDER (its archive being written), lets it write for a moment and kills it with
# SIGKILL. True when it was caught at that.
killed_while_writing() {
  local folder=$1 caught=1 pid
  shift
  "$@" &
  pid=$!
  for ((i = 0; i < 500; i++)); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "$folder/#"; then
      sleep 0.3
      kill -0 "$pid" 2>/dev/null && caught=0
      break
    fi
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  return $caught
}

finish() {
  if ((failures > 0)); then
    printf '%d of %d checks failed\n' "$failures" "$checks"
    exit 1
  fi
  printf 'all %d checks passed\n' "$checks"
  exit 0
}
