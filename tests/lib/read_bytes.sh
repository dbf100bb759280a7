# shellcheck shell=bash
# What a command reads, counted rather than timed, for the scripts that check a program does not
# read on past what a file declares.

# Runs a command under a 60 s timeout and sets `reads` to the bytes its read calls returned in
# total (every process it starts included), or to 0 where strace cannot trace here; returns
# the command's status.
read_bytes() {
  reads=0
  if ! strace -f -o /dev/null true 2>/dev/null; then
    timeout 60 "$@"
    return
  fi
  local status reads_log
  reads_log=$(mktemp)
  # (LeakSanitizer cannot check a program strace is tracing.)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 \
    strace -f -qq -o "$reads_log" -e trace=read,pread64,readv,preadv,preadv2 "$@"
  status=$?
  reads=$(awk 'match($0, /\) += [0-9]+$/) { v = substr($0, RSTART); sub(/^\) += /, "", v); n += v }
    END { printf "%d", n }' \
    "$reads_log")
  rm -f "$reads_log"
  return $status
}
