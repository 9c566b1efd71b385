"""Samples held in numpy arrays: converted exactly as a sound file holding
the same values, with the sound's information beside them."""
import os
import re
import struct
import subprocess
import sys
import wave

import numpy as np
import pytest

import dodudov


def pcm16_wav(path, frames, rate):
    """A 16-bit PCM WAV of int16 frames, (n,) or (n, channels)."""
    frames = np.asarray(frames, dtype="<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1 if frames.ndim == 1 else frames.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())
    return path


def float32_wav(path, frames, rate):
    """An IEEE float WAV (format 3) of float32 frames, written by hand: the
    wave module writes PCM only."""
    frames = np.asarray(frames, dtype="<f4")
    channels = 1 if frames.ndim == 1 else frames.shape[1]
    data = frames.tobytes()
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * 4 * channels,
                      4 * channels, 32, 0)
    fact = struct.pack("<I", len(frames))
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt +
            b"fact" + struct.pack("<I", 4) + fact +
            b"data" + struct.pack("<I", len(data)) + data)
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


def tone(rate, channels, seconds=0.3, seed=1):
    """A chord with some noise, the channels apart, in (-1, 1)."""
    t = np.arange(int(rate * seconds)) / rate
    noise = np.random.default_rng(seed).uniform(-0.05, 0.05, (len(t), 2))
    left = 0.5 * np.sin(2 * np.pi * 440 * t) + 0.3 * np.cos(2 * np.pi * 661 * t)
    right = 0.4 * np.sin(2 * np.pi * 523.25 * t + 1)
    x = np.stack([left, right], axis=1) + noise
    return x[:, 0] if channels == 1 else x[:, :channels]


CASES = [(dtype, channels, rate, bits)
         for dtype in ("float32", "float64")
         for channels in (1, 2)
         for rate in (22050, 44100)
         for bits in (8, 16)]


@pytest.mark.parametrize("dtype,channels,rate,bits", CASES)
def test_an_array_gives_the_samples_of_the_same_sound_in_a_file(
        tmp_path, dtype, channels, rate, bits):
    x = tone(rate, channels)
    if dtype == "float32":
        samples = x.astype(np.float32)
        path = float32_wav(tmp_path / "in.wav", samples, rate)
    else:
        # 16-bit PCM reads as s / 32768, a float64 exactly.
        pcm = np.round(x * 32767).astype(np.int16)
        path = pcm16_wav(tmp_path / "in.wav", pcm, rate)
        samples = pcm / 32768.0
    for options in ({}, {"normalize": False}, {"from_s": 0.05, "to_s": 0.2}):
        from_file = dodudov.load(path, return_info=True, bits=bits,
                                 **options)
        from_array = dodudov.load(samples, sample_rate=rate, return_info=True,
                                  bits=bits, **options)
        assert from_array.samples.dtype == (np.uint8 if bits == 8
                                            else np.int16)
        assert len(from_array.samples) == len(from_file.samples) > 0
        assert from_array.samples.tobytes() == from_file.samples.tobytes()
        assert from_array.info == from_file.info
        assert from_array.info == (rate, channels, len(samples),
                                   len(samples) / rate, 0)


def test_the_info_counts_what_the_file_holds_and_the_clipped_samples(tmp_path):
    # Without normalisation 1.5 and -2 clip, and so does 1.0: 128 + 128 is
    # past 255, as from a float file.
    x = np.array([0.0, 1.5, -2.0, 0.25, 1.0], dtype=np.float32)
    path = float32_wav(tmp_path / "loud.wav", x, 22050)
    from_file = dodudov.load(path, False, return_info=True, bits=8)
    from_array = dodudov.load(x, False, sample_rate=22050, return_info=True,
                              bits=8)
    assert from_array.info == from_file.info == (22050, 1, 5, 5 / 22050, 3)
    assert list(from_array.samples) == [128, 255, 0, 160, 255]
    samples, info = from_array  # unpacks
    assert info.clipped == 3 and info.duration == 5 / 22050
    # In 16 bits 1.0 clips too (32768 is past 32767), as from the file.
    wide = dodudov.load(x, False, sample_rate=22050, return_info=True)
    assert wide.info == dodudov.load(path, False, return_info=True).info
    assert wide.info.clipped == 3
    assert list(wide.samples) == [0, 32767, -32768, 8192, 32767]


def test_load_returns_the_samples_alone_by_default(tmp_path):
    x = tone(44100, 2)
    path = pcm16_wav(tmp_path / "in.wav", np.round(x * 30000), 44100)
    for samples in (dodudov.load(path), dodudov.load(x, sample_rate=44100)):
        assert type(samples) is dodudov.Samples
        assert samples.sample_rate == 44100
    # A Samples of floats brings its rate to load().
    again = dodudov.load(x, sample_rate=44100, rate=22050) / 32768
    assert (dodudov.load(again, False, rate=22050) ==
            dodudov.load(again, False, sample_rate=22050)).all()


def test_layouts_of_the_same_frames_give_the_same_bytes():
    x = tone(44100, 2)
    expected = dodudov.load(x, sample_rate=44100).tobytes()
    fortran = np.asfortranarray(x)
    strided = np.repeat(x, 2, axis=0)[::2]
    for same in (fortran, strided, list(map(list, x))):
        got = dodudov.load(np.asarray(same), sample_rate=44100)
        assert got.tobytes() == expected


def test_mono_is_one_channel_either_way():
    x = tone(44100, 1)
    assert (dodudov.load(x, sample_rate=44100) ==
            dodudov.load(x[:, None], sample_rate=44100)).all()


@pytest.mark.parametrize("call,error,words", [
    (lambda: dodudov.load(np.zeros(10)), TypeError, "sample_rate"),
    (lambda: dodudov.load(np.zeros(10, np.int16), sample_rate=8000),
     TypeError, "int16"),
    (lambda: dodudov.load(np.zeros(10, np.float16), sample_rate=8000),
     TypeError, "float16"),
    (lambda: dodudov.load(np.zeros((2, 2, 2)), sample_rate=8000),
     ValueError, "3 dimensions"),
    (lambda: dodudov.load(np.zeros((4, 0)), sample_rate=8000),
     ValueError, "channels"),
    (lambda: dodudov.load(np.zeros(10), sample_rate=0), ValueError, "rate"),
    (lambda: dodudov.load(np.zeros(10), sample_rate=8000, raw=True),
     ValueError, "raw"),
    (lambda: dodudov.load(np.zeros(10), sample_rate=8000, from_s=0.5,
                          to_s=0.1), ValueError, "later"),
    (lambda: dodudov.load([0.0, 0.5], sample_rate=8000), TypeError, "list"),
    (lambda: dodudov.load("x.wav", sample_rate=8000), TypeError,
     "its own"),
    # Channels first: more channels than a sound file may have, or than
    # frames, and a hint at the transpose.
    (lambda: dodudov.load(np.zeros((2, 44100)), sample_rate=44100),
     ValueError, re.escape(
         "samples of shape (2, 44100) would have 44100 channels, more than "
         "the 1024 a sound file may have; if it holds 2 channels of 44100 "
         "frames, transpose it (samples.T) to (frames, channels)")),
    (lambda: dodudov.load(np.zeros((1, 50_000_000), np.float32),
                          sample_rate=44100),
     ValueError, "if it holds 1 channel of 50000000 frames, transpose it"),
    (lambda: dodudov.load(np.zeros((1024, 2000)), sample_rate=8000),
     ValueError, "; if it holds 1024 channels of 2000 frames, transpose it"),
    (lambda: dodudov.load(np.zeros((1025, 2000)), sample_rate=8000),
     ValueError, r"2000 channels, more than the 1024 a sound file may have$"),
    (lambda: dodudov.load(np.zeros((2, 1000)), sample_rate=8000),
     ValueError, re.escape(
         "samples of shape (2, 1000) would have fewer frames than channels; "
         "if it holds 2 channels of 1000 frames, transpose it")),
    (lambda: dodudov.load(np.zeros((1, 2)), sample_rate=8000),
     ValueError, "fewer frames than channels; if it holds 1 channel of 2 "
     "frames"),
    (lambda: dodudov.load(np.zeros((1024, 1025)), sample_rate=8000),
     ValueError, "1025 channels, more than the 1024"),
])
def test_wrong_arrays_say_what_is_wrong(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_as_many_channels_as_frames_and_up_to_1024_are_taken():
    for shape in ((1024, 1024), (2, 2), (1, 1), (0, 2)):
        samples = dodudov.load(np.full(shape, 0.25), sample_rate=22050,
                               normalize=False)
        assert samples.tolist() == [8192] * shape[0]


def test_a_stream_with_no_format_is_refused_without_reading_it_all():
    # Before the 16 MiB of dodudov-partials' check, within a limit on the
    # memory that reading /dev/zero to its end would cross at once.
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero here")
    code = (
        "import resource, dodudov\n"
        "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
        "try:\n"
        "    dodudov.load('/dev/zero')\n"
        "except Exception as e:\n"
        "    print(type(e).__name__, e)\n")
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    said = subprocess.run([sys.executable, "-c", code], env=env, check=True,
                          capture_output=True, text=True).stdout
    assert said == "ValueError cannot open /dev/zero: Format not recognised\n"


def test_the_computations_take_the_converted_array():
    rate = 48000
    t = np.arange(rate // 2) / rate
    x = np.sin(2 * np.pi * 1000 * t).astype(np.float32)
    peaks = dodudov.peaks(dodudov.load(x, sample_rate=rate), 100)
    assert list(np.round(peaks.frequency)) == [1000]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_the_computations_point_float_samples_to_load(dtype):
    with pytest.raises(TypeError, match=r"float(32|64); load\(samples, "
                       r"sample_rate=RATE\) converts float samples"):
        dodudov.peaks(np.zeros(100, dtype))
    with pytest.raises(TypeError) as caught:
        dodudov.peaks(np.zeros(100, np.int32))
    assert "converts float samples" not in str(caught.value)
    # int16 are the magnitude mode's own samples.
    assert len(dodudov.peaks(np.zeros(100, np.int16))) == 0
