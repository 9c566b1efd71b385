#!/bin/sh
# Makes docs/pictures/vamp-peaks.png again: Sonic Visualiser showing the Vamp
# plugin's peaks as a layer over its spectrogram of a clarinet note.
#   docs/make_vamp_picture.sh [BUILD_DIR [OUT_DIR]]
# (default: build, and docs/pictures beside this script). Needs, on Debian:
# sonic-visualiser xvfb imagemagick fluidsynth fluid-soundfont-gm bzip2.
# fluidsynth plays a MIDI file written here into a 22050/s 16-bit WAV;
# Sonic Visualiser, on a display of Xvfb's and with settings of its own,
# opens a session that runs the plugin of BUILD_DIR/vamp on it; import
# takes the screen once the analysis has had WAIT seconds (default 25).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
out="${2:-$here/pictures}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
width=880 height=520
work="$(mktemp -d)"
xvfb="" sv=""
cleanup() {
  [ -z "$sv" ] || kill "$sv" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# One track: tempo 120, clarinet (program 71), A3 (57) at velocity 100 for
# three beats (1440 ticks of 480), then a beat to let it ring.
{
  printf 'MThd\000\000\000\006\000\000\000\001\001\340'
  printf 'MTrk\000\000\000\030'
  printf '\000\377\121\003\007\241\040\000\300\107'
  printf '\000\220\071\144\213\040\200\071\100\203\140\377\057\000'
} >note.mid
# No reverb or chorus: the partials as the instrument has them.
fluidsynth -ni -q -R 0 -C 0 -g 0.8 -r 22050 -T wav -O s16 -F note.wav \
  "$soundfont" note.mid

# The plugin's parameters are the session's: its Hann window, frames of 100
# ms every 50 ms, the 12 strongest peaks within 40 dB, drawn as notes (the
# plugin's peaks have a duration and their unit is Hz) on the spectrogram's
# own scale.
cat >session.xml <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE sonic-visualiser>
<sv>
<data>
  <model id="0" name="clarinet A3" sampleRate="22050" type="wavefile"
    file="$work/note.wav" mainModel="true"/>
  <derivation type="transform" source="0" model="1" channel="-1" domain="0"
      stepSize="1103" blockSize="2205"
      transform="vamp:dodudov-vamp:partials:peaks">
    <transform id="vamp:dodudov-vamp:partials:peaks" pluginVersion="1"
        program="" stepSize="1103" blockSize="2205" windowType="rectangular"
        startTime="0" duration="0" sampleRate="0">
      <parameter name="frame" value="100"/>
      <parameter name="hop" value="50"/>
      <parameter name="min-db" value="-40"/>
      <parameter name="top" value="12"/>
      <parameter name="window" value="0"/>
    </transform>
  </derivation>
  <layer id="2" type="spectrogram" name="Spectrogram" model="0" channel="-1"
    windowSize="2048" windowHopLevel="3" oversampling="1" gain="1"
    threshold="1e-08" minFrequency="10" maxFrequency="3000" colourScale="3"
    colourRotation="0" frequencyScale="0" binDisplay="0" colourMap="Green"
    colourScheme="0" columnNormalization="none" normalizeColumns="false"
    normalizeVisibleArea="false"/>
  <layer id="3" type="notes" name="dodudov peaks" model="1" verticalScale="0"
    colourName="Red" colour="#ff0000" darkBackground="true"/>
</data>
<display>
  <window width="$width" height="$height"/>
  <view centre="24000" zoom="80" followPan="1" followZoom="1"
      tracking="page" type="pane" centreLineVisible="0" height="380">
    <layer id="2" type="spectrogram" name="Spectrogram" model="0"
      visible="true"/>
    <layer id="3" type="notes" name="dodudov peaks" model="1"
      visible="true"/>
  </view>
</display>
</sv>
EOF
bzip2 -c session.xml >note.sv
cat >script.osc <<EOF
/resize $width $height
/open $work/note.sv
EOF

# Settings of its own: the question of its first run (whether it may use the
# network) answered no, which leaves the script's OSC channel working.
mkdir -p home/.config/sonic-visualiser
# Its version, which names the answer, is the line of digits and dots among
# what it writes to standard error.
version="$(HOME="$work/home" QT_QPA_PLATFORM=offscreen \
  sonic-visualiser --version 2>&1 >/dev/null | grep -x '[0-9][0-9.]*' |
  head -n 1)"
printf '[Preferences]\nnetwork-permission-%s=false\n' "$version" \
  >"home/.config/sonic-visualiser/Sonic Visualiser.conf"

# Xvfb picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp \
  3>display 2>xvfb.log &
xvfb=$!
while [ ! -s display ]; do sleep 0.2; done
DISPLAY=":$(cat display)"
export DISPLAY

HOME="$work/home" VAMP_PATH="$build/vamp" \
  sonic-visualiser --no-splash --osc-script script.osc >sv.log 2>&1 &
sv=$!
sleep "${WAIT:-25}"
kill -0 "$sv" || { tail -20 sv.log >&2; exit 1; }
# 32 colours keep the picture small; the spectrogram's greens need no more.
import -window root -colors 32 -define png:compression-level=9 \
  "$out/vamp-peaks.png"
