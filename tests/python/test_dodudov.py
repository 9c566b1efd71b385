"""The Python module against the dodudov programs and the C++ library's
rules: same bytes, clear errors, no copies, no GIL held."""
import array
import ctypes
import os
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time
import types

import numpy as np
import pytest

import dodudov

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PROGRAM = os.environ["DODUDOV_BINARY"]
CHORD = os.path.join(SOURCE, "examples", "chord.raw")


def chord_bytes():
    with open(CHORD, "rb") as f:
        return f.read()


def noise(n, seed):
    return np.random.default_rng(seed).integers(0, 256, n, dtype=np.uint8)


def program_list(tmp_path, samples, threshold):
    raw = tmp_path / "in.raw"
    raw.write_bytes(bytes(samples))
    out = tmp_path / "out.txt"
    subprocess.run([PROGRAM, str(raw), str(out), str(threshold)], check=True,
                   stdout=subprocess.DEVNULL)
    return out.read_bytes()


def test_constants():
    f = dodudov.frequencies
    assert f.shape == (11006,)
    assert f[0] == 20 and f[-1] == 11025
    assert (np.diff(f) == 1).all()
    with pytest.raises(ValueError):
        f[0] = 1
    assert dodudov.sample_rate == 22050
    assert dodudov.__version__.count(".") == 2


def test_chord_list_is_the_programs(tmp_path):
    levels = dodudov.levels(chord_bytes())
    assert levels.dtype == np.int8 and levels.shape == (11006,)
    expected = program_list(tmp_path, chord_bytes(), 40)
    assert dodudov.format_partial_list(levels, 40) == expected
    dodudov.write_partial_list(tmp_path / "mine.txt", levels, 40)
    assert (tmp_path / "mine.txt").read_bytes() == expected


def test_every_level_of_noise_is_the_programs(tmp_path):
    samples = noise(2000, 3)
    levels = dodudov.levels(samples)
    assert dodudov.format_partial_list(levels, -1) == program_list(
        tmp_path, samples, -1)


# Each makes the second half of the 2000 bytes, mostly as a view into them.
@pytest.mark.parametrize("second_half", [
    lambda b: b[1000:],
    lambda b: bytearray(b[1000:]),
    lambda b: memoryview(b)[1000:],
    lambda b: array.array("B", b[1000:]),
    lambda b: np.frombuffer(b, dtype=np.uint8)[1000:],
    lambda b: np.frombuffer(b, dtype=np.uint8).reshape(2, -1)[1],
    # ctypes gives its item formats a byte order: '<B', '<c'.
    lambda b: (ctypes.c_ubyte * 1000).from_buffer_copy(b[1000:]),
    lambda b: (ctypes.c_char * 1000).from_buffer_copy(b[1000:]),
])
def test_every_uint8_buffer_gives_the_same_coefficients(second_half):
    data = noise(2000, 9).tobytes()
    expected = dodudov.coefficients(data[1000:])
    assert expected.dtype == np.int64 and expected.shape == (11006,)
    assert (dodudov.coefficients(second_half(data)) == expected).all()


def test_targets_and_threads_give_identical_results():
    samples = noise(1500, 4)
    expected = dodudov.coefficients(samples)
    for target in dodudov.targets():
        for threads in (1, 3):
            got = dodudov.coefficients(samples, threads=threads, target=target)
            assert (got == expected).all(), (target, threads)
    assert dodudov.targets()[0] == "scalar"


def test_levels_of_coefficients_equal_levels_of_samples():
    samples = noise(700, 5)
    c = dodudov.coefficients(samples)
    assert (dodudov.levels(c) == dodudov.levels(samples)).all()
    # ctypes' int64 items are '<q'.
    assert (dodudov.levels((ctypes.c_int64 * 11006)(*c.tolist())) ==
            dodudov.levels(samples)).all()
    assert (dodudov.levels(b"") == 0).all()
    assert (dodudov.coefficients(bytes([128] * 50)) == 0).all()


def test_buffers_are_not_copied():
    # A bytearray exported to the library cannot be resized meanwhile; the
    # view is released afterwards, so it can be again.
    data = bytearray(noise(100, 1).tobytes())
    dodudov.coefficients(data)
    data.extend(b"\x00")
    assert len(data) == 101


@pytest.mark.parametrize("bad, error, message", [
    (np.zeros(4, np.int16), TypeError, "got items of type int16"),
    (np.zeros(4, np.int8), TypeError, "got items of type int8"),
    (np.zeros(4, np.float64), TypeError, "got items of type float64"),
    (np.zeros(4, np.float16), TypeError, "got items of type float16"),
    (np.zeros(4, np.float32), TypeError, "got items of type float32"),
    (np.zeros(4, np.uint16), TypeError, "got items of type uint16"),
    (np.zeros(4, np.uint64), TypeError, "got items of type uint64"),
    (np.zeros(4, np.int64), TypeError, "got items of type int64"),
    (np.zeros(4, np.complex64), TypeError, r"got items of type 'Zf' \(8 bytes\)"),
    (np.zeros(4, bool), TypeError, "got items of type bool"),
    (array.array("i", [1]), TypeError, "got items of type int32"),
    ((ctypes.c_byte * 4)(), TypeError, "got items of type int8"),
    ((ctypes.c_bool * 4)(), TypeError, "got items of type bool"),
    ((ctypes.c_uint16.__ctype_be__ * 4)(), TypeError,
     "got items of type uint16"),
    (np.zeros((2, 3), np.uint8), ValueError, "one-dimensional, got 2"),
    (np.zeros(8, np.uint8)[::2], ValueError, "must be contiguous"),
    ("abc", TypeError, "incompatible function arguments"),
])
def test_bad_samples_raise_clear_errors(bad, error, message):
    with pytest.raises(error, match=message):
        dodudov.coefficients(bad)


def test_bad_options_raise_value_error():
    with pytest.raises(ValueError, match=r'target "avx9" is not available'):
        dodudov.coefficients(b"\x01", target="avx9")
    with pytest.raises(ValueError, match="thread count -2 is negative"):
        dodudov.levels(b"\x01", threads=-2)
    with pytest.raises(ValueError, match="expected 11006 coefficients"):
        dodudov.levels(np.zeros(10, np.int64))
    with pytest.raises(TypeError, match="uint8 samples or int64 coefficients"):
        dodudov.levels(np.zeros(11006, np.int32))


def test_level_arrays_are_checked(tmp_path):
    target = tmp_path / "l.txt"
    with pytest.raises(ValueError, match="must be 11006 values"):
        dodudov.write_partial_list(target, np.zeros(11005, np.int8), 0)
    with pytest.raises(TypeError, match="must be integers"):
        dodudov.write_partial_list(target, np.zeros(11006), 0)
    levels = np.zeros(11006, np.int64)
    for bad in (128, -128, -129):
        levels[3] = bad
        with pytest.raises(ValueError,
                           match=f"level {bad} of 23 Hz is not in -127..127"):
            dodudov.write_partial_list(target, levels, 0)
    # The ends of the levels that a partial list holds.
    levels[[3, 4]] = [-127, 127]
    assert b"\r\n23 -127 s\r\n24 127 s\r\n" in \
        dodudov.format_partial_list(levels, 0)
    with pytest.raises(ValueError, match="threshold 200 is not in -128..127"):
        dodudov.write_partial_list(target, np.zeros(11006, np.int8), 200)
    assert not target.exists()


def test_partial_list_round_trip(tmp_path):
    levels = np.zeros(11006, np.int16)  # any integer dtype in range
    levels[[0, 420, 11005]] = [-127, 64, 5]
    dodudov.write_partial_list(str(tmp_path / "l.txt"), levels, 4)
    f, lv = dodudov.read_partial_list(tmp_path / "l.txt")
    assert f.tolist() == [20, 440, 11025] and lv.tolist() == [-127, 64, 5]
    f2, lv2 = dodudov.parse_partial_list((tmp_path / "l.txt").read_bytes())
    assert (f2 == f).all() and (lv2 == lv).all()


def test_file_faults_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        dodudov.read_partial_list(tmp_path / "missing.txt")
    assert e.value.filename == str(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):
        dodudov.read_partial_list(tmp_path)
    with pytest.raises(OSError) as e:
        dodudov.write_partial_list("/dev/full", np.zeros(11006, np.int8), 0)
    assert e.value.strerror == "No space left on device"
    (tmp_path / "bad.txt").write_bytes(b"; x\r\n#header 1\r\n#dat\r\n")
    with pytest.raises(ValueError,
                       match=r'bad.txt:3: not a partial list: expected "#data"'):
        dodudov.read_partial_list(tmp_path / "bad.txt")


class PathOf:
    """An os.PathLike of a name, not a str or bytes itself."""

    def __init__(self, name):
        self.name = name

    def __fspath__(self):
        return self.name


# A name that is not UTF-8 (Latin-1), in every form that open() takes.
FORMS = {
    "str": os.fsdecode,
    "bytes": lambda b: b,
    "Path": lambda b: pathlib.Path(os.fsdecode(b)),
    "PathLike of bytes": PathOf,
}


@pytest.mark.parametrize("form", sorted(FORMS))
def test_file_names_that_are_not_utf8_work_as_in_open(tmp_path, form):
    def name(leaf):
        return FORMS[form](os.fsencode(tmp_path) + b"/" + leaf)

    levels = dodudov.levels(chord_bytes())
    listed = name(b"caf\xe9 \xff.txt")
    dodudov.write_partial_list(listed, levels, 40)
    with open(listed, "rb") as f:
        assert f.read() == dodudov.format_partial_list(levels, 40)
    assert dodudov.read_partial_list(listed)[0].tolist() == \
        dodudov.parse_partial_list(
            dodudov.format_partial_list(levels, 40))[0].tolist()
    assert bytes(dodudov.load(listed, raw=True, bits=8)) == \
        dodudov.format_partial_list(levels, 40)
    # Faults name the file as open() does, and messages show it decoded as
    # os.fsdecode() does.
    missing = name(b"\xe9t\xe9")
    with pytest.raises(FileNotFoundError) as expected:
        open(missing, "rb")
    for call in (dodudov.load, dodudov.read_partial_list):
        with pytest.raises(FileNotFoundError) as got:
            call(missing)
        assert (got.value.errno, got.value.strerror, got.value.filename) == \
            (expected.value.errno, expected.value.strerror,
             expected.value.filename)
    with pytest.raises(FileNotFoundError) as got:
        dodudov.write_partial_list(name(b"\xe9t\xe9/x.txt"), levels, 0)
    assert got.value.filename == os.fspath(name(b"\xe9t\xe9/x.txt"))
    shown = os.fsdecode(os.fsencode(listed))
    with pytest.raises(ValueError) as got:
        dodudov.load(listed)
    assert str(got.value) == f"cannot open {shown}: Format not recognised"
    with open(listed, "wb") as f:
        f.write(b"; x\r\n#header 1\r\n#dat\r\n")
    with pytest.raises(ValueError) as got:
        dodudov.read_partial_list(listed)
    assert str(got.value) == \
        f'{shown}:3: not a partial list: expected "#data"'


def test_file_names_are_not_kept_after_the_call(tmp_path):
    # A bytes name is the object the system's encoding gives back: a call
    # that kept a reference to it would leak one per call.
    name = os.fsencode(tmp_path / "l.txt")
    levels = np.zeros(11006, np.int8)
    dodudov.write_partial_list(name, levels)
    before = sys.getrefcount(name)
    for _ in range(10):
        dodudov.write_partial_list(name, levels)
        dodudov.read_partial_list(name)
        dodudov.load(name, raw=True)
    assert sys.getrefcount(name) == before


def test_file_names_are_refused_as_open_refuses_them():
    with pytest.raises(ValueError, match="embedded null byte"):
        dodudov.load("a\0b")
    with pytest.raises(TypeError, match="incompatible function arguments") \
            as refused:
        dodudov.read_partial_list(3)
    # pybind11's own refusal, with no error of the name's left behind it.
    assert refused.value.__cause__ is None


def test_computation_releases_the_gil():
    # With a switch interval far longer than the work, the main thread runs
    # while the worker is inside coefficients() only if the GIL was let go.
    samples = noise(22050 * 3, 2)
    result = []
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        worker = threading.Thread(target=lambda: result.append(
            dodudov.coefficients(samples, threads=1, target="scalar")))
        worker.start()
        seen_running = not result
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_running
    assert result[0].shape == (11006,)


# A child that makes each long call in turn, each many seconds of work
# (one thread of the slowest target on a minute of samples; twenty tones
# played for half an hour), and says how each ended. It waits for a line
# on its input before the next, so that a signal that came late (a call
# that finished first) meets no other call.
INTERRUPTED_CHILD = r"""
import signal, sys
import numpy as np
import dodudov

signal.signal(signal.SIGINT, signal.default_int_handler)
noise = np.random.default_rng(6).integers(0, 256, 22050 * 60, np.uint8)
slow = {"threads": 1, "target": "scalar"}
tones = np.array([(k, t, 100.0 + 50 * k, 0.01, 0.0, 0.0)
                  for k in range(20) for t in (0.0, 2000.0)],
                 [("track", "i4"), ("time_s", "f8"), ("frequency_hz", "f8"),
                  ("magnitude", "f8"), ("magnitude_db", "f8"),
                  ("phase_deg", "f8")])
calls = {
    "coefficients": lambda s: dodudov.coefficients(s, **slow),
    "levels": lambda s: dodudov.levels(s, **slow),
    "magnitude": lambda s: dodudov.magnitude(s, **slow),
    "peaks": lambda s: dodudov.peaks(s, **slow),
    "frames": lambda s: dodudov.frames(s, 1000, **slow),
    "spectrum": lambda s: dodudov.spectrum(s.view(np.int16), frame_ms=500,
                                           **slow),
    "tracks": lambda s: dodudov.tracks(s.view(np.int16), **slow),
    "tracks_auto": lambda s: dodudov.tracks(s, fundamental="auto", **slow),
    "synthesize": lambda s: dodudov.synthesize(
        tones if len(s) > 22050 else tones[:2], rate=8000),
}
for name, call in calls.items():
    print("start", name, flush=True)
    try:
        call(noise)
        said = "finished"
    except KeyboardInterrupt:
        # The module is ready for the next call.
        call(noise[:22050])
        said = "interrupted"
    print(said, name, flush=True)
    while True:
        try:
            sys.stdin.readline()
            break
        except KeyboardInterrupt:
            pass
"""


def test_a_signal_interrupts_every_long_computation():
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_CHILD],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    said = []
    try:
        for line in child.stdout:
            word, name = line.split()
            if word == "start":
                # Well into the call, which runs for seconds more.
                time.sleep(0.2)
                child.send_signal(signal.SIGINT)
            else:
                said.append((name, word))
                child.stdin.write("next\n")
                child.stdin.flush()
    finally:
        child.stdin.close()
        assert child.wait() == 0
    assert said == [(name, "interrupted") for name in (
        "coefficients", "levels", "magnitude", "peaks", "frames", "spectrum",
        "tracks", "tracks_auto", "synthesize")]


# Every function of the module, whatever is added later.
FUNCTIONS = sorted(name for name in dir(dodudov) if isinstance(
    getattr(dodudov, name), types.BuiltinFunctionType))


@pytest.mark.parametrize("name", FUNCTIONS)
def test_docstrings_show_the_real_signature_and_every_parameter(name):
    doc = getattr(dodudov, name).__doc__
    lines = doc.splitlines()
    # pybind11's own signature first, and no other claiming to be one.
    assert [line for line in lines if line.startswith(name + "(")] == \
        [lines[0]]
    arguments = re.match(name + r"\((.*)\) -> ", lines[0]).group(1)
    keyword_only = False
    documented = [line for line in lines if re.match(r"\w+ : ", line)]
    for argument in filter(None, arguments.split(", ")):
        if argument == "*":
            keyword_only = True
            continue
        parameter = argument.split(":")[0]
        entry = [line for line in documented
                 if line.startswith(parameter + " : ")]
        assert len(entry) == 1, (parameter, documented)
        assert ("keyword-only" in entry[0]) == keyword_only, entry[0]
    if arguments:
        assert "\nParameters\n----------\n" in doc
    assert "\nReturns\n-------\n" in doc


def test_keyword_only_arguments_are_refused_by_position():
    with pytest.raises(TypeError):
        dodudov.coefficients(b"\x80" * 10, 2)
    assert dodudov.coefficients(b"\x80" * 10, threads=2).shape == (11006,)


def test_docstrings_carry_the_definitions():
    assert "trunc(sum + T[(j f) mod 22050] * x_j * c)" in \
        dodudov.coefficients.__doc__
    assert "trunc(127 * S / max |S|)" in dodudov.levels.__doc__
    assert "strictly" in dodudov.write_partial_list.__doc__
    assert "floor(127 M / max M + 0.5)" in dodudov.magnitude.__doc__
    assert "M = sqrt(P) * 2 / (32768 * 32767 * W)" in \
        dodudov.magnitude.__doc__
    assert "magnitude_db = 20 log10(M / max M)" in dodudov.magnitude.__doc__
    assert "the magnitude M(k) / |W(d T)|" in dodudov.peaks.__doc__
    assert "value for value" in dodudov.spectrum.__doc__
    assert "round(R i hop_ms / 1000)" in dodudov.frames.__doc__
    assert "clamp(round(128 x) + 128, 0, 255)" in dodudov.load.__doc__
    assert "v = clamp(round(32768 x), -32768, 32767)" in dodudov.load.__doc__
    assert "(b - 128) * 256" in dodudov.peaks.__doc__
