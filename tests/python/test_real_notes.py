"""dodudov-partials on sampled instrument notes (tests/data/notes, rendered by
make_notes.py there), held to a numpy reference of its own: Hann-windowed
FFTs zero-padded sixteenfold, each peak found by a parabola through the log
magnitudes of the three highest points, in the same frames."""
import csv
import io
import math
import os
import subprocess
import wave

import numpy as np
import pytest

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PARTIALS = os.environ["DODUDOV_PARTIALS"]
SYNTH = os.environ["DODUDOV_SYNTH"]
NOTES_DIR = os.path.join(SOURCE, "tests", "data", "notes")

RATE = 22050
PADDING = 16
# The program's whole-file analysis: power averaged over frames of a second
# every half second, the last one ending at the last sample.
FRAME = 22050
HOP = 11025

# name, MIDI key, how its partials lie: "harmonic" (h f1), "stretched"
# (stiff strings: h f1 sqrt(1 + B h^2), a few cents sharp by h8) or "bar"
# (a struck bar: no harmonic series, its own modes).
NOTES = [
    ("piano", 60, "stretched"),
    ("violin", 67, "harmonic"),
    ("flute", 79, "harmonic"),
    ("trumpet", 70, "harmonic"),
    ("guitar", 52, "stretched"),
    ("glockenspiel", 84, "bar"),
    ("organ", 57, "harmonic"),
    ("reed-organ", 57, "harmonic"),
]
NAMES = [n[0] for n in NOTES]
HARMONICS = range(1, 9)
# A harmonic is sought within this fraction of h f1 (51 cents): a piano's
# stretch at h8 is some 20 cents, the next harmonic at least 12% away.
SEARCH = 0.03
# Partials this far below the strongest are held; weaker ones sit on the
# instruments' noise, where neither side's peak means much.
HELD_DB = -50.0
CENTS = 1.0
DB = 1.0
MODE_HZ = 50.0
# The program lists one peak of a cluster of maxima closer than this (a
# partial that wavers): a vibrato note's partial may be split into
# maxima as high as one another within RIVAL_DB, and then any of them is
# that partial's peak.
CLUSTER_HZ = 8.0
RIVAL_DB = 0.5


def key_hz(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def cents(f, ref):
    return 1200.0 * math.log2(f / ref)


def read_wav(name):
    with wave.open(os.path.join(NOTES_DIR, name + ".wav"), "rb") as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (
            RATE, 1, 2)
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0


def window(n, kind):
    """Periodic cosine-sum windows of n points."""
    phi = 2.0 * np.pi * np.arange(n) / n
    if kind == "hann":
        return 0.5 - 0.5 * np.cos(phi)
    # Blackman-Harris, four terms (side lobes below -92 dB).
    return (0.35875 - 0.48829 * np.cos(phi) + 0.14128 * np.cos(2 * phi) -
            0.01168 * np.cos(3 * phi))


def frame_power(x, kind="hann"):
    """|X|^2 of one frame on a grid of RATE / (PADDING n) Hz, amplitude
    scaled (a sine of amplitude A peaks at A^2)."""
    w = window(len(x), kind)
    spectrum = np.fft.rfft(w * x, PADDING * len(x))
    return (np.abs(spectrum) * 2.0 / w.sum()) ** 2


def averaged_starts(n):
    if n <= FRAME:
        return [0]
    starts = list(range(0, n - FRAME + 1, HOP))
    if starts[-1] + FRAME < n:
        starts.append(n - FRAME)
    return starts


class Spectrum:
    """A power spectrum on its fine grid; peaks in Hz and dB (of amplitude,
    20 log10)."""

    def __init__(self, power, n):
        self.db = 10.0 * np.log10(np.maximum(power, 1e-30))
        self.step = RATE / (PADDING * n)

    def peak_in(self, lo_hz, hi_hz):
        """The highest point in [lo, hi], refined by a parabola on the dB."""
        lo = max(1, int(math.ceil(lo_hz / self.step)))
        hi = min(len(self.db) - 2, int(math.floor(hi_hz / self.step)))
        i = lo + int(np.argmax(self.db[lo:hi + 1]))
        a, b, c = self.db[i - 1], self.db[i], self.db[i + 1]
        den = a - 2.0 * b + c
        p = 0.0 if den == 0 else 0.5 * (a - c) / den
        return (i + p) * self.step, b - 0.25 * (a - c) * p

    def level_near(self, hz, reach_hz):
        return float(np.max(self.db[int((hz - reach_hz) / self.step):
                                    int((hz + reach_hz) / self.step) + 1]))

    def rival(self, hz, near_hz, reach_hz, within_db):
        """The local maximum within reach_hz of the highest one at hz and
        within within_db of it that lies nearest near_hz, as (Hz, dB
        relative to hz's), or None when that is hz's own."""
        own = self.peak_in(hz - 0.5, hz + 0.5)
        close = [p for p in self.local_peaks(hz - reach_hz, hz + reach_hz,
                                             -1000.0)
                 if p[1] >= own[1] - within_db]
        best = min(close, key=lambda p: abs(p[0] - near_hz))
        if abs(best[0] - own[0]) < 1e-9:
            return None
        return best[0], best[1] - own[1]

    def local_peaks(self, lo_hz, hi_hz, floor_db):
        """Every local maximum in [lo, hi] above floor_db, strongest first."""
        d = self.db
        top = d.max()
        i = np.arange(max(1, int(lo_hz / self.step)),
                      min(len(d) - 1, int(hi_hz / self.step)))
        up = (d[i] > d[i - 1]) & (d[i] >= d[i + 1]) & (d[i] >= top + floor_db)
        found = sorted(i[up], key=lambda k: -d[k])
        return [self.peak_in((k - 1) * self.step, (k + 1) * self.step)
                for k in found]


def reference(x, frames, kind="hann"):
    """One Spectrum per one-second frame (frames True) or the power average
    of the whole-file frames."""
    if frames:
        return [Spectrum(frame_power(x[s:s + FRAME], kind), FRAME)
                for s in range(0, len(x) - FRAME + 1, FRAME)]
    n = min(len(x), FRAME)
    starts = averaged_starts(len(x))
    power = sum(frame_power(x[s:s + n], kind) for s in starts) / len(starts)
    return [Spectrum(power, n)]


def partials(*args):
    return subprocess.run([PARTIALS, "-q", *map(str, args)], check=True,
                          capture_output=True).stdout.decode()


def csv_frames(text):
    """The rows of a CSV grouped by frame: [[row, ...], ...] in time order."""
    frames = {}
    for row in csv.DictReader(io.StringIO(text)):
        frames.setdefault(row["time_s"], []).append(row)
    return [frames[t] for t in sorted(frames, key=float)]


def columns(text, *names):
    """Per frame, the named columns of every row as floats: a quicker
    reading of the CSVs of every bin."""
    lines = text.splitlines()
    index = [lines[0].split(",").index(n) for n in names]
    frames = {}
    for line in lines[1:]:
        cells = line.split(",")
        frames.setdefault(cells[0], []).append(
            tuple(float(cells[i]) for i in index))
    return [frames[t] for t in sorted(frames, key=float)]


def peaks_of(rows):
    """(Hz, dB) of each row."""
    return [(float(r["frequency_hz"]), float(r["magnitude_db"])) for r in rows]


def reference_partials(spectrum, name):
    """{label: (Hz, dB)} of the note's partials in one reference spectrum, dB
    relative to the strongest of them; the harmonics h1..h8, or the
    strongest modes of a bar."""
    key, kind = {n: (k, t) for n, k, t in NOTES}[name]
    f0 = key_hz(key)
    if kind == "bar":
        modes = spectrum.local_peaks(0.5 * f0, RATE / 2 - 50, HELD_DB)
        # A struck bar's modes are hundreds of hertz apart; the maxima within
        # MODE_HZ of a stronger one ripple on its skirt, which its fast decay
        # widens.
        kept = []
        for f, db in modes:
            if all(abs(f - g) > MODE_HZ for g, _ in kept):
                kept.append((f, db))
        found = {f"mode {f:.0f}": (f, db) for f, db in kept[:8]}
    else:
        f1, _ = spectrum.peak_in(f0 * (1 - SEARCH), f0 * (1 + SEARCH))
        found = {}
        for h in HARMONICS:
            found[f"h{h}"] = spectrum.peak_in(h * f1 * (1 - SEARCH),
                                              h * f1 * (1 + SEARCH))
    top = max(db for _, db in found.values())
    return {k: (f, db - top) for k, (f, db) in found.items()
            if db - top >= HELD_DB}


def nearest(peaks, hz):
    return min(peaks, key=lambda p: abs(p[0] - hz))


def compare(reference_spectra, frames, name):
    """[(frame, label, ref Hz, got Hz, cents, ref dB, got dB)] of every held
    partial: the program's nearest peak to the reference's, its dB taken
    relative to the program's peak nearest the reference's strongest."""
    assert len(frames) == len(reference_spectra)
    out = []
    for i, (spectrum, rows) in enumerate(zip(reference_spectra, frames)):
        ref = reference_partials(spectrum, name)
        peaks = peaks_of(rows)
        strongest = max(ref, key=lambda k: ref[k][1])
        top = nearest(peaks, ref[strongest][0])[1]
        for label, (f, db) in ref.items():
            g, gdb = nearest(peaks, f)
            rival = spectrum.rival(f, g, CLUSTER_HZ, RIVAL_DB)
            if rival is not None:
                f, db = rival[0], db + rival[1]
            out.append((i, label, f, g, cents(g, f), db, gdb - top))
    return out


def failures(table):
    return [r for r in table if abs(r[4]) > CENTS or abs(r[6] - r[5]) > DB]


@pytest.fixture(scope="module")
def notes():
    """Each note's samples and the program's peaks, whole file and in frames
    of a second."""
    out = {}
    for name in NAMES:
        path = os.path.join(NOTES_DIR, name + ".wav")
        out[name] = {
            "x": read_wav(name),
            "whole": csv_frames(partials("-p", "-f", "csv", path)),
            "frames": csv_frames(partials("-p", "-f", "csv", "--frames",
                                          "1000", path)),
        }
    return out


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("frames", [False, True], ids=["whole", "frames"])
def test_partials_match_the_reference(notes, name, frames):
    note = notes[name]
    table = compare(reference(note["x"], frames),
                    note["frames" if frames else "whole"], name)
    assert table
    assert not failures(table), "\n".join(
        f"{name} frame {i} {label}: expected {f:.4f} Hz {db:.2f} dB, got "
        f"{g:.4f} Hz ({c:+.3f} cents) {gdb:.2f} dB"
        for i, label, f, g, c, db, gdb in failures(table))


def test_no_refined_magnitude_exceeds_its_bins_by_half(tmp_path):
    """A refined peak is its bin's magnitude over the window's gain at the
    offset found, at most half a hertz: 1/0.85 for the Hann window. Every
    peak of every note, however weak, in both analyses; bins printed with
    fewer than four digits are left out."""
    worst = []
    for name in NAMES:
        path = os.path.join(NOTES_DIR, name + ".wav")
        for extra in ([], ["--frames", "1000"]):
            peaks = columns(partials("-p", "-f", "csv", "--min-db", "-inf",
                                     *extra, path), "time_s", "frequency_hz",
                            "magnitude")
            bins = columns(partials("-t", "-1", "--min-db", "-inf", "-f",
                                    "csv", *extra, path), "frequency_hz",
                           "magnitude")
            assert len(peaks) == len(bins)
            for peak_rows, bin_rows in zip(peaks, bins):
                m = {int(f): v for f, v in bin_rows}
                assert len(m) == 11006 and len(peak_rows) > 100
                for t, f, v in peak_rows:
                    # d in [-1/2, 1/2]: halfway, either whole neighbour.
                    k = max((math.floor(f), math.ceil(f)),
                            key=lambda b: (abs(b - f) <= 0.5, m.get(b, 0)))
                    if m[k] < 1e-6:
                        continue
                    worst.append((v / m[k], name, t, f))
    assert max(worst)[0] <= 1.5, max(worst)
    assert len(worst) > 3000


# A Hann side lobe is far weaker through a Blackman-Harris window (side
# lobes below -92 dB), next to the partial whose lobe it is: the bins' own
# maxima in quarter-second frames, side lobes included, drop by up to 51 dB.
# A sound's own component keeps its level there within a few dB: at most 7
# in one-second frames on these notes, 13 on attacks in quarter seconds,
# where the two windows weigh a frame's changing sound differently.
SIDE_LOBE_DROP_DB = 15.0
NEIGHBOURHOOD_HZ = 100.0
QUARTER = 5512  # samples of --frames 250


def side_lobe_suspects(x, frames_rows):
    """The peaks of frames_rows (one list of (Hz, dB) per frame of 250 ms,
    back to back) that the Blackman-Harris reference finds more than
    SIDE_LOBE_DROP_DB further below their strongest neighbour within
    100 Hz than the list does."""
    bad = []
    for i, peaks in enumerate(frames_rows):
        start = (i * 250 * RATE + 500) // 1000
        spectrum = Spectrum(frame_power(x[start:start + QUARTER],
                                        "blackman-harris"), QUARTER)
        for f, db in peaks:
            g, gdb = max((p for p in peaks
                          if abs(p[0] - f) <= NEIGHBOURHOOD_HZ),
                         key=lambda p: p[1])
            seen = spectrum.level_near(f, 1.0) - spectrum.level_near(g, 1.0)
            if seen < db - gdb - SIDE_LOBE_DROP_DB:
                bad.append((i, f, db, g, seen))
    return bad


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("frames", [False, True], ids=["whole", "frames"])
def test_every_listed_peak_is_the_sounds_own(notes, name, frames):
    """Each peak listed (default floor, -60 dB) is taken relative to the
    strongest listed peak within 100 Hz (itself when none is stronger),
    whose side lobe it could be; the Blackman-Harris reference must find it
    at most SIDE_LOBE_DROP_DB further below that neighbour than the program
    does."""
    note = notes[name]
    blackman_harris = reference(note["x"], frames, "blackman-harris")
    rows_of = note["frames" if frames else "whole"]
    bad = []
    for spectrum, rows in zip(blackman_harris, rows_of):
        peaks = peaks_of(rows)
        for f, db in peaks:
            g, gdb = max((p for p in peaks if abs(p[0] - f) <= NEIGHBOURHOOD_HZ),
                         key=lambda p: p[1])
            seen = spectrum.level_near(f, 1.0) - spectrum.level_near(g, 1.0)
            if seen < db - gdb - SIDE_LOBE_DROP_DB:
                bad.append((f, db, g, seen))
    assert not bad, bad
    assert sum(len(r) for r in rows_of) >= 8 * len(rows_of)


@pytest.mark.parametrize("name", NAMES)
def test_no_side_lobe_peaks_in_quarter_second_frames(notes, name):
    """Quarter-second frames have a main lobe 8 bins wide and side lobes a
    few bins apart, which the bins sample: there the suppression must work.
    The same rule, without it (every maximum of the bins within -60 dB),
    finds side lobes of the steady reed organ, so it can tell."""
    path = os.path.join(NOTES_DIR, name + ".wav")
    rows = csv_frames(partials("-p", "-f", "csv", "--frames", "250", path))
    assert len(rows) >= 5
    assert not side_lobe_suspects(notes[name]["x"],
                                  [peaks_of(r) for r in rows])
    if name == "reed-organ":
        bins = columns(partials("-t", "-1", "--min-db", "-inf", "-f", "csv",
                                "--frames", "250", path), "frequency_hz",
                       "magnitude_db")
        maxima = []
        for m in bins:
            maxima.append([m[j] for j in range(1, len(m) - 1)
                           if m[j][1] > m[j - 1][1] and m[j][1] >= m[j + 1][1]
                           and m[j][1] >= -60.0])
        assert len(side_lobe_suspects(notes[name]["x"], maxima)) > 100


def program_partials(spectrum, rows, name):
    """{label: (Hz, dB)}: the program's peaks nearest the reference's held
    partials, dB relative to its peak nearest the reference's strongest."""
    ref = reference_partials(spectrum, name)
    peaks = peaks_of(rows)
    strongest = max(ref, key=lambda k: ref[k][1])
    top = nearest(peaks, ref[strongest][0])[1]
    out = {}
    for label, (f, _) in ref.items():
        g, gdb = nearest(peaks, f)
        out[label] = (g, gdb - top)
    return out


def test_sustained_note_whole_file_agrees_with_its_frames(notes):
    """The reed organ's five seconds: h1..h8 of the whole-file average
    against those of each one-second frame. (A church organ's ranks beat,
    and its partials' levels change by several dB from one second to the
    next: no single spectrum is every frame's.)"""
    note = notes["reed-organ"]
    whole = program_partials(reference(note["x"], False)[0],
                             note["whole"][0], "reed-organ")
    frames = [program_partials(s, rows, "reed-organ") for s, rows in
              zip(reference(note["x"], True), note["frames"])]
    assert len(frames) == 5 and len(whole) == 8
    bad = []
    for i, frame in enumerate(frames):
        for label, (f, db) in whole.items():
            g, gdb = frame[label]
            if abs(cents(g, f)) > CENTS or abs(gdb - db) > DB:
                bad.append((i, label, f, db, g, gdb))
    assert not bad, bad


# dodudov-synth writes 8 bits: its quantisation noise spreads some 50 dB
# below full scale over 11000 bins, far below the partials held here.
SYNTH_DB = 0.5
SYNTH_HELD_DB = -40.0


@pytest.mark.parametrize("name", NAMES)
def test_synthesised_peaks_analyse_to_the_same_partials(notes, name, tmp_path):
    """The whole-file peaks played by dodudov-synth (one second of 8-bit
    raw) and analysed again as raw: the partials down to SYNTH_HELD_DB come
    back within SYNTH_DB and a cent."""
    note = notes[name]
    original = program_partials(reference(note["x"], False)[0],
                                note["whole"][0], name)
    csv_path = tmp_path / "peaks.csv"
    raw_path = tmp_path / "peaks.raw"
    csv_path.write_text(partials("-p", "-f", "csv",
                                 os.path.join(NOTES_DIR, name + ".wav")))
    subprocess.run([SYNTH, str(csv_path), str(raw_path), "1"], check=True,
                   capture_output=True)
    assert raw_path.stat().st_size == RATE
    again = peaks_of(csv_frames(partials("--raw", "-p", "-f", "csv",
                                         raw_path))[0])
    strongest = max(original, key=lambda k: original[k][1])
    top = nearest(again, original[strongest][0])[1]
    held = {k: v for k, v in original.items() if v[1] >= SYNTH_HELD_DB}
    assert len(held) >= 4
    bad = []
    for label, (f, db) in held.items():
        g, gdb = nearest(again, f)
        if abs(cents(g, f)) > CENTS or abs(gdb - top - db) > SYNTH_DB:
            bad.append((label, f, db, g, gdb - top))
    assert not bad, bad
