"""tracks() and synthesize() against dodudov-partials --tracks and
dodudov-synth on a real note: the tracks CSV written again from the rows,
on the writer's own number formats, is the program's text; the samples are
the synth's raw output."""
import json
import math
import os
import re
import subprocess

import numpy as np
import pytest

import dodudov
from partials_csv import partials, tracks_csv

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
SYNTH = os.environ["DODUDOV_SYNTH"]
NOTE = os.path.join(SOURCE, "tests", "data", "notes", "violin.wav")


def fixed(value, decimals):
    text = f"{float(value):.{decimals}f}"
    # The writers never write a zero with a minus sign.
    return text[1:] if text.lstrip("-0.") == "" and text[0] == "-" else text


@pytest.mark.parametrize("args, kwargs", [
    ([], {}),
    (["--fundamental", "auto"], {"fundamental": "auto"}),
    (["--fundamental", "196"], {"fundamental": 196.0}),
    (["-w", "rect", "--frames", "50", "--min-db", "-45",
      "--max-jump", "20", "--min-track", "40", "--max-tracks", "8",
      "--max-gap", "10"],
     {"window": "rect", "frame_ms": 50, "hop_ms": 0, "min_db": -45,
      "max_jump_cents": 20, "min_track_ms": 40, "max_tracks": 8,
      "max_gap_ms": 10}),
])
def test_rows_are_the_programs_csv(args, kwargs):
    rows = dodudov.tracks(dodudov.load(NOTE), **kwargs)
    expected = partials("--tracks", *args, NOTE).decode()
    assert len(rows) == expected.count("\n") - 1 > 100
    assert tracks_csv(rows) == expected


@pytest.mark.parametrize("args, kwargs", [
    (["--fundamental", "auto"], {"fundamental": "auto"}),
    (["--fundamental", "196", "--frames", "50", "--hop", "20"],
     {"fundamental": 196.0, "frame_ms": 50, "hop_ms": 20}),
])
def test_frames_are_the_programs_json_frames(args, kwargs):
    wide = dodudov.load(NOTE)
    rows, frames = dodudov.tracks(wide, return_frames=True, **kwargs)
    written = json.loads(partials("--tracks", "-f", "json", *args, NOTE))
    assert np.array_equal(rows, dodudov.tracks(wide, **kwargs))
    assert list(frames.dtype.names) == ["time_s", "f0_hz"]
    assert len(frames) == len(written["frames"]) > 50
    assert [(fixed(f.time_s, 6), fixed(f.f0_hz, 4)) for f in frames] == [
        (fixed(f["time_s"], 6), fixed(f["f0_hz"], 4))
        for f in written["frames"]]
    assert np.count_nonzero(frames.f0_hz) > 50
    # Without a fundamental the same frames, their times alone.
    plain_rows, plain = dodudov.tracks(
        wide, return_frames=True,
        **{k: v for k, v in kwargs.items() if k != "fundamental"})
    assert list(plain.dtype.names) == ["time_s"]
    assert np.array_equal(plain.time_s, frames.time_s)


def test_every_kind_of_samples_gives_the_same_tracks():
    wide = dodudov.load(NOTE)
    rows = dodudov.tracks(wide)
    # Float samples as the file holds them are converted as load() does.
    with open(NOTE, "rb") as f:
        data = f.read()
    pcm = np.frombuffer(data[data.index(b"data") + 8:], "<i2")
    floats = dodudov.tracks(pcm / 32768.0, sample_rate=22050)
    assert np.array_equal(rows, floats)
    # Bytes enter as (b - 128) * 256, as dodudov-partials --raw reads them.
    bytes_ = dodudov.load(NOTE, bits=8)
    assert np.array_equal(
        dodudov.tracks(bytes_),
        dodudov.tracks(((bytes_.astype(np.int16) - 128) * 256)
                       .astype(np.int16)))
    assert np.array_equal(rows, dodudov.tracks(wide, sample_rate=22050))
    # A fundamental of any kind of number.
    harmonic = dodudov.tracks(wide, fundamental=196.0)
    for hz in (196, np.float32(196), np.int64(196)):
        assert np.array_equal(dodudov.tracks(wide, fundamental=hz), harmonic)


# Two points of a tone and one of another, rows as tracks() gives them.
TONES = np.array([(0, 0.10, 440.0, 0.5, 0.0, 0.0),
                  (0, 0.11, 440.0, 0.5, 0.0, 90.0),
                  (1, 0.10, 660.0, 0.25, -6.0, 0.0)],
                 [("track", "i4"), ("time_s", "f8"), ("frequency_hz", "f8"),
                  ("magnitude", "f8"), ("magnitude_db", "f8"),
                  ("phase_deg", "f8")])


def tones_with(field, values, dtype=None):
    """TONES with one field's values, of another dtype if given."""
    types = [(n, dtype if n == field and dtype else TONES.dtype[n])
             for n in TONES.dtype.names]
    rows = np.zeros(len(TONES), types)
    for n in TONES.dtype.names:
        rows[n] = values if n == field else TONES[n]
    return rows


def dataframe(rows):
    return pytest.importorskip("pandas", reason="pandas is not installed") \
        .DataFrame(rows)


@pytest.mark.parametrize("call, error, message", [
    (lambda: dodudov.tracks(np.zeros(100)), TypeError, "sample_rate"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), sample_rate=7999),
     ValueError, re.escape("sample_rate must be 8000..192000 (the rates")),
    (lambda: dodudov.tracks(np.zeros(100, np.uint8), sample_rate=44100),
     ValueError, "bytes are the classic analyser's samples, at 22050/s, "
     "not 44100"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), rate=22050),
     ValueError, "rate resamples float samples"),
    (lambda: dodudov.tracks(np.zeros(4000), sample_rate=8000, rate=192001),
     ValueError, re.escape("rate must be 8000..192000")),
    (lambda: dodudov.tracks(np.zeros(100, np.int32)), TypeError, "int32"),
    (lambda: dodudov.tracks([0.5] * 100, sample_rate=22050), TypeError,
     "got list"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), fundamental="none"),
     ValueError, "'auto'"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), fundamental=True),
     TypeError, "bool"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), fundamental=10),
     ValueError, "fundamental_hz 10 is not in 20..11025"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), max_tracks=0),
     ValueError, "max_tracks 0 is not in 1..11006"),
    (lambda: dodudov.tracks(np.zeros(100, np.int16), window="hamming"),
     ValueError, "window"),
    # Shorter than a frame: dodudov-partials --tracks' refusal, not 0 rows.
    (lambda: dodudov.tracks(np.zeros(100, np.int16)), ValueError,
     re.escape("frames of 93 ms are longer than the input (100 samples at "
               "22050/s)")),
    (lambda: dodudov.tracks(np.zeros(2050, np.uint8)), ValueError,
     re.escape("frames of 93 ms are longer than the input (2050 samples")),
    # Float samples at their own rate, or resampled to the rate asked for.
    (lambda: dodudov.tracks(np.zeros(3000), sample_rate=44100), ValueError,
     re.escape("(3000 samples at 44100/s)")),
    (lambda: dodudov.tracks(np.zeros(3000), sample_rate=44100, rate=22050),
     ValueError, re.escape("(1500 samples at 22050/s)")),
    (lambda: dodudov.tracks(np.zeros(100), sample_rate=4000), ValueError,
     re.escape("(200 samples at 8000/s)")),
    # Channels first, as many audio libraries hold them.
    (lambda: dodudov.tracks(np.zeros((2, 44100)), sample_rate=44100),
     ValueError, re.escape("if it holds 2 channels of 44100 frames, "
                           "transpose it (samples.T)")),
    (lambda: dodudov.synthesize(np.zeros(3, [("track", "i4")])),
     ValueError, "no 'time_s'"),
    (lambda: dodudov.synthesize(np.zeros(3)), ValueError, "no 'track'"),
    (lambda: dodudov.synthesize(TONES, dtype="float64"), ValueError,
     "dtype"),
    (lambda: dodudov.synthesize(TONES, rate=10), ValueError, "rate 10"),
    # Fields of strings, whether numpy could read them as numbers or not.
    (lambda: dodudov.synthesize(tones_with("magnitude", "", "U3")),
     TypeError, "'magnitude' must hold numbers, got dtype <U3"),
    (lambda: dodudov.synthesize(tones_with("magnitude", "0.5", "U3")),
     TypeError, "'magnitude' must hold numbers, got dtype <U3"),
    (lambda: dodudov.synthesize(tones_with("track", "a", "U3")),
     TypeError, "'track' must hold numbers, got dtype <U3"),
    (lambda: dodudov.synthesize(tones_with("time_s", b"0", "S1")),
     TypeError, "'time_s' must hold numbers, got dtype |S1"),
    (lambda: dodudov.synthesize(tones_with("phase_deg", True, "?")),
     TypeError, "'phase_deg' must hold numbers, got dtype bool"),
    (lambda: dodudov.synthesize(dataframe(tones_with("magnitude", "x", "U3"))),
     TypeError, "'magnitude' must hold numbers, got the str 'x' in row 0"),
    (lambda: dodudov.synthesize(tones_with("track", [0, 0, b"1"], "O")),
     TypeError, "'track' must hold numbers, got the bytes b'1' in row 2"),
    # numpy reads None as NaN.
    (lambda: dodudov.synthesize(tones_with("magnitude", [0.5, 0.5, None],
                                           "O")),
     ValueError, "track 1, point 0: magnitude is not a number >= 0"),
    # Values no track holds.
    (lambda: dodudov.synthesize(tones_with("time_s", [0, 1e15, 0])),
     ValueError, re.escape("the sound would last 1e+15 s, more than the "
                           "86400 that can be played")),
    (lambda: dodudov.synthesize(tones_with("time_s", [0, 1e300, 0])),
     ValueError, "1e[+]300 s"),
    (lambda: dodudov.synthesize(tones_with("time_s", [0.1, np.nan, 0])),
     ValueError, "track 0, point 1: time_s is not a number >= 0"),
    (lambda: dodudov.synthesize(tones_with("time_s", [0.1, 0.1, 0])),
     ValueError, "track 0, point 1: time_s does not ascend"),
    (lambda: dodudov.synthesize(tones_with("frequency_hz", [440, 440, -1])),
     ValueError, "track 1, point 0: frequency_hz is not a number above 0"),
    (lambda: dodudov.synthesize(tones_with("track", [0, 0.5, 1], "f8")),
     ValueError, "row 1: track 0.5 is not a whole number"),
    (lambda: dodudov.synthesize(tones_with("track", [0, 1, np.nan], "f8")),
     ValueError, "row 2: track nan is not a whole number"),
    (lambda: dodudov.synthesize(tones_with("track", [0, 1, 2.0 ** 63],
                                           "f8")),
     ValueError, "row 2: track 9.223372036854776e[+]18 is not a whole"),
])
def test_wrong_arguments_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_silence_has_no_rows():
    rows = dodudov.tracks(np.zeros(22050, np.int16))
    assert len(rows) == 0 and rows.dtype.names[0] == "track"
    assert len(dodudov.synthesize(rows)) == 0
    # Exactly one frame long is long enough.
    assert len(dodudov.tracks(np.zeros(2051, np.int16))) == 0


def test_rows_play_the_same_in_any_order():
    rows = dodudov.tracks(dodudov.load(NOTE), max_tracks=5)
    expected = dodudov.synthesize(rows, dtype="int16")
    shuffled = rows[np.random.default_rng(3).permutation(len(rows))]
    assert not np.array_equal(shuffled.time_s, rows.time_s)
    assert np.array_equal(dodudov.synthesize(shuffled, dtype="int16"),
                          expected)
    assert np.array_equal(dodudov.synthesize(rows[::-1], dtype="int16"),
                          expected)
    # Any whole numbers, however large, each its own track.
    far = rows.astype([(n, "i8" if n == "track" else "f8")
                       for n in rows.dtype.names])
    far.track += 2 ** 53
    assert np.array_equal(dodudov.synthesize(far[::-1], dtype="int16"),
                          expected)
    # Track numbers as genfromtxt reads the CSV's: float64.
    real = rows.astype([(n, "f8") for n in rows.dtype.names])
    assert np.array_equal(dodudov.synthesize(real[::-1], dtype="int16"),
                          expected)


@pytest.mark.parametrize("args, kwargs", [
    ([], {}),
    (["--rate", "16000", "--time-scale", "0.5", "--pitch-scale", "1.25"],
     {"rate": 16000, "time_scale": 0.5, "pitch_scale": 1.25}),
])
def test_samples_are_what_dodudov_synth_writes(tmp_path, args, kwargs):
    csv_path = tmp_path / "violin.csv"
    csv_path.write_bytes(partials("--tracks", NOTE))
    # The CSV's numbers, read as the synth reads them (correctly rounded).
    rows = np.genfromtxt(csv_path, delimiter=",", names=True)
    for bits, dtype in ((16, "<i2"), (32, "<i4")):
        raw = tmp_path / f"violin{bits}.raw"
        subprocess.run([SYNTH, *args, "--bits", str(bits), str(csv_path),
                        str(raw)], check=True)
        written = np.fromfile(raw, dtype)
        if bits == 16:
            assert np.array_equal(
                dodudov.synthesize(rows, dtype="int16", **kwargs), written)
        else:
            # float32 is the full-scale sample rounded to 24 bits: within
            # half a float32 step and half a 32-bit step of what was written.
            x = dodudov.synthesize(rows, **kwargs).astype(np.float64)
            assert len(x) == len(written)
            step = np.spacing(np.abs(x).astype(np.float32)).astype(np.float64)
            assert np.all(np.abs(x - written / 2.0 ** 31) <=
                          step / 2 + 2.0 ** -32)


def test_tracks_come_back_from_a_dataframe_in_any_row_order():
    pandas = pytest.importorskip("pandas")
    rows = dodudov.tracks(dodudov.load(NOTE), max_tracks=5)
    frame = pandas.DataFrame(rows)
    assert list(frame.columns) == list(rows.dtype.names)
    shuffled = frame.sort_values("time_s", kind="stable")
    assert not shuffled.index.equals(frame.index)
    assert np.array_equal(dodudov.synthesize(shuffled, dtype="int16"),
                          dodudov.synthesize(rows, dtype="int16"))
    # pandas' nullable integers come as objects, numbers each.
    nullable = shuffled.astype({"track": "Int64"})
    assert np.array_equal(dodudov.synthesize(nullable, dtype="int16"),
                          dodudov.synthesize(rows, dtype="int16"))
