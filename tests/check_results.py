#!/usr/bin/env python3
"""Reads a CSV and a JSON result of the same analysis back with Python's own
parsers, checks their layout and that they hold the same partials, and
prints a one-line summary."""
import csv
import io
import json
import math
import sys

COLUMNS = ["time_s", "frequency_hz", "level", "magnitude", "phase_deg",
           "sine", "quadrature", "magnitude_db", "refined"]
INPUT_KEYS = ["path", "channels", "rate", "analysis_rate", "frames_read", "duration_s",
              "samples", "clipped"]
PARAMETER_KEYS = ["mode", "peaks", "frame_ms", "hop_ms", "threshold",
                  "from_s", "to_s", "raw", "normalize"]
MAGNITUDE_KEYS = ["mode", "peaks", "frame_ms", "hop_ms", "threshold",
                  "window", "min_db", "top", "frames_averaged", "from_s",
                  "to_s", "raw", "normalize"]
# Empty in the CSV (null in the JSON) in sine mode.
MAGNITUDE_ONLY = ("magnitude", "phase_deg", "quadrature", "magnitude_db",
                  "refined")


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def number(text):
    return None if text == "" else float(text)


def main(csv_path, json_path):
    raw = open(csv_path, "rb").read()
    if b"\r" in raw:
        fail("CSV has a carriage return")
    if not raw.endswith(b"\n"):
        fail("CSV does not end with a line feed")
    rows = list(csv.reader(io.StringIO(raw.decode("ascii"), newline="")))
    if rows[0] != COLUMNS:
        fail("CSV header is %r" % rows[0])
    rows = rows[1:]
    document = json.loads(open(json_path, "rb").read().decode("utf-8"))
    if list(document) != ["input", "parameters", "maximum", "frames"]:
        fail("JSON keys are %r" % list(document))
    if list(document["input"]) != INPUT_KEYS:
        fail("input keys are %r" % list(document["input"]))
    sine_mode = document["parameters"]["mode"] == "sine"
    keys = PARAMETER_KEYS if sine_mode else MAGNITUDE_KEYS
    if list(document["parameters"]) != keys:
        fail("parameter keys are %r" % list(document["parameters"]))
    partials = []
    for frame in document["frames"]:
        if list(frame) != ["time_s", "partials"]:
            fail("frame keys are %r" % list(frame))
        for p in frame["partials"]:
            if list(p) != COLUMNS:
                fail("partial keys are %r" % list(p))
            if p["time_s"] != frame["time_s"]:
                fail("partial time differs from its frame's")
            partials.append(p)
    if len(rows) != len(partials):
        fail("%d CSV rows, %d JSON partials" % (len(rows), len(partials)))
    for row, p in zip(rows, partials):
        if len(row) != len(COLUMNS):
            fail("row of %d fields" % len(row))
        for key, text in zip(COLUMNS, row):
            value = p[key]
            if sine_mode and key in MAGNITUDE_ONLY:
                if text != "" or value is not None:
                    fail("%s present in sine mode" % key)
                continue
            if text == "" or value is None:
                if text != "" or value is not None:
                    fail("%s: CSV %r, JSON %r" % (key, text, value))
                continue
            if key in ("level", "sine", "quadrature", "refined"):
                if not isinstance(value, int) or str(value) != text:
                    fail("%s: CSV %r, JSON %r" % (key, text, value))
            elif not math.isclose(number(text), value, rel_tol=0, abs_tol=0):
                fail("%s: CSV %r, JSON %r" % (key, text, value))
    levels = [p["level"] for p in partials]
    print("frames=%d partials=%d max_level=%d mode=%s" % (
        len(document["frames"]), len(partials), max(levels or [0]),
        document["parameters"]["mode"]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
