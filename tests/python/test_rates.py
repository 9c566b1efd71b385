"""The analysis at the sound's own rate: load() keeps a file's rate for the
magnitude mode and hands it on with the samples, the analyses take it, and
the rows are dodudov-partials' at the same rate; the classic bytes stay at
22050/s; rates the analysis does not take are refused."""
import math
import pickle
import re
import wave

import numpy as np
import pytest

import dodudov
from partials_csv import csv_text, partials, partials_csv, tracks_csv


def wav_at(path, rate, seconds, tones):
    """A 16-bit mono WAV of (Hz, amplitude) sines, each in its own phase."""
    t = np.arange(int(rate * seconds)) / rate
    x = sum(a * np.sin(2 * np.pi * f * t + f) for f, a in tones)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(x * 32767).astype("<i2").tobytes())
    return path


@pytest.fixture(scope="module")
def high(tmp_path_factory):
    """Half a second at 48 kHz: a tone above 11025 Hz, which 22050/s cannot
    hold, and one near the bottom of the band."""
    return wav_at(tmp_path_factory.mktemp("rates") / "high.wav", 48000, 0.5,
                  [(23000, 0.5), (30, 0.3)])


@pytest.fixture(scope="module")
def cd(tmp_path_factory):
    return wav_at(tmp_path_factory.mktemp("rates") / "cd.wav", 44100, 0.25,
                  [(440, 0.5)])


def test_load_keeps_the_files_rate_and_hands_it_on(high):
    samples = dodudov.load(high)
    assert isinstance(samples, dodudov.Samples)
    assert isinstance(samples, np.ndarray) and samples.dtype == np.int16
    assert samples.sample_rate == 48000 and len(samples) == 24000
    # Slices, arithmetic and pickles keep the rate; a plain array has none.
    assert samples[100:].sample_rate == (samples // 2).sample_rate == 48000
    assert pickle.loads(pickle.dumps(samples)).sample_rate == 48000
    assert type(np.asarray(samples)) is np.ndarray
    assert repr(samples[:2]).endswith(", dtype=int16, sample_rate=48000)")
    assert isinstance(samples.max(), np.int16)  # a number, not an array
    # rate resamples, from_s and to_s count at it.
    assert dodudov.load(high, rate=22050).sample_rate == 22050
    assert len(dodudov.load(high, rate=22050)) == 11025
    part = dodudov.load(high, False, from_s=0.1, to_s=0.2)
    assert (part == dodudov.load(high, False)[4800:9600]).all()


@pytest.mark.parametrize("rate, options, tones", [
    (None, [], {30, 23000}),
    (22050, ["--rate", 22050], {30}),
    (96000, ["--rate", 96000], {30, 23000})])
def test_peaks_are_dodudov_partials_at_the_same_rate(high, rate, options,
                                                      tones):
    samples = dodudov.load(high, rate=rate)
    peaks = dodudov.peaks(samples)
    assert csv_text(peaks, peaks=True) == partials_csv("-p", *options, high)
    assert {round(f) for f in peaks.frequency_hz} == tones


def test_the_spectrum_frames_and_tracks_are_dodudov_partials(high):
    samples = dodudov.load(high)
    every = dodudov.spectrum(samples, min_db=-math.inf)
    assert len(every) == 23981
    assert csv_text(every) == partials_csv("--min-db", "-inf", high)
    m = dodudov.magnitude(samples)
    assert (m.sine == every.sine).all()
    assert (m.quadrature == every.quadrature).all()
    assert (m.magnitude == every.magnitude).all()
    assert (dodudov.frequencies_at(48000) == every.frequency_hz).all()
    frames = dodudov.spectrum(samples, frame_ms=100, hop_ms=50, peaks=True)
    assert csv_text(frames, peaks=True) == partials_csv(
        "--frames", 100, "--hop", 50, "-p", high)
    assert [f.start for f in dodudov.frames(samples, 100, 50)] == [
        2400 * i for i in range(9)]
    rows = dodudov.tracks(samples)
    assert tracks_csv(rows) == partials("--tracks", high).decode()
    assert {round(f) for f in rows.frequency_hz} >= {30, 23000}
    # Float samples at their rate are analysed at it, as load() makes them.
    with wave.open(str(high)) as w:
        pcm = np.frombuffer(w.readframes(w.getnframes()), "<i2")
    assert np.array_equal(dodudov.tracks(pcm / 32768, sample_rate=48000),
                          rows)
    assert np.array_equal(
        dodudov.tracks(pcm / 32768, sample_rate=48000, rate=22050),
        dodudov.tracks(dodudov.load(high, rate=22050)))


def test_a_plain_array_is_at_22050_unless_given_its_rate(high):
    samples = dodudov.load(high)
    plain = np.asarray(samples)
    assert len(dodudov.magnitude(plain).magnitude) == 11006
    assert np.array_equal(dodudov.peaks(plain, sample_rate=48000),
                          dodudov.peaks(samples))
    assert np.array_equal(dodudov.peaks(samples, sample_rate=48000),
                          dodudov.peaks(samples))


def test_the_classic_bytes_and_raw_input_stay_at_22050(cd, tmp_path):
    bytes_ = dodudov.load(cd, bits=8)
    assert bytes_.dtype == np.uint8 and bytes_.sample_rate == 22050
    assert len(bytes_) == len(dodudov.load(cd, rate=22050)) in (5512, 5513)
    assert (dodudov.load(cd, bits=8, rate=22050) == bytes_).all()
    assert (dodudov.levels(bytes_) == dodudov.levels(np.asarray(bytes_))).all()
    raw = tmp_path / "x.raw"
    raw.write_bytes(bytes(bytes_))
    for bits in (8, 16):
        loaded = dodudov.load(raw, raw=True, bits=bits)
        assert loaded.sample_rate == 22050 and len(loaded) == len(bytes_)
    # The module's 22050 frequencies are frequencies_at(22050).
    assert (dodudov.frequencies == dodudov.frequencies_at(22050)).all()
    assert dodudov.frequencies_at(44101)[-1] == 22050
    low, top = dodudov.frequencies_at(8000), dodudov.frequencies_at(192000)
    assert (len(low), low[-1], len(top), top[-1]) == (3981, 4000, 95981, 96000)
    assert not top.flags.writeable


@pytest.mark.parametrize("rate, made", [
    (4000, 8000), (8000, 8000), (192000, 192000), (200000, 192000)])
def test_rates_the_analysis_does_not_take_are_held_to_its_bounds(
        tmp_path, rate, made):
    path = wav_at(tmp_path / "x.wav", rate, 0.01, [(1000, 0.5)])
    samples, info = dodudov.load(path, return_info=True)
    assert info.rate == rate and samples.sample_rate == made
    assert len(samples) == round(0.01 * made)


RANGE = re.escape("must be 8000..192000 (the rates the magnitude analysis "
                  "takes), got")
WIDE = np.zeros(100, np.int16)


def carried(rate):
    samples = dodudov.load(np.zeros(100), sample_rate=48000, bits=16)
    samples.sample_rate = rate
    return samples


@pytest.mark.parametrize("call, error, message", [
    (lambda p: dodudov.load(p, rate=7999), ValueError, "rate " + RANGE),
    (lambda p: dodudov.load(p, rate=192001), ValueError, "rate " + RANGE),
    (lambda p: dodudov.load(p, bits=8, rate=44100), ValueError,
     re.escape("bits=8 gives the classic analysis's bytes, at 22050/s: "
               "rate takes no other, got 44100")),
    (lambda p: dodudov.load(p, raw=True, rate=44100), ValueError,
     re.escape("raw bytes are at 22050/s: rate takes no other, got 44100")),
    (lambda p: dodudov.magnitude(WIDE, sample_rate=7999), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.spectrum(WIDE, sample_rate=192001), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.peaks(WIDE, sample_rate=0), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.frames(WIDE, 10, sample_rate=-1), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.frequencies_at(7999), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.frequencies_at(192001), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.peaks(carried(48000), sample_rate=22050), ValueError,
     re.escape("samples at 48000/s (their sample_rate) were given "
               "sample_rate=22050")),
    (lambda p: dodudov.load(carried(48000) / 32768, sample_rate=44100),
     ValueError, re.escape("samples at 48000/s (their sample_rate) were "
                           "given sample_rate=44100")),
    (lambda p: dodudov.tracks(carried(48000) / 32768, sample_rate=44100),
     ValueError, re.escape("samples at 48000/s (their sample_rate) were "
                           "given sample_rate=44100")),
    (lambda p: dodudov.peaks(carried(48000.0)), TypeError,
     "samples.sample_rate must be an integer or None, got float"),
    (lambda p: dodudov.peaks(carried(1000)), ValueError,
     "sample_rate " + RANGE),
    (lambda p: dodudov.magnitude(np.zeros(100, np.uint8), sample_rate=44100),
     ValueError, re.escape("bytes are the classic analyser's samples, at "
                           "22050/s, not 44100")),
    (lambda p: dodudov.spectrum(b"\x80" * 100, mode="sine",
                                sample_rate=44100),
     ValueError, "bytes are the classic analyser's samples"),
    (lambda p: dodudov.coefficients(carried(48000).astype(np.uint8)),
     ValueError, "bytes are the classic analyser's samples"),
    (lambda p: dodudov.levels(carried(48000).astype(np.uint8)), ValueError,
     "bytes are the classic analyser's samples"),
])
def test_rates_are_refused_with_the_reason(cd, call, error, message):
    with pytest.raises(error, match=message):
        call(cd)


def test_a_carried_rate_of_none_is_22050():
    samples = carried(None)
    assert len(dodudov.magnitude(samples).magnitude) == 11006
    assert len(dodudov.coefficients(samples.astype(np.uint8))) == 11006
