#!/usr/bin/env python3
"""Renders the sampled-instrument notes of the acceptance tests.

Each note is a one-track MIDI file written here, played by FluidSynth
through the FluidR3 General MIDI sound font (Debian: fluidsynth,
fluid-soundfont-gm) at 44100/s without reverb or chorus, then made 22050/s
16-bit mono by sox (no dither), cut to its length and raised to a peak of
-1 dBFS. The full-band notes stay at 44100/s. The WAV files beside this script
are its output; the tests read them, not FluidSynth.

    tests/data/notes/make_notes.py [OUTPUT_DIR]
"""
import os
import struct
import subprocess
import sys
import tempfile

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TICKS = 480  # per quarter note; at 120 bpm a quarter is 0.5 s

# name, General MIDI program (0-based), MIDI key, seconds held, seconds kept.
NOTES = [
    ("piano", 0, 60, 1.2, 1.5),
    ("violin", 40, 67, 1.3, 1.5),
    ("flute", 73, 79, 1.3, 1.5),
    ("trumpet", 56, 70, 1.3, 1.5),
    ("guitar", 24, 52, 1.2, 1.5),
    ("glockenspiel", 9, 84, 1.2, 1.5),
    ("organ", 19, 57, 1.3, 1.5),
    # The sustained note: a reed organ's loop holds still for seconds.
    ("reed-organ", 20, 57, 5.0, 5.0),
]

# Notes kept at FluidSynth's 44100/s, for the analysis to the Nyquist: a
# trumpet's harmonics run past 11025 Hz.
FULL_BAND_NOTES = [
    ("trumpet-44100", 56, 70, 1.3, 0.6),
]


def variable_length(value):
    """A MIDI variable-length quantity: 7 bits a byte, high bit on all but
    the last."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(program, key, seconds):
    """Format 0, one track: the program, then one note held for seconds at
    velocity 100 (120 bpm, so a second is 2 * TICKS)."""
    held = round(seconds * 2 * TICKS)
    events = (variable_length(0) + bytes([0xC0, program]) +
              variable_length(0) + bytes([0x90, key, 100]) +
              variable_length(held) + bytes([0x80, key, 0]) +
              variable_length(2 * TICKS) + bytes([0xFF, 0x2F, 0x00]))
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def render(name, program, key, held, kept, out_dir, work, rate=22050):
    mid = os.path.join(work, name + ".mid")
    wide = os.path.join(work, name + "-44100.wav")
    with open(mid, "wb") as f:
        f.write(midi_file(program, key, held))
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0",
                    "-r", "44100", "-g", "0.5", "-F", wide, SOUND_FONT, mid],
                   check=True)
    out = os.path.join(out_dir, name + ".wav")
    # Explicit effects, so that the level is set after mixing and resampling.
    resample = ["rate", "-h", str(rate)] if rate != 44100 else []
    subprocess.run(["sox", "-D", wide, "-b", "16", out, "remix", "-"] +
                   resample + ["trim", "0", str(kept), "norm", "-1"],
                   check=True)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        for note in NOTES:
            render(*note, out_dir, work)
        for note in FULL_BAND_NOTES:
            render(*note, out_dir, work, rate=44100)


if __name__ == "__main__":
    main()
