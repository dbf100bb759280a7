#!/usr/bin/env bash
# A private PulseAudio server whose only sink is a null sink, for tests that play and record sound.
#
# Sourced (test.sh):  source scripts/null-sink.sh; trap null_sink_stop EXIT; null_sink_start
# Run:                scripts/null-sink.sh ctest --test-dir build   (the command runs with the server)
#
# null_sink_start exports PULSE_SERVER (so every client, Qt included, reaches this server and no
# other) and DCTLAB_TEST_SINK (the sink's name: tests that play or record sound run only when it
# is set). Everything it starts is stopped by PID in null_sink_stop, newest first.

null_sink_pids=()

null_sink_stop() {
  local i
  for ((i = ${#null_sink_pids[@]} - 1; i >= 0; i--)); do
    kill "${null_sink_pids[i]}" 2>/dev/null && wait "${null_sink_pids[i]}" 2>/dev/null
  done
  null_sink_pids=()
  [[ -n ${null_sink_dir:-} ]] && rm -rf "$null_sink_dir"
  null_sink_dir=
}

null_sink_start() {
  local sink=dctlab_null i lat
  null_sink_dir=$(mktemp -d)
  chmod 700 "$null_sink_dir"
  # The server keeps its state and cookie in these folders rather than the home folder.
  export XDG_RUNTIME_DIR=$null_sink_dir XDG_CONFIG_HOME=$null_sink_dir/config
  mkdir -p "$XDG_CONFIG_HOME"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$null_sink_dir/native" \
    --load="module-null-sink sink_name=$sink" \
    --log-target=stderr 2>"$null_sink_dir/pulse.log" &
  null_sink_pids+=($!)
  export PULSE_SERVER=unix:$null_sink_dir/native
  for i in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if ! pactl info >/dev/null 2>&1; then
    echo "null-sink: PulseAudio did not start:" >&2
    cat "$null_sink_dir/pulse.log" >&2
    return 1
  fi
  # A null sink works in blocks of 2 s unless some client asks for low latency; this one does, so
  # playback ends (and is recorded) close to when it was heard.
  parec --latency-msec=20 -d "$sink.monitor" --raw >/dev/null &
  null_sink_pids+=($!)
  for i in $(seq 100); do
    lat=$(pactl list sinks | awk '/^[[:space:]]*Latency:/ { print $2; exit }')
    ((${lat:-9999999} < 100000)) && break
    sleep 0.1
  done
  export DCTLAB_TEST_SINK=$sink
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  (($# > 0)) || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
  trap null_sink_stop EXIT
  trap 'exit 130' INT TERM
  null_sink_start
  status=0
  "$@" || status=$?
  exit "$status"
fi
