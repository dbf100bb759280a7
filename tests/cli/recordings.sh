# Sourced by the program tests: recordings DEST TESTDATA copies the real recordings into DEST, or,
# where they are not there (a clone without them), makes three generated ones of the same kinds
# in their place (speech-like syllables with pauses, a short sound, a short sound with a LIST
# chunk) and says so: the tests then run on those rather than skip.
# Under a sanitizer, whose checks make every sample cost many times more, a recording longer than
# DCTLAB_RECORDING_SECONDS (when set) is cut to its first that many seconds; the optimised suite
# leaves it unset and runs the recordings whole.
excerpts() {
  local dest=$1 f
  [[ -n ${DCTLAB_RECORDING_SECONDS:-} ]] || return 0
  for f in "$dest"/*.wav; do
    if (($(soxi -s "$f") > DCTLAB_RECORDING_SECONDS * $(soxi -r "$f"))); then
      sox "$f" "$f.cut.wav" trim 0 "$DCTLAB_RECORDING_SECONDS" && mv "$f.cut.wav" "$f"
      echo "note: $(basename "$f") cut to its first $DCTLAB_RECORDING_SECONDS s under the sanitizer"
    fi
  done
}

recordings() {
  local dest=$1 data=$2
  mkdir -p "$dest"
  if compgen -G "$data/*.wav" >/dev/null; then
    cp "$data"/*.wav "$dest/"
    excerpts "$dest"
    return
  fi
  echo "note: no recordings in $data; generated ones stand in"
  sox -D -n -r 22050 -b 16 -c 1 "$dest/gen_speech_like.wav" \
    synth 12 sine 120-260 sine 240-520 pinknoise tremolo 3.5 90 gain -9 pad 0.5 0.5 repeat 1
  sox -D -n -r 48000 -b 16 -c 1 "$dest/gen_short_sound.wav" synth 1.4 pluck C3 gain -3
  sox -D -n -r 48000 -b 16 -c 1 "$dest/gen_with_list.raw.wav" synth 1.5 sine 440 gain -12
  ffmpeg -nostdin -v error -i "$dest/gen_with_list.raw.wav" -c:a pcm_s16le "$dest/gen_with_list.wav"
  rm "$dest/gen_with_list.raw.wav"
}
