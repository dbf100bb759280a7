#!/usr/bin/env bash
# dctlab-cli sweep and its archiver processes: a sweep killed by SIGKILL leaves no archiver
# running and its temporary folder is removed by the next sweep (and nothing of the user's); an
# archiver that fails, or whose archive cannot be checked, is that cell's error, named; threads
# the system refuses end the sweep with one line instead of a hang; a temporary folder that cannot
# be made is named; without /proc, a missing archiver is named; a signal mid-sweep keeps the files
# of exactly the cells it reports.
# Every case runs with a private TMPDIR.
# Usage: sweep_processes_test.sh PATH/TO/dctlab-cli
set -uo pipefail
cli_built=$(realpath "$1")
work=$(mktemp -d)
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cleanup() {
  # Whatever a failed case left running, by the pids it recorded.
  [[ -f $work/pids ]] && while read -r _ pid; do kill -9 "$pid" 2>/dev/null; done <"$work/pids"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

# The program in a folder of its own, beside stand-ins for the archivers.
bin=$work/bin
mkdir "$bin"
cp "$cli_built" "$bin/"
cli=$bin/dctlab-cli
archivers() { # archivers RAR_BODY RK_BODY BZIP_BODY: each records "name pid" first
  local name body
  for name in rar rk bzip; do
    body=$1
    shift
    printf '#!/bin/sh\necho "%s $$" >> "%s/pids"\n%s\n' "$name" "$work" "$body" >"$bin/$name"
    chmod +x "$bin/$name"
  done
}
good_bzip='bzip2 -c "$1" > "$1.bz2"'
sox -D -n -r 8000 -b 16 -c 1 "$work/a.wav" synth 1 sine 440
sox -D -n -r 8000 -b 16 -c 1 "$work/b.wav" synth 1 sine 880
all_dead() { local pid; while read -r _ pid; do kill -0 "$pid" 2>/dev/null && return 1; done <"$work/pids"; return 0; }

# 1. SIGKILL in the middle: the archivers die with the sweep, and the next sweep removes the
# folder the killed one left, and no folder of the user's that merely looks like one.
archivers 'exec sleep 300' 'exec sleep 300' 'exec sleep 300'
: >"$work/pids"
"$cli" sweep "$work/a.wav" "$work/b.wav" --blocks 64 --psnr 40 --jobs 2 --quiet >/dev/null 2>&1 &
sweep=$!
for _ in $(seq 200); do (($(wc -l <"$work/pids") >= 2)) && break; sleep 0.05; done
{ kill -9 $sweep && wait $sweep; } 2>/dev/null
dead=no
for _ in $(seq 100); do all_dead && dead=yes && break; sleep 0.05; done
left=$(ls "$TMPDIR")
(($(wc -l <"$work/pids") >= 2)) && [[ $dead == yes ]] && [[ $left == dctlab-sweep-$sweep-* ]] \
  && ok "archivers die with a killed sweep" \
  || fail "killed sweep: archivers $(cat "$work/pids" | tr '\n' ' ') dead=$dead, left '$left'"
archivers 'exit 1' 'exit 1' "$good_bzip"
: >"$work/pids"
mine="dctlab-sweep-2024-results dctlab-sweep-$sweep-notes1 dctlab-sweep-$sweep-kept"
for folder in $mine; do mkdir "$TMPDIR/$folder" && echo mine >"$TMPDIR/$folder/a.txt"; done
"$cli" sweep "$work/a.wav" --blocks 64 --psnr 40 --archivers bzip --quiet >/dev/null 2>"$work/err" \
  && [[ $(ls -A "$TMPDIR" | tr '\n' ' ') == "$(tr ' ' '\n' <<<"$mine" | sort | tr '\n' ' ')" ]] \
  && ok "the next sweep removes the killed one's folder and none of the user's" \
  || fail "stale folder: exit $?, left: $(ls -A "$TMPDIR"), $(cat "$work/err")"
rm -rf "${TMPDIR:?}"/*

# 2. Archivers that fail: each cell names the program and how it ended; the sweep goes on and
# exits 1.
archivers 'echo x > "$3"; exit 2' 'kill -KILL $$' "$good_bzip"
"$cli" sweep "$work/a.wav" --blocks 64 --psnr 40 --format csv --quiet >"$work/out.csv" 2>"$work/err"
code=$?
[[ $code == 1 ]] && (($(wc -l <"$work/out.csv") == 2)) \
  && grep -qx "dctlab-cli: $work/a.wav (block 64, 40 dB): rar exited with status 2" "$work/err" \
  && grep -qx "dctlab-cli: $work/a.wav (block 64, 40 dB): rk was killed by signal 9 (SIGKILL)" "$work/err" \
  && [[ -z $(ls -A "$TMPDIR") ]] \
  && ok "failing archivers are named per cell" \
  || fail "failing archivers: exit $code, $(cat "$work/err")"

# 2b. An archive check that cannot run (here the archiver removed the .dct it was given) is that
# cell's error, named, and the sweep exits 1; never a "verified false" and exit 0.
archivers 'exit 0' 'exit 0' "$good_bzip; rm \"\$1\""
"$cli" sweep "$work/a.wav" --blocks 64 --psnr 40 --archivers bzip --format csv --quiet \
  >"$work/out.csv" 2>"$work/err"
code=$?
[[ $code == 1 ]] \
  && [[ $(cat "$work/err") == "dctlab-cli: $work/a.wav (block 64, 40 dB): bzip: cannot check $TMPDIR/dctlab-sweep-"*"/cell0/aCompress.dct.bz2: cannot read $TMPDIR/dctlab-sweep-"*"/cell0/aCompress.dct: no such file or directory" ]] \
  && [[ -z $(ls -A "$TMPDIR") ]] \
  && ok "an archive check that cannot run is named" \
  || fail "check that cannot run: exit $code, $(cat "$work/err")"

# 3. Threads the system refuses (an address-space limit far below 2000 thread stacks): one
# line, exit 1, no hang.
# (A sanitizer build reserves terabytes of address space at start: no limit can be tried there;
# the core tests reach the same path through a test switch.)
if [[ $(ldd "$cli" 2>/dev/null) == *libasan* ]]; then
  echo "SKIP refused threads: a sanitizer build cannot start under an address-space limit"
else
  archivers 'exit 0' 'exit 0' "$good_bzip"
  (ulimit -v 600000 && exec timeout -k 5 60 "$cli" sweep "$work/a.wav" --blocks 64 --psnr 40 --jobs 2000 \
    --archivers bzip --quiet) >/dev/null 2>"$work/err"
  code=$?
  [[ $code == 1 ]] && (($(wc -l <"$work/err") == 1)) \
    && grep -q "^dctlab-cli: the system refused a thread for the archivers" "$work/err" \
    && [[ -z $(ls -A "$TMPDIR") ]] \
    && ok "refused threads: $(cat "$work/err")" || fail "refused threads: exit $code, $(cat "$work/err")"
fi

# 4. A temporary folder that cannot be made is named with the cause.
TMPDIR=$work/missing "$cli" sweep "$work/a.wav" --blocks 64 --psnr 40 --archivers bzip --quiet \
  >/dev/null 2>"$work/err"
code=$?
[[ $code == 1 ]] && [[ $(cat "$work/err") == "dctlab-cli: cannot make the sweep's temporary folder in $work/missing: No such file or directory (TMPDIR chooses the folder)" ]] \
  && ok "missing TMPDIR named" || fail "missing TMPDIR: exit $code, $(cat "$work/err")"

# 5. A full temporary folder: the file that could not be written is named. Needs a mount
# namespace for a small tmpfs; skipped where one cannot be made.
if unshare -m true 2>/dev/null; then
  mkdir "$work/full"
  unshare -m bash -c "mount -t tmpfs -o size=12k none '$work/full' \
    && TMPDIR='$work/full' '$cli' sweep '$work/a.wav' --blocks 64 --psnr 40 --archivers bzip --quiet \
    >/dev/null 2>'$work/err'; echo \$? >'$work/code'; ls -A '$work/full' >'$work/left'"
  [[ $(cat "$work/code") == 1 && -z $(cat "$work/left") ]] \
    && [[ $(cat "$work/err") == "dctlab-cli: cannot write $work/full/dctlab-sweep-"*"/cell0/aCompress.dct in the sweep's temporary folder: Disk full" ]] \
    && ok "full TMPDIR named" || fail "full TMPDIR: exit $(cat "$work/code"), $(cat "$work/err"), left $(cat "$work/left")"
else
  echo "SKIP full TMPDIR: no mount namespace here"
fi

# 6. Without /proc, this program's folder is unknown: the missing archiver is named, in run and
# in sweep. Needs a mount namespace; skipped where one cannot be made, and in a sanitizer build,
# whose runtime needs /proc itself.
if [[ $(ldd "$cli" 2>/dev/null) == *libasan* ]]; then
  echo "SKIP without /proc: a sanitizer build needs /proc"
elif unshare -m true 2>/dev/null; then
  rm "$bin/rar"
  unshare -m bash -c "mount -t tmpfs none /proc && cd '$work' \
    && PATH=/usr/bin:/bin '$cli' run a.wav --block 64 --psnr 40 >/dev/null 2>run.err; echo \$? >run.code; \
    PATH=/usr/bin:/bin '$cli' sweep a.wav --blocks 64 --psnr 40 --archivers rar --quiet >/dev/null 2>sweep.err"
  want="archiver program rar not found beside this program (its folder is unknown: /proc/self/exe is unreadable: No such file or directory) nor on PATH"
  [[ $(cat "$work/run.code") == 1 && $(cat "$work/run.err") == "dctlab-cli: $want" ]] \
    && grep -qx "dctlab-cli: a.wav (block 64, 40 dB): $want" "$work/sweep.err" \
    && ok "without /proc the missing archiver is named" \
    || fail "without /proc: run $(cat "$work/run.code") '$(cat "$work/run.err")', sweep '$(cat "$work/sweep.err")'"
else
  echo "SKIP without /proc: no mount namespace here"
fi

# 7. A signal while a cell's archiver runs: the rows of the finished cells are written, and the
# keep folder holds the files of exactly those cells (the first cell's; the second's archiver
# was running, the third was waiting for it).
archivers 'exit 0' 'exit 0' "[ \$(grep -c '^bzip ' '$work/pids') -gt 1 ] && exec sleep 300
$good_bzip"
for signal in INT TERM HUP PIPE; do
  : >"$work/pids"
  rm -rf "$work/kept" "$work/rows.csv"
  "$cli" sweep "$work/a.wav" --blocks 64 --psnr 40,30,20 --archivers bzip --jobs 1 --format csv \
    --output "$work/rows.csv" --keep "$work/kept" --quiet 2>"$work/err" &
  sweep=$!
  for _ in $(seq 200); do (($(grep -c '^bzip ' "$work/pids") >= 2)) && break; sleep 0.05; done
  kill -$signal $sweep
  wait $sweep
  code=$?
  case $signal in HUP) want=129 ;; PIPE) want=141 ;; *) want=130 ;; esac
  rows=$(tail -n +2 "$work/rows.csv" 2>/dev/null | cut -d, -f4 | tr '\n' ' ')
  kept=$(ls "$work/kept" | tr '\n' ' ')
  [[ $code == "$want" && $rows == "40 " ]] \
    && [[ $kept == "a_b64_p40Compress.dct a_b64_p40Compress.dctz a_b64_p40Restore.wav " ]] \
    && [[ -z $(ls -A "$TMPDIR") ]] && all_dead \
    && ok "SIG$signal mid-sweep: rows and kept files of the finished cell alone" \
    || fail "SIG$signal mid-sweep: exit $code, rows '$rows', kept '$kept', $(cat "$work/err")"
done

[[ -z $(ls -A "$TMPDIR") ]] || fail "temporary files left: $(ls -A "$TMPDIR")"
echo "$failures failed"
((failures == 0))
