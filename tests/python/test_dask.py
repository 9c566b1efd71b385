"""The README's Dask recipe, as it stands there, on a LocalCluster of two
worker processes: each file's rows are dodudov-partials' CSV of its peaks."""
import csv
import io
import os
import re
import subprocess
import sys
import wave

import numpy as np
import pytest

SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PARTIALS = os.environ["DODUDOV_PARTIALS"]
# What dodudov-partials writes of each column.
DECIMALS = {"frequency_hz": 4, "magnitude": 3, "phase_deg": 3}
INTEGERS = ("level", "sine", "quadrature")


def need(module):
    try:
        __import__(module)
    except ImportError as missing:
        if os.environ.get("CI"):
            pytest.fail(f"{module} not found: {missing}")
        pytest.skip(f"{module} not found: {missing}")


def recipe():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("\n## A folder on a Dask cluster\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def write_wav(path, rate, channels, freqs, seconds):
    t = np.arange(int(rate * seconds)) / rate
    x = sum(np.sin(2 * np.pi * f * t + f) for f in freqs) / len(freqs)
    frames = np.stack([x * (1 - 0.2 * c) for c in range(channels)], axis=1)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(frames * 30000).astype("<i2").tobytes())


def test_the_dask_recipe_gives_the_peaks_of_dodudov_partials(tmp_path):
    need("dask.distributed")
    need("pandas")
    sounds = tmp_path / "sounds"
    sounds.mkdir()
    cases = {"a chord.wav": (44100, 2, (261.63, 329.63, 392), 0.4),
             "tone.wav": (22050, 1, (440,), 0.3),
             "high.wav": (48000, 1, (3000.5, 7000), 0.25)}
    for name, (rate, channels, freqs, seconds) in cases.items():
        write_wav(sounds / name, rate, channels, freqs, seconds)
    (tmp_path / "recipe.py").write_text(recipe())
    subprocess.run([sys.executable, "recipe.py"], cwd=tmp_path, check=True,
                   timeout=300)

    with open(tmp_path / "peaks.csv", newline="") as f:
        table = list(csv.DictReader(f))
    assert sorted({row["file"] for row in table}) == sorted(
        f"sounds/{name}" for name in cases)
    for name in cases:
        expected = list(csv.DictReader(io.StringIO(subprocess.run(
            [PARTIALS, "-q", "-p", "-f", "csv", sounds / name], check=True,
            capture_output=True, text=True).stdout)))
        mine = [row for row in table if row["file"] == f"sounds/{name}"]
        assert len(expected) > 0 and len(mine) == len(expected), name
        for got, want in zip(mine, expected):
            for key in INTEGERS:
                assert int(got[key]) == int(want[key]), (name, key, want)
            for key, decimals in DECIMALS.items():
                # The table's floats are exact (shortest round trip), so
                # written with the program's decimals they are its text.
                assert f"{float(got[key]):.{decimals}f}" == want[key], (
                    name, key, want)
