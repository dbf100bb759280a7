#!/usr/bin/env bash
# Saves a picture of the window after opening a file and running it: docs/window.png.
#
# Builds nothing: run it after `cmake --build build`. It starts Xvfb on a free display, starts
# build/bin/dctlab there, and drives it as a person would with xdotool (Open, typing the file's
# path into the file dialog, OK, OK), then grabs the window with ImageMagick's import.
# Everything it starts is stopped on exit. Needs xvfb, xdotool, imagemagick and python3.
#
# Usage: scripts/screenshot-window.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}

for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "screenshot-window: $tool is missing" >&2; exit 1; }
done
[[ -x build/bin/dctlab ]] || { echo "screenshot-window: build/bin/dctlab is missing; build first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  set +e # a stopped process's exit status must not cut the clean-up short
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

# Two seconds of a mono 16-bit tone with a slow vibrato, as the source file.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
rate = 22050
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = bytearray()
    for i in range(2 * rate):
        t = i / rate
        v = 9000 * math.sin(2 * math.pi * 440 * t + 3 * math.sin(2 * math.pi * 5 * t))
        v += 3000 * math.sin(2 * math.pi * 1320 * t)
        frames += struct.pack("<h", int(round(v)))
    w.writeframes(bytes(frames))
PY

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "screenshot-window: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The window is designed for 96 pixels per inch.
QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 build/bin/dctlab >"$work/dctlab.log" 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n1)

# There is no window manager, so the client area sits where the window was placed and the
# buttons are clicked at their designed places within it.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click 37 12                           # Open
sleep 1                               # the file dialog comes up with the name box focused
xdotool type --delay 5 "$work/tone.wav"
xdotool key Return
for _ in $(seq 50); do grep -q . <(xdotool getwindowname "$wid") && break; sleep 0.1; done
sleep 0.5
click 151 116                         # OK of the parameter panel
sleep 0.5
click 144 115                         # OK of the confirmation panel: the run
for _ in $(seq 100); do [[ -f "$work/toneRestore.wav" ]] && break; sleep 0.1; done
[[ -f "$work/toneRestore.wav" ]] || { echo "screenshot-window: the run wrote no restored file" >&2; exit 1; }
sleep 1
xdotool mousemove 0 0
sleep 0.3

mkdir -p "$(dirname "$out")"
import -window "$wid" "$out"
echo "saved $out"
