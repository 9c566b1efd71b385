"""The golden peaks CSV and JSON of examples/chord.raw, checked on their own
terms with numpy: the coefficients against plain correlations, every derived
number against its definition, and the peaks against the chord's tones. The
C++ tests hold the programs to these files byte for byte."""
import csv
import json
import math
import os

import numpy as np
import pytest

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
GOLDEN = os.path.join(SOURCE, "tests", "golden")
RATE = 22050
# examples/make_chord.py: (Hz, amplitude in sample units, phase in degrees).
TONES = [(440, 40.0, 0.0), (554, 25.0, 0.0), (659, 20.0, 0.0),
         (880, 15.0, 180.0)]


@pytest.fixture(scope="module")
def samples():
    with open(os.path.join(SOURCE, "examples", "chord.raw"), "rb") as f:
        return np.frombuffer(f.read(), dtype=np.uint8).astype(np.int64) - 128


def table():
    r = np.arange(RATE)
    return np.trunc(128 * np.sin(2 * np.pi * r / RATE))


def correlations(x, freqs, quadrature):
    """Sum of x_j T[j f (+ offset)] / (2 pi), without the truncation after
    each sample, which moves the exact sums by less than one per sample."""
    t = table()
    j = np.arange(len(x))
    f = np.asarray(freqs)[:, None]
    at = j[None, :] * f
    if quadrature:
        at = at + np.where(f <= 5512, 5512, 5513)
    return (t[at % RATE] * x[None, :]).sum(axis=1) / (2 * np.pi)


def all_magnitudes(x):
    out = []
    for first in range(20, 11026, 500):
        freqs = np.arange(first, min(first + 500, 11026))
        out.append(np.hypot(correlations(x, freqs, False),
                            correlations(x, freqs, True)))
    return np.concatenate(out)


def wrap(degrees):
    return (degrees + 180) % 360 - 180


def derived(m, row, d, n):
    """Magnitude and phase of a peak of bin magnitude m refined by d."""
    phase = math.degrees(math.atan2(int(row["quadrature"]), int(row["sine"])))
    if d == 0:
        return m, phase
    u = math.pi * d * n / RATE
    phase -= 180 * d * (n - 1) / RATE
    if math.sin(u) / d < 0:
        phase += 180
    return m * abs(u / math.sin(u)), phase


def check_rows(rows, x, t0, maximum, threshold):
    n = len(x)
    sines = np.array([int(r["sine"]) for r in rows])
    quads = np.array([int(r["quadrature"]) for r in rows])
    freqs = np.array([float(r["frequency_hz"]) for r in rows])
    # The bin of each row: the whole frequency whose sums it carries.
    bins = []
    for f, s, c in zip(freqs, sines, quads):
        cands = sorted({math.floor(f), math.ceil(f)})
        ok = [k for k in cands
              if abs(correlations(x, [k], False)[0] - s) < n and
              abs(correlations(x, [k], True)[0] - c) < n]
        assert len(ok) >= 1, (f, s, c)
        bins.append(ok[0])
    assert bins == sorted(bins) and len(set(bins)) == len(bins)
    bin_m = np.hypot(sines, quads)
    for row, k, m in zip(rows, bins, bin_m):
        level = int(row["level"])
        assert level == math.floor(127 * m / maximum + 0.5), row
        assert level > threshold
        d = float(row["frequency_hz"]) - k
        assert abs(d) <= 1
        if d == 0:
            refined = [derived(m, row, 0, n)]
        else:
            # The printed frequency is d to within half its last digit.
            refined = [derived(m, row, d + e, n) for e in (-5e-5, 5e-5)]
        magnitudes = [r[0] for r in refined]
        assert (min(magnitudes) - 5e-4 <= float(row["magnitude"]) <=
                max(magnitudes) + 5e-4), (row, magnitudes)
        phases = [wrap(r[1] - float(row["phase_deg"])) for r in refined]
        assert min(phases) - 5e-4 <= 0 <= max(phases) + 5e-4, (row, phases)
    # Every tone is one peak near its frequency, phase at the frame's start
    # and magnitude A * 128 n / (4 pi); the other tones' lobes pull more in
    # shorter frames.
    for hz, amplitude, phi in TONES:
        near = [r for r in rows if abs(float(r["frequency_hz"]) - hz) < 1]
        assert len(near) == 1, hz
        r = near[0]
        assert abs(float(r["frequency_hz"]) - hz) < 0.05 * RATE / n, r
        expected_phase = phi + 360 * hz * t0
        assert abs(wrap(float(r["phase_deg"]) - expected_phase)) < 8, r
        expected_m = amplitude * 128 * n / (4 * np.pi)
        ratio = float(r["magnitude"]) / expected_m
        assert abs(ratio - 1) < 0.0066 * RATE / n, r


def test_golden_csv_of_the_whole_chord(samples):
    with open(os.path.join(GOLDEN, "chord-peaks-10.csv"), newline="") as f:
        text = f.read()
    assert text.endswith("\n") and "\r" not in text
    rows = list(csv.DictReader(text.splitlines()))
    assert list(rows[0]) == ["time_s", "frequency_hz", "level", "magnitude",
                             "phase_deg", "sine", "quadrature"]
    assert {r["time_s"] for r in rows} == {"0.000000"}
    maximum = max(np.hypot(int(r["sine"]), int(r["quadrature"]))
                  for r in rows)
    # The strongest bin is a peak, so it is among the rows.
    assert all_magnitudes(samples).max() < maximum + 2 * len(samples)
    check_rows(rows, samples, 0.0, maximum, 10)


def test_golden_json_of_the_chord_in_frames(samples):
    with open(os.path.join(GOLDEN, "chord-peaks-frames.json")) as f:
        doc = json.load(f)
    assert doc["input"] == {"path": "-", "channels": 1, "rate": RATE,
                            "frames_read": 4410, "duration_s": 0.2,
                            "samples": 4410, "clipped": 0}
    assert doc["parameters"]["threshold"] == 20
    n = round(RATE * 100 / 1000)
    starts = [0, 1103, 2205]  # round(22050 i 50 / 1000), halves up
    assert [fr["time_s"] for fr in doc["frames"]] == [
        round(s / RATE, 6) for s in starts]
    all_rows = [r for fr in doc["frames"] for r in fr["partials"]]
    maximum = max(np.hypot(r["sine"], r["quadrature"]) for r in all_rows)
    assert abs(doc["maximum"] - maximum) <= 5e-4
    for fr, start in zip(doc["frames"], starts):
        x = samples[start:start + n]
        assert all_magnitudes(x).max() < maximum + 2 * n
        rows = [{k: str(v) for k, v in r.items()} for r in fr["partials"]]
        assert all(r["time_s"] == fr["time_s"] for r in fr["partials"])
        check_rows(rows, x, start / RATE, doc["maximum"], 20)
