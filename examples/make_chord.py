#!/usr/bin/env python3
"""Writes chord.raw: a fifth of a second of an A major chord (440, 554, 659 Hz
and the 880 Hz octave) as raw unsigned 8-bit mono at 22050 samples/s."""
import math
import sys

RATE = 22050
PARTIALS = [(440, 40.0, 0.0), (554, 25.0, 0.0), (659, 20.0, 0.0),
            (880, 15.0, math.pi)]  # (Hz, amplitude, phase)

def main(path):
    n = RATE // 5
    data = bytearray()
    for j in range(n):
        t = j / RATE
        v = sum(a * math.sin(2 * math.pi * f * t + ph) for f, a, ph in PARTIALS)
        data.append(128 + round(v))
    with open(path, "wb") as out:
        out.write(data)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "chord.raw")
