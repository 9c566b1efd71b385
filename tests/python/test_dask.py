"""The Dask recipe of docs/recipes.md, as it stands there, on a LocalCluster of two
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
DECIMALS = {"time_s": 6, "frequency_hz": 4, "magnitude": 9, "phase_deg": 3,
            "magnitude_db": 3}
INTEGERS = ("level", "sine", "quadrature")
COLUMNS = ["file", "time_s", "frequency_hz", "level", "magnitude",
           "phase_deg", "sine", "quadrature", "magnitude_db", "refined"]


def need(module):
    try:
        __import__(module)
    except ImportError as missing:
        if os.environ.get("CI"):
            pytest.fail(f"{module} not found: {missing}")
        pytest.skip(f"{module} not found: {missing}")


def recipe():
    with open(os.path.join(SOURCE, "docs", "recipes.md"),
              encoding="utf-8") as f:
        page = f.read()
    section = page[page.index("\n## A folder on a Dask cluster\n"):]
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
    # The last is longer than a second: an average, without sums.
    cases = {"a chord.wav": (44100, 2, (261.63, 329.63, 392), 0.4),
             "tone.wav": (22050, 1, (440,), 0.3),
             "high.wav": (48000, 1, (3000.5, 7000), 1.25)}
    for name, (rate, channels, freqs, seconds) in cases.items():
        write_wav(sounds / name, rate, channels, freqs, seconds)
    (tmp_path / "recipe.py").write_text(recipe())
    subprocess.run([sys.executable, "recipe.py"], cwd=tmp_path, check=True,
                   timeout=300)

    with open(tmp_path / "peaks.csv", newline="") as f:
        reader = csv.DictReader(f)
        table = list(reader)
    assert reader.fieldnames == COLUMNS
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
                # The sums of an average are empty in the CSV, 0 here.
                assert int(got[key]) == int(want[key] or 0), (name, key, want)
            assert got["refined"] == str(want["refined"] == "1")
            for key, decimals in DECIMALS.items():
                # The table's floats are exact (shortest round trip), so
                # written with the program's decimals they are its text
                # (which never has a minus zero).
                text = f"{float(got[key]):.{decimals}f}"
                if text.lstrip("-0.") == "":
                    text = text.lstrip("-")
                assert text == want[key], (name, key, want)
        if name == "high.wav":
            assert all(row["sine"] == "" for row in expected)
