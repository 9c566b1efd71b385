#!/bin/sh
# Makes the pictures of docs/cli.md's "Reading the results" and "From a
# recording to an additive instrument" again:
#   docs/make_pictures.sh [BUILD_DIR [OUT_DIR]]
# (default: build, and docs/pictures beside this script).
# The three sounds come from sox (SOX_OPTS=-R keeps its dither the same on
# every run); dodudov-partials analyses each in both modes and dodudov-plot
# draws the results into docs/pictures/. The last picture is a piano note's
# partial tracks over its spectrogram.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
PATH="$build/bin:$PATH"
export SOX_OPTS=-R
out="${2:-$here/pictures}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A tone in cosine phase, the non-integer chord of equal amplitudes, and a
# plucked string.
sox -n -r 22050 -c 1 -t u8 cos.raw synth 1 sine 440 0 25
sox -n -r 22050 -c 3 chord3.wav synth 1 sine 261.63 sine 329.63 sine 392
sox chord3.wav -c 1 chord.wav remix 1-3
sox -n pluck.wav synth 1 pluck A3

# picture NAME TITLE PLOT_OPTIONS -- PARTIALS_OPTIONS INPUT: the CSV is named
# by TITLE, which the plot shows above the picture.
picture() {
  name="$1" title="$2" plot_options="$3"
  shift 4
  dodudov-partials -q -f csv "$@" "$title"
  # shellcheck disable=SC2086  # the plot's options are words on purpose
  dodudov-plot $plot_options "$title" "$out/$name.svg"
}

picture cos-sine "cosine-phase 440 Hz, sine mode" "--fmin 200 --fmax 700" -- \
  --raw -m sine -t 5 cos.raw
picture cos-magnitude "cosine-phase 440 Hz, magnitude mode" "--fmin 200 --fmax 700" -- \
  --raw -t 5 cos.raw
picture chord-sine "C-E-G chord, sine mode" "--fmin 200 --fmax 450" -- \
  -m sine -t 5 chord.wav
picture chord-magnitude "C-E-G chord, magnitude mode" "--fmin 200 --fmax 450" -- \
  -t 5 chord.wav
picture chord-peaks "C-E-G chord, magnitude mode, peaks" "--fmin 200 --fmax 450" -- \
  -p -t 5 chord.wav
picture pluck-sine "plucked A3, sine mode" "--fmax 3000 --labels 12" -- \
  -m sine -t 5 pluck.wav
picture pluck-magnitude "plucked A3, magnitude mode" "--fmax 3000 --labels 12" -- \
  -t 5 pluck.wav
picture pluck-frames "plucked A3, magnitude mode, 50 ms frames" "--fmax 3000" -- \
  --frames 50 -t 5 pluck.wav

# The tracks' own 93 ms frames; the spectrogram's every 20 ms and down to
# -50 dB only, which keeps the picture a few hundred kB.
tracks="piano C4, partial tracks"
dodudov-partials -q --tracks "$here/../tests/data/notes/piano.wav" "$tracks"
dodudov-partials -q -f csv --frames 93 --hop 20 --min-db -50 \
  "$here/../tests/data/notes/piano.wav" piano-frames.csv
dodudov-plot --log --fmin 100 --fmax 6000 --over piano-frames.csv "$tracks" \
  "$out/piano-tracks.svg"
ls -l "$out"
