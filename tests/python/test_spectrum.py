"""The module's magnitude analysis, peaks, frames and sound files, and the
docs' example, against dodudov-partials on the same files."""
import csv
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

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PARTIALS = os.environ["DODUDOV_PARTIALS"]
EXAMPLE = os.path.join(SOURCE, "docs", "python-example.py")
DECIMALS = {"time_s": 6, "frequency_hz": 4, "magnitude": 3, "phase_deg": 3}


def partials(*args):
    return subprocess.run([PARTIALS, *map(str, args)], check=True,
                          capture_output=True).stdout


def partials_rows(*args):
    return list(csv.DictReader(io.StringIO(partials(*args, "-f", "csv")
                                           .decode())))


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


def close(value, text, decimals):
    # The CSV rounds to its decimals: the value is within half a unit.
    return abs(value - float(text)) <= 0.5 * 10 ** -decimals + 1e-9


def expect_entries_equal_rows(entries, rows):
    assert len(entries.bin) == len(rows)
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


def test_load_converts_as_dodudov_partials(wav, tmp_path):
    samples = dodudov.load(wav)
    assert samples.dtype == np.uint8 and samples.shape == (11025,)
    # The raw samples analysed as such give the sound file's list.
    raw = tmp_path / "chord.raw"
    samples.tofile(raw)
    assert partials("--raw", raw) == partials(wav)
    # normalize=False keeps the scale: the largest sample is smaller.
    quiet = dodudov.load(wav, normalize=False)
    assert np.abs(quiet.astype(int) - 128).max() < \
        np.abs(samples.astype(int) - 128).max() == 127
    # Trimming keeps [from_s, to_s) of the converted samples (normalised
    # afterwards, so compare at the file's own scale).
    part = dodudov.load(wav, False, from_s=0.1, to_s=0.2)
    assert (part == quiet[2205:4410]).all()
    assert (dodudov.load(raw, raw=True) == samples).all()


def test_magnitude_is_the_csv_of_every_entry(wav):
    samples = dodudov.load(wav)
    m = dodudov.magnitude(samples)
    assert m.sine.dtype == np.int64 and m.levels.dtype == np.uint8
    assert (m.sine == dodudov.coefficients(samples)).all()
    rows = partials_rows(wav, "-t", "-1")
    assert len(rows) == 11006
    assert [int(r["sine"]) for r in rows] == m.sine.tolist()
    assert [int(r["quadrature"]) for r in rows] == m.quadrature.tolist()
    assert [int(r["level"]) for r in rows] == m.levels.tolist()
    for k in range(0, 11006, 37):
        assert close(m.magnitude[k], rows[k]["magnitude"], 3)
        assert close(m.phase[k], rows[k]["phase_deg"], 3)
    assert m.maximum == m.magnitude.max()
    for target in dodudov.targets():
        again = dodudov.magnitude(samples, threads=2, target=target)
        assert (again.quadrature == m.quadrature).all(), target


def test_peaks_are_dodudov_partials_peaks(wav):
    samples = dodudov.load(wav)
    peaks = dodudov.peaks(samples, 10)
    expect_entries_equal_rows(peaks, partials_rows(wav, "-p", "-t", "10"))
    # One peak per tone, each near its frequency.
    strong = peaks.frequency[peaks.level > 40]
    assert np.allclose(strong, [261.63, 329.63, 392], atol=0.05)


def test_threshold_defaults_to_zero(wav):
    samples = dodudov.load(wav)
    rows = partials_rows(wav, "-p", "-t", 0)
    # Peaks at level 1 are listed at 0 and not at 1.
    assert any(row["level"] == "1" for row in rows)
    expect_entries_equal_rows(dodudov.peaks(samples), rows)
    frame_rows = partials_rows(wav, "--frames", 250, "-p", "-t", 0)
    assert any(row["level"] == "1" for row in frame_rows)
    frames = dodudov.frames(samples, 250, peaks=True)
    first = [r for r in frame_rows if r["time_s"] == "0.000000"]
    expect_entries_equal_rows(frames[0].entries, first)


def test_frames_are_dodudov_partials_frames(wav):
    samples = dodudov.load(wav)
    frames = dodudov.frames(samples, 100, 50, peaks=True, threshold=20)
    rows = partials_rows(wav, "--frames", 100, "--hop", 50, "-p", "-t", 20)
    # Frame i starts at i * 50 ms, 1102.5 samples each, rounded half up.
    assert [f.start for f in frames] == [int(i * 1102.5 + 0.5)
                                         for i in range(9)]
    for f in frames:
        mine = [r for r in rows if close(f.time, r["time_s"], 6)]
        expect_entries_equal_rows(f.entries, mine)
    sine = dodudov.frames(samples, 200, mode="sine", threshold=60)
    rows = partials_rows(wav, "--frames", 200, "-m", "sine", "-t", 60)
    assert sum(len(f.entries.bin) for f in sine) == len(rows)
    assert (sine[0].entries.level < 0).any()


def test_spectrum_arguments_are_checked(wav, tmp_path):
    samples = dodudov.load(wav)
    with pytest.raises(ValueError, match="frame_ms must be at least 1"):
        dodudov.frames(samples, 0)
    # 1 ms is 22 samples: four whole frames in 100.
    assert [f.start for f in dodudov.frames(samples[:100], 1)] == \
        [0, 22, 44, 66]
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
    rows = partials_rows(wav, "-t", "-1")
    assert spectrum.sine.tolist() == [int(r["sine"]) for r in rows]
    assert spectrum.quadrature.tolist() == [int(r["quadrature"])
                                            for r in rows]
    expect_entries_equal_rows(peaks, partials_rows(wav, "-p", "-t", "10"))
    picture = tmp_path / "chord.png"
    run = subprocess.run([sys.executable, EXAMPLE, str(wav),
                          str(tmp_path / "chord.txt"), str(picture)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "chord.txt").read_bytes() == partials(wav)
    assert "261.6" in run.stdout and "392.0" in run.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "no picture" in run.stderr
    else:
        assert picture.read_bytes().startswith(b"\x89PNG")
