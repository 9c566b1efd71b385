"""The golden peaks CSV and JSON of examples/chord.raw, checked on their own
terms with numpy: the integer sums against plain windowed correlations,
every derived number against its definition, and the peaks against the
chord's tones. The C++ tests hold the programs to these files byte for
byte."""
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
COLUMNS = ["time_s", "frequency_hz", "level", "magnitude", "phase_deg",
           "sine", "quadrature", "magnitude_db", "refined"]


@pytest.fixture(scope="module")
def samples():
    """The raw bytes as the magnitude mode's 16-bit samples."""
    with open(os.path.join(SOURCE, "examples", "chord.raw"), "rb") as f:
        b = np.frombuffer(f.read(), dtype=np.uint8).astype(np.int64)
    return (b - 128) * 256


def hann(n):
    j = np.arange(n)
    return np.round(32768 * (0.5 - 0.5 * np.cos(2 * np.pi * j / n))).astype(
        np.int64)


def rounded(v):
    """Half away from zero of the true values: the only ties, +-16383.5
    (cos = +-1/2), may come out an ulp short of it from np.cos."""
    tie = np.abs(np.abs(v) - 16383.5) < 1e-6
    return np.where(tie, np.sign(v) * 16384, np.round(v)).astype(np.int64)


def sums(x, freqs):
    """S and C of each whole frequency: exact int64 sums of the weighted
    samples times round(32767 sin) and round(32767 cos)."""
    r = np.arange(RATE)
    sin_t = rounded(32767 * np.sin(2 * np.pi * r / RATE))
    cos_t = rounded(32767 * np.cos(2 * np.pi * r / RATE))
    y = hann(len(x)) * x
    j = np.arange(len(x))
    at = (j[None, :] * np.asarray(freqs)[:, None]) % RATE
    return (sin_t[at] * y).sum(axis=1), (cos_t[at] * y).sum(axis=1)


def scale(n):
    """|S + iC| to the amplitude of a sine in full scale."""
    return 2.0 / (32768.0 * 32767.0 * float(hann(n).sum()))


def shape(u):
    """The Hann window's transform at u (units of 1/T), relative to 0."""
    return np.sinc(u) + 0.5 * (np.sinc(u - 1) + np.sinc(u + 1))


def wrap(degrees):
    return (degrees + 180) % 360 - 180


def check_rows(rows, x, t0, maximum):
    n = len(x)
    t = n / RATE
    reach = max(1, RATE // (2 * n)) if n <= RATE else 2
    for row in rows:
        k = round(float(row["frequency_hz"]))
        s, c = sums(x, [k - reach, k, k + reach])
        assert int(row["sine"]) == s[1] and int(row["quadrature"]) == c[1], row
        m = np.hypot(s.astype(float), c.astype(float)) * scale(n)
        got = float(row["magnitude"])
        level = int(row["level"])
        assert level == math.floor(127 * got / maximum + 0.5), row
        assert abs(float(row["magnitude_db"]) -
                   20 * math.log10(got / maximum)) <= 5e-4, row
        assert row["refined"] == "1", row
        d = float(row["frequency_hz"]) - k
        assert abs(d) <= 0.5
        # The refined magnitude is the bin's over the window at d, never
        # more than the scalloping at half a bin allows.
        assert abs(got / (m[1] / abs(shape(d * t))) - 1) < 1e-6, row
        assert m[1] <= got <= m[1] / shape(0.5 * t)
        # d reproduces the bins' ratio on the window's shape, to the
        # printed frequency's last digit.
        def model(e):
            return (abs(shape((reach - e) * t)) -
                    abs(shape((reach + e) * t))) / abs(shape(e * t))
        observed = (m[2] - m[0]) / m[1]
        assert model(d - 5e-5) <= observed <= model(d + 5e-5), row
        phase = math.degrees(math.atan2(c[1], s[1])) - 360 * d * (n / 2) / RATE
        assert abs(wrap(phase - float(row["phase_deg"]))) < 1e-3 + 360 * 5e-5 * n / 2 / RATE, row
    # Every tone is one peak near its frequency, phase at the frame's start
    # and magnitude its amplitude in full scale.
    for hz, amplitude, phi in TONES:
        near = [r for r in rows if abs(float(r["frequency_hz"]) - hz) < 5]
        assert len(near) == 1, hz
        r = near[0]
        assert abs(float(r["frequency_hz"]) - hz) < 0.01 * RATE / n, r
        assert abs(wrap(float(r["phase_deg"]) - phi - 360 * hz * t0)) < 1, r
        assert abs(float(r["magnitude"]) / (amplitude / 128) - 1) < 0.01, r


def test_golden_csv_of_the_whole_chord(samples):
    with open(os.path.join(GOLDEN, "chord-peaks-10.csv"), newline="") as f:
        text = f.read()
    assert text.endswith("\n") and "\r" not in text
    rows = list(csv.DictReader(text.splitlines()))
    assert list(rows[0]) == COLUMNS
    assert {r["time_s"] for r in rows} == {"0.000000"}
    check_rows(rows, samples, 0.0, max(float(r["magnitude"]) for r in rows))
    assert len(rows) == len(TONES)


def test_golden_json_of_the_chord_in_frames(samples):
    with open(os.path.join(GOLDEN, "chord-peaks-frames.json")) as f:
        doc = json.load(f)
    assert doc["input"] == {"path": "-", "channels": 1, "rate": RATE,
                            "analysis_rate": RATE,
                            "frames_read": 4410, "duration_s": 0.2,
                            "samples": 4410, "clipped": 0}
    assert doc["parameters"]["threshold"] == 20
    assert doc["parameters"]["window"] == "hann"
    n = round(RATE * 100 / 1000)
    starts = [0, 1103, 2205]  # round(22050 i 50 / 1000), halves up
    assert [fr["time_s"] for fr in doc["frames"]] == [
        round(s / RATE, 6) for s in starts]
    all_rows = [r for fr in doc["frames"] for r in fr["partials"]]
    maximum = max(r["magnitude"] for r in all_rows)
    assert abs(doc["maximum"] - maximum) <= 5e-10
    for fr, start in zip(doc["frames"], starts):
        x = samples[start:start + n]
        rows = [{k: str(v) for k, v in r.items()} for r in fr["partials"]]
        assert all(r["time_s"] == fr["time_s"] for r in fr["partials"])
        check_rows(rows, x, start / RATE, doc["maximum"])
