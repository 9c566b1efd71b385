"""dodudov-partials at 44100/s on a sampled trumpet note whose harmonics run
past 11025 Hz (tests/data/notes/trumpet-44100.wav, rendered by
make_notes.py there), held to a numpy reference of its own in the same
frames: a periodic Hann window, the FFT zero-padded sixteenfold, each peak
found by a parabola through the log magnitudes of its three highest
points."""
import csv
import io
import math
import os
import subprocess
import wave

import numpy as np

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PARTIALS = os.environ["DODUDOV_PARTIALS"]
NOTE = os.path.join(SOURCE, "tests", "data", "notes", "trumpet-44100.wav")

RATE = 44100
FRAME_MS = 93
PADDING = 16
F1 = 440.0 * 2.0 ** ((70 - 69) / 12.0)  # MIDI key 70
# Harmonics this far below the strongest are compared; weaker ones sit on
# the rendering's noise.
HELD_DB = -80.0
SEARCH = 0.3  # of f1 either side of h f1: the next harmonic lies at f1
CENTS = 1.0
DB = 1.0


def read_note():
    with wave.open(NOTE, "rb") as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (
            RATE, 1, 2)
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0


def reference_peak(db, step, lo_hz, hi_hz):
    lo = int(math.ceil(lo_hz / step))
    hi = int(math.floor(hi_hz / step))
    i = lo + int(np.argmax(db[lo:hi + 1]))
    a, b, c = db[i - 1], db[i], db[i + 1]
    den = a - 2.0 * b + c
    p = 0.0 if den == 0 else 0.5 * (a - c) / den
    return (i + p) * step, b - 0.25 * (a - c) * p


def test_harmonics_past_11025_hz_match_numpy():
    x = read_note()
    n = (FRAME_MS * RATE + 500) // 1000
    out = subprocess.run(
        [PARTIALS, "-q", "-p", "-f", "csv", "--no-normalize", "--min-db",
         "-100", "--frames", str(FRAME_MS), NOTE],
        check=True, capture_output=True).stdout.decode()
    frames = {}
    for row in csv.DictReader(io.StringIO(out)):
        frames.setdefault(row["time_s"], []).append(
            (float(row["frequency_hz"]), float(row["magnitude"])))
    compared_above = 0
    # Frames of the held note, past the attack.
    for i in (2, 4):
        start = (i * FRAME_MS * RATE + 500) // 1000
        ours = frames["%.6f" % (start / RATE)]
        w = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(n) / n)
        spectrum = np.abs(np.fft.rfft(w * x[start:start + n], PADDING * n))
        db = 20.0 * np.log10(np.maximum(spectrum * 2.0 / w.sum(), 1e-30))
        step = RATE / (PADDING * n)
        top = db.max()
        f1, _ = reference_peak(db, step, F1 * (1 - SEARCH), F1 * (1 + SEARCH))
        reach = SEARCH * f1
        for h in range(1, int((RATE / 2 - 100) / f1) + 1):
            hz, level = reference_peak(db, step, h * f1 - reach,
                                       h * f1 + reach)
            if level < top + HELD_DB:
                continue
            near = [p for p in ours if abs(p[0] - hz) < reach]
            assert near, "h%d at %.1f Hz not found" % (h, hz)
            got_hz, got_magnitude = min(near, key=lambda p: abs(p[0] - hz))
            assert abs(1200 * math.log2(got_hz / hz)) < CENTS, (h, got_hz, hz)
            assert abs(20 * math.log10(got_magnitude) - level) < DB, (
                h, 20 * math.log10(got_magnitude), level)
            compared_above += hz > 11025
    # The top octave is what the analysis at 22050/s never saw.
    assert compared_above >= 8
