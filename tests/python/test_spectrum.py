"""The module's magnitude analysis, spectra, peaks, frames and sound files,
and the docs' example, against dodudov-partials on the same files."""
import errno
import importlib.util
import io
import math
import os
import subprocess
import sys
import wave

import numpy as np
import pytest

import dodudov
from partials_csv import COLUMNS, DECIMALS, csv_text, partials, \
    partials_csv, partials_rows

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "docs", "python-example.py")


def chord_wav(path, seconds=0.5):
    """A 16-bit stereo 44.1 kHz WAV: 261.63, 329.63 and 392 Hz, one of them
    in cosine phase, the channels a little apart."""
    rate = 44100
    frames = bytearray()
    for j in range(int(rate * seconds)):
        t = j / rate
        v = (math.sin(2 * math.pi * 261.63 * t) +
             math.cos(2 * math.pi * 329.63 * t) +
             0.5 * math.sin(2 * math.pi * 392 * t)) / 3
        for ch in (0, 1):
            frames += int(round(20000 * v * (1 - 0.1 * ch))).to_bytes(
                2, "little", signed=True)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return path


def note_wav(path, seconds=2.3):
    """A 16-bit mono 48 kHz WAV longer than a second: a decaying note of
    220 Hz and its harmonics with a little vibrato, and quiet noise."""
    rate = 48000
    t = np.arange(int(rate * seconds)) / rate
    phase = 2 * np.pi * 220 * t + 0.3 * np.sin(2 * np.pi * 5 * t)
    x = sum(np.sin(h * phase + h) / h for h in range(1, 6)) * np.exp(-t)
    x += np.random.default_rng(7).normal(0, 0.001, len(t))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(x * 12000).astype("<i2").tobytes())
    return path


def close(value, text, decimals):
    # The CSV rounds to its decimals: the value is within half a unit.
    return abs(value - float(text)) <= 0.5 * 10 ** -decimals + 1e-9


def expect_entries_equal_rows(entries, rows):
    assert len(entries) == len(rows)
    for i, row in enumerate(rows):
        assert int(row["level"]) == entries.level[i]
        assert int(row["sine"]) == entries.sine[i]
        assert int(row["quadrature"]) == entries.quadrature[i]
        for key, value in (("frequency_hz", entries.frequency[i]),
                           ("magnitude", entries.magnitude[i]),
                           ("phase_deg", entries.phase[i])):
            assert close(value, row[key], DECIMALS[key]), (i, key, row)


@pytest.fixture(scope="module")
def wav(tmp_path_factory):
    return chord_wav(tmp_path_factory.mktemp("sound") / "chord.wav")


@pytest.fixture(scope="module")
def note(tmp_path_factory):
    return note_wav(tmp_path_factory.mktemp("sound") / "note.wav")


def test_load_converts_as_dodudov_partials(wav, tmp_path):
    samples = dodudov.load(wav, bits=8)
    assert samples.dtype == np.uint8 and samples.shape == (11025,)
    # The raw samples analysed as such give the sound file's list.
    raw = tmp_path / "chord.raw"
    samples.tofile(raw)
    assert partials("--raw", "-m", "sine", raw) == partials("-m", "sine", wav)
    # normalize=False keeps the scale: the largest sample is smaller.
    quiet = dodudov.load(wav, normalize=False, bits=8)
    assert np.abs(quiet.astype(int) - 128).max() < \
        np.abs(samples.astype(int) - 128).max() == 127
    # Trimming keeps [from_s, to_s) of the converted samples (normalised
    # afterwards, so compare at the file's own scale).
    part = dodudov.load(wav, False, from_s=0.1, to_s=0.2, bits=8)
    assert (part == quiet[2205:4410]).all()
    assert (dodudov.load(raw, raw=True, bits=8) == samples).all()
    # Raw bytes enter the magnitude mode as (b - 128) * 256.
    wide = dodudov.load(raw, raw=True)
    assert wide.dtype == np.int16
    assert (wide == (samples.astype(np.int16) - 128) * 256).all()


def test_load_gives_the_magnitude_modes_16_bits_by_default(wav, tmp_path):
    # At the file's own rate, which they carry; the bytes at 22050/s.
    samples = dodudov.load(wav)
    assert samples.dtype == np.int16 and samples.shape == (22050,)
    assert samples.sample_rate == 44100
    # Normalised to 127/128 of full scale: the largest is 32512.
    assert np.abs(samples.astype(int)).max() == 32512
    # The bytes are those 16 bits at their rate rounded again, within one
    # step of them.
    bytes_ = dodudov.load(wav, bits=8).astype(int) - 128
    at_22050 = dodudov.load(wav, rate=22050)
    assert np.abs(at_22050 / 256 - bytes_).max() <= 0.5 + 1e-9
    assert not (at_22050 % 256 == 0).all()
    # Those samples written as they are read back unchanged, and analyse as
    # dodudov-partials analyses the file they came from.
    again = tmp_path / "again.wav"
    with wave.open(str(again), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(samples.astype("<i2").tobytes())
    assert (dodudov.load(again, normalize=False) == samples).all()
    assert partials("-f", "csv", "--no-normalize", again) == \
        partials("-f", "csv", wav)
    quiet = dodudov.load(wav, normalize=False)
    part = dodudov.load(wav, False, from_s=0.1, to_s=0.2)
    assert part.dtype == np.int16 and (part == quiet[4410:8820]).all()


def test_magnitude_is_the_csv_of_every_entry(wav):
    samples = dodudov.load(wav)
    m = dodudov.magnitude(samples)
    assert m.sine.dtype == np.int64 and m.levels.dtype == np.uint8
    assert m.magnitude_db.dtype == np.float64
    rows = partials_rows(wav, "--min-db", "-inf")
    # Every whole frequency from 20 Hz to 22050 Hz: the file is at 44100/s.
    assert len(rows) == len(m.sine) == 22031
    assert [int(r["sine"]) for r in rows] == m.sine.tolist()
    assert [int(r["quadrature"]) for r in rows] == m.quadrature.tolist()
    assert [int(r["level"]) for r in rows] == m.levels.tolist()
    for k in range(0, 22031, 37):
        assert close(m.magnitude[k], rows[k]["magnitude"], 9)
        assert close(m.phase[k], rows[k]["phase_deg"], 3)
        assert close(m.magnitude_db[k], rows[k]["magnitude_db"], 3)
    assert m.maximum == m.magnitude.max()
    assert m.magnitude_db[np.argmax(m.magnitude)] == 0
    # The same as the spectrum of every entry.
    every = dodudov.spectrum(samples, min_db=-math.inf)
    assert (every.magnitude == m.magnitude).all()
    assert (every.magnitude_db == m.magnitude_db).all()
    for target in dodudov.targets():
        again = dodudov.magnitude(samples, threads=2, target=target)
        assert (again.quadrature == m.quadrature).all(), target


def test_bytes_enter_the_magnitude_mode_as_dodudov_partials_raw(tmp_path):
    raw = tmp_path / "chord.raw"
    raw.write_bytes(open(os.path.join(SOURCE, "examples", "chord.raw"),
                         "rb").read())
    data = raw.read_bytes()
    for call, args in ((lambda s: dodudov.peaks(s), ("-p",)),
                       (lambda s: dodudov.spectrum(s, frame_ms=100,
                                                   window="rect"),
                        ("--frames", 100, "-w", "rect"))):
        expected = partials_csv("--raw", *args, raw)
        peaks = args[0] == "-p"
        assert csv_text(call(data), peaks=peaks) == expected
        assert csv_text(call(np.frombuffer(data, np.uint8)),
                        peaks=peaks) == expected
        widened = (np.frombuffer(data, np.uint8).astype(np.int16) - 128) * 256
        assert csv_text(call(widened), peaks=peaks) == expected


# spectrum()'s arguments and dodudov-partials' options that ask the same;
# the note is longer than a second, so its whole file is an average.
CASES = [
    ("wav", {}, []),
    ("wav", {"peaks": True}, ["-p"]),
    ("wav", {"min_db": -math.inf}, ["--min-db", "-inf"]),
    ("wav", {"peaks": True, "window": "blackman-harris", "min_db": -100},
     ["-p", "-w", "blackman-harris", "--min-db", -100]),
    ("wav", {"peaks": True, "window": "rect"}, ["-p", "-w", "rect"]),
    ("wav", {"window": "hann", "top": 5, "threshold": 3},
     ["-w", "hann", "--top", 5, "-t", 3]),
    ("wav", {"frame_ms": 100, "hop_ms": 50, "peaks": True, "threshold": 20},
     ["--frames", 100, "--hop", 50, "-p", "-t", 20]),
    ("wav", {"frame_ms": 200, "mode": "sine", "threshold": 60},
     ["--frames", 200, "-m", "sine", "-t", 60]),
    ("wav", {"mode": "sine", "threshold": -1}, ["-m", "sine", "-t", -1]),
    ("note", {}, []),
    ("note", {"peaks": True, "min_db": -80}, ["-p", "--min-db", -80]),
    ("note", {"peaks": True, "window": "blackman-harris", "top": 3},
     ["-p", "-w", "blackman-harris", "--top", 3]),
    ("note", {"frame_ms": 1000, "hop_ms": 250, "peaks": True,
              "window": "rect", "min_db": -40.5},
     ["--frames", 1000, "--hop", 250, "-p", "-w", "rect", "--min-db",
      -40.5]),
    ("note", {"frame_ms": 50, "min_db": -20, "top": 4},
     ["--frames", 50, "--min-db", -20, "--top", 4]),
]


@pytest.mark.parametrize("sound,kwargs,options", CASES)
def test_the_rows_are_dodudov_partials_csv(sound, kwargs, options, request):
    path = request.getfixturevalue(sound)
    sine = kwargs.get("mode") == "sine"
    samples = dodudov.load(path, bits=8 if sine else 16)
    rows = dodudov.spectrum(samples, **kwargs)
    averaged = sound == "note" and "frame_ms" not in kwargs
    expected = partials_csv(*options, path)
    assert expected.count("\n") > 2
    assert csv_text(rows, "sine" if sine else "magnitude",
                    kwargs.get("peaks", False), averaged) == expected
    if averaged:
        assert (rows.sine == 0).all() and (rows.quadrature == 0).all()


@pytest.mark.parametrize("sound,kwargs,options", [
    c for c in CASES if c[1].get("peaks")])
def test_peaks_and_frames_are_the_spectrums_rows(sound, kwargs, options,
                                                 request):
    samples = dodudov.load(request.getfixturevalue(sound))
    rows = dodudov.spectrum(samples, **kwargs)
    listing = {k: v for k, v in kwargs.items()
               if k in ("threshold", "window", "min_db", "top")}
    if "frame_ms" not in kwargs:
        assert (dodudov.peaks(samples, **listing) == rows).all()
        return
    frames = dodudov.frames(samples, kwargs["frame_ms"], kwargs["hop_ms"],
                            peaks=True, **listing)
    assert (np.concatenate([f.entries for f in frames]) == rows).all()
    for f in frames:
        assert (f.entries.time_s == f.time).all()
        assert f.start == round(f.time * samples.sample_rate)


def test_the_rows_are_a_structured_array_named_as_the_csv(wav):
    header = partials_csv(wav).splitlines()[0].split(",")
    assert header == COLUMNS
    peaks = dodudov.peaks(dodudov.load(wav))
    assert isinstance(peaks, np.recarray)
    assert peaks.dtype == dodudov.entry_dtype
    assert list(peaks.dtype.names) == header
    assert [peaks.dtype[c].str for c in header] == [
        "<f8", "<f8", "|i1", "<f8", "<f8", "<i8", "<i8", "<f8", "|b1"]
    assert len(peaks) == 3 and peaks.shape == (3,)
    # Fields read as attributes and as keys; the earlier names frequency
    # and phase still read frequency_hz and phase_deg.
    assert (peaks.frequency == peaks["frequency_hz"]).all()
    assert (peaks["phase"] == peaks.phase_deg).all()
    assert peaks[0].frequency_hz == peaks.frequency_hz[0]
    assert peaks.refined.all() and (peaks.magnitude_db <= 0).all()
    empty = dodudov.peaks(np.zeros(22050, np.int16))
    assert len(empty) == 0 and empty.dtype == dodudov.entry_dtype


def test_a_dataframe_of_the_rows_is_the_csv_read_by_pandas(wav, note):
    try:
        import pandas as pd
    except ImportError as missing:
        # Skipped outside CI only: CI installs it.
        if os.environ.get("CI"):
            pytest.fail(f"pandas not found: {missing}")
        pytest.skip(f"pandas not found: {missing}")
    for path, kwargs, options in ((wav, {"frame_ms": 100, "peaks": True},
                                   ["--frames", 100, "-p"]),
                                  (note, {}, [])):
        frame = pd.DataFrame(dodudov.spectrum(dodudov.load(path), **kwargs))
        read = pd.read_csv(io.StringIO(partials_csv(*options, path)))
        assert list(frame.columns) == list(read.columns) == COLUMNS
        assert len(frame) == len(read) > 0
        assert (frame.level == read.level).all()
        for column, decimals in DECIMALS.items():
            assert (abs(frame[column] - read[column]) <=
                    0.5 * 10 ** -decimals + 1e-9).all(), column
        if kwargs:
            assert (frame.sine == read.sine).all()
            assert (frame.refined == read.refined.astype(bool)).all()
        else:
            # An average has no sums: the CSV's cells are empty.
            assert read.sine.isna().all() and (frame.sine == 0).all()


def test_peaks_are_dodudov_partials_peaks(wav):
    samples = dodudov.load(wav)
    peaks = dodudov.peaks(samples, 10)
    expect_entries_equal_rows(peaks, partials_rows(wav, "-p", "-t", "10"))
    # One peak per tone, at its frequency.
    assert np.allclose(peaks.frequency, [261.63, 329.63, 392], atol=0.01)


def test_the_threshold_lists_every_level_unless_given(wav):
    samples = dodudov.load(wav)
    every = partials_rows(wav, "--min-db", "-inf")
    # Levels of 0 are listed unless a threshold is given.
    assert any(row["level"] == "0" for row in every)
    expect_entries_equal_rows(dodudov.spectrum(samples, min_db=-math.inf),
                              every)
    above = partials_rows(wav, "--min-db", "-inf", "-t", 0)
    assert len(above) < len(every)
    expect_entries_equal_rows(
        dodudov.spectrum(samples, min_db=-math.inf, threshold=0), above)
    # The sine mode's default is 0.
    sine = dodudov.spectrum(dodudov.load(wav, bits=8), mode="sine")
    assert len(sine) == len(partials_rows(wav, "-m", "sine"))
    assert (sine.level != 0).all()


def test_frames_are_dodudov_partials_frames(wav):
    samples = dodudov.load(wav)
    frames = dodudov.frames(samples, 100, 50, peaks=True, threshold=20)
    rows = partials_rows(wav, "--frames", 100, "--hop", 50, "-p", "-t", 20)
    # Frame i starts at i * 50 ms, 2205 samples each at 44100/s.
    assert [f.start for f in frames] == [i * 2205 for i in range(9)]
    for f in frames:
        mine = [r for r in rows if close(f.time, r["time_s"], 6)]
        expect_entries_equal_rows(f.entries, mine)
    sine = dodudov.frames(dodudov.load(wav, bits=8), 200, mode="sine",
                          threshold=60)
    rows = partials_rows(wav, "--frames", 200, "-m", "sine", "-t", 60)
    assert sum(len(f.entries) for f in sine) == len(rows)
    assert (sine[0].entries.level < 0).any()


def test_spectrum_arguments_are_checked(wav, tmp_path):
    samples = dodudov.load(wav, rate=22050)
    with pytest.raises(ValueError, match="frame_ms must be at least 1"):
        dodudov.frames(samples, 0)
    # 1 ms is 22 samples at 22050/s (22.05, rounded): four whole frames in
    # 100; at 8000/s 8, twelve of them.
    assert [f.start for f in dodudov.frames(samples[:100], 1)] == \
        [0, 22, 44, 66]
    low = dodudov.load(wav, rate=8000)[:100]
    assert [f.start for f in dodudov.frames(low, 1)] == list(range(0, 89, 8))
    with pytest.raises(ValueError, match="mode must be 'magnitude' or 'sine'"):
        dodudov.frames(samples, 10, mode="cosine")
    with pytest.raises(ValueError, match="peaks need the magnitude mode"):
        dodudov.frames(samples, 10, mode="sine", peaks=True)
    with pytest.raises(ValueError, match="threshold -129 is not in"):
        dodudov.peaks(samples, -129)
    with pytest.raises(TypeError, match="got items of type float32"):
        dodudov.magnitude(samples.astype(np.float32))
    with pytest.raises(FileNotFoundError):
        dodudov.load(tmp_path / "none.wav")
    (tmp_path / "text.wav").write_text("no sound\n")
    with pytest.raises(ValueError, match="text.wav: Format not recognised"):
        dodudov.load(tmp_path / "text.wav")
    with pytest.raises(ValueError, match="seconds from 0"):
        dodudov.load(wav, from_s=-1)
    # A part that holds nothing, refused as dodudov-partials refuses it.
    for from_s, to_s in [(0.0, 0.0), (0.2, 0.2), (0.3, 0.1)]:
        with pytest.raises(ValueError) as refused:
            dodudov.load(wav, from_s=from_s, to_s=to_s)
        assert str(refused.value) == "--to must be later than --from"


# Each bad option and what is said of it: the library's own words where it
# checks the value, dodudov-partials' where the program refuses it.
BAD_OPTIONS = [
    (lambda s: dodudov.peaks(s, window="kaiser"), ValueError,
     "window must be 'hann', 'blackman-harris' or 'rect', got 'kaiser'"),
    (lambda s: dodudov.peaks(s, window="Hann"), ValueError,
     "window must be 'hann', 'blackman-harris' or 'rect', got 'Hann'"),
    (lambda s: dodudov.peaks(s, min_db=0.5), ValueError,
     "min_db 0.500000 is not in -1000..0, nor -infinity"),
    (lambda s: dodudov.spectrum(s, min_db=-1000.25), ValueError,
     "min_db -1000.250000 is not in -1000..0, nor -infinity"),
    (lambda s: dodudov.spectrum(s, min_db=math.inf), ValueError,
     "min_db inf is not in -1000..0, nor -infinity"),
    (lambda s: dodudov.frames(s, 10, min_db=math.nan), ValueError,
     "min_db nan is not in -1000..0, nor -infinity"),
    (lambda s: dodudov.peaks(s, top=-1), ValueError,
     "top -1 is not in 0..11006"),
    (lambda s: dodudov.frames(s, 10, top=11007), ValueError,
     "top 11007 is not in 0..11006"),
    (lambda s: dodudov.spectrum(s, threshold=128), ValueError,
     "threshold 128 is not in -128..127"),
    (lambda s: dodudov.spectrum(s, frame_ms=1001), ValueError,
     "frames of the magnitude mode are at most 1000 ms"),
    (lambda s: dodudov.spectrum(s, frame_ms=-1), ValueError,
     "frame length -1 ms is not in 0..86400000"),
    (lambda s: dodudov.spectrum(s, hop_ms=10), ValueError,
     "a hop needs frames"),
    (lambda s: dodudov.spectrum(s, mode="sine", peaks=True), ValueError,
     "peaks need the magnitude mode"),
    (lambda s: dodudov.spectrum(s, mode="sine"), ValueError,
     "16-bit samples are for the magnitude mode"),
    (lambda s: dodudov.frames(s, 10, mode="sine"), ValueError,
     "16-bit samples are for the magnitude mode"),
    (lambda s: dodudov.spectrum(s.view(np.uint8), mode="sine",
                                window="rect"), ValueError,
     "window needs the magnitude mode"),
    (lambda s: dodudov.frames(s.view(np.uint8), 10, mode="sine", min_db=-6),
     ValueError, "min_db needs the magnitude mode"),
    (lambda s: dodudov.spectrum(s.view(np.uint8), mode="sine", top=1),
     ValueError, "top needs the magnitude mode"),
    (lambda s: dodudov.coefficients(s), TypeError,
     "samples must be unsigned 8-bit (bytes, bytearray or a uint8 array), "
     "got items of type int16; the sine mode's samples are bytes, as "
     "load(..., bits=8) gives them"),
    (lambda s: dodudov.peaks(s.astype(">i2")), TypeError,
     "samples must be int16 (as load() gives them) or unsigned 8-bit (bytes, "
     "bytearray or a uint8 array), got items of type int16 in the other byte "
     "order; astype(numpy.int16) converts it"),
    (lambda s: dodudov.magnitude(s.astype(np.int32)), TypeError,
     "samples must be int16 (as load() gives them) or unsigned 8-bit (bytes, "
     "bytearray or a uint8 array), got items of type int32"),
    (lambda s: dodudov.peaks(s[::2]), ValueError,
     "samples must be contiguous; numpy.ascontiguousarray() makes a "
     "contiguous copy"),
    (lambda s: dodudov.spectrum(s.reshape(-1, 5)), ValueError,
     "samples must be one-dimensional, got 2 dimensions"),
]


@pytest.mark.parametrize("call,error,message", BAD_OPTIONS)
def test_bad_options_say_what_is_wrong(wav, call, error, message):
    with pytest.raises(error) as refused:
        call(dodudov.load(wav))
    assert str(refused.value) == message


def test_int16_samples_come_from_any_buffer_in_this_machines_order(wav):
    import array
    import ctypes
    samples = dodudov.load(wav)
    expected = dodudov.peaks(samples)
    # array's 'h' and ctypes' '<h' (its byte order written out) hold the
    # same numbers; '>h' here would read as others.
    order = "<" if sys.byteorder == "little" else ">"
    held = (array.array("h", samples.tobytes()),
            (ctypes.c_int16 * len(samples)).from_buffer_copy(samples))
    assert memoryview(held[1]).format in ("<h", ">h", "h")
    for same in held:
        # A buffer carries no rate: given, as it differs from 22050.
        assert (dodudov.peaks(same, sample_rate=44100) == expected).all()
    swapped = samples.astype(("<" if order == ">" else ">") + "i2")
    with pytest.raises(TypeError, match="in the other byte order"):
        dodudov.peaks(swapped)


def test_load_takes_16_or_8_bits(wav):
    with pytest.raises(ValueError) as refused:
        dodudov.load(wav, bits=12)
    assert str(refused.value) == ("bits must be 16 (the magnitude mode's "
                                  "samples) or 8 (the sine mode's bytes), "
                                  "got 12")


def test_a_file_that_does_not_read_raises_the_systems_error(tmp_path):
    # As open() and read() on it would: the subclass, the number, the name.
    with pytest.raises(IsADirectoryError) as e:
        dodudov.load(tmp_path)
    assert e.value.errno == errno.EISDIR
    assert e.value.strerror == "Is a directory"
    assert e.value.filename == str(tmp_path)


@pytest.mark.parametrize("call", [
    lambda s: dodudov.levels(s, threads=1, target="scalar"),
    lambda s: dodudov.magnitude(s, threads=1, target="scalar"),
    lambda s: dodudov.peaks(s, threads=1, target="scalar"),
    lambda s: dodudov.frames(s, 1000, threads=1, target="scalar"),
    lambda s: dodudov.spectrum(s.view(np.int16), threads=1, target="scalar"),
])
def test_every_computation_releases_the_gil(call):
    samples = np.random.default_rng(3).integers(0, 256, 22050 * 2,
                                                dtype=np.uint8)
    result = []
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        import threading
        worker = threading.Thread(target=lambda: result.append(call(samples)))
        worker.start()
        seen_running = not result
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_running and result


def load_example():
    found = importlib.util.spec_from_file_location("python_example", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_docs_example_equals_dodudov_partials(wav, tmp_path):
    example = load_example()
    samples, spectrum, peaks = example.analyse(wav)
    rows = partials_rows(wav, "--min-db", "-inf")
    assert spectrum.sine.tolist() == [int(r["sine"]) for r in rows]
    assert spectrum.quadrature.tolist() == [int(r["quadrature"])
                                            for r in rows]
    expect_entries_equal_rows(peaks, partials_rows(wav, "-p", "-t", "10"))
    picture = tmp_path / "chord.png"
    run = subprocess.run([sys.executable, EXAMPLE, str(wav),
                          str(tmp_path / "chord.txt"), str(picture)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "chord.txt").read_bytes() == partials("-t", 0, wav)
    assert "261.6" in run.stdout and "392.0" in run.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "no picture" in run.stderr
    else:
        assert picture.read_bytes().startswith(b"\x89PNG")
