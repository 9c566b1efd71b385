"""How long the Python module's long calls take to raise KeyboardInterrupt
after a SIGINT: for each call, the signal is sent at several points of its
work and the time from the signal to the exception is measured.

Run on the module of a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/interrupt_latency.py

Each line gives the call, then the median and the largest latency in
milliseconds; "finished" when the call ended before its signal came.
"""
import os
import signal
import statistics
import sys
import threading
import time

import numpy as np

import dodudov

SECONDS = 60
rng = np.random.default_rng(1)
bytes_ = rng.integers(0, 256, 22050 * SECONDS, dtype=np.uint8)
wide = rng.integers(-20000, 20000, 22050 * SECONDS, dtype=np.int16)
tones = np.array([(k, t, 100.0 + 50 * k, 0.01, 0.0, 0.0)
                  for k in range(20) for t in (0.0, 2000.0)],
                 [("track", "i4"), ("time_s", "f8"), ("frequency_hz", "f8"),
                  ("magnitude", "f8"), ("magnitude_db", "f8"),
                  ("phase_deg", "f8")])
slow = {"threads": 1, "target": "scalar"}

CALLS = {
    "coefficients": lambda: dodudov.coefficients(bytes_, **slow),
    "magnitude": lambda: dodudov.magnitude(wide, **slow),
    "peaks": lambda: dodudov.peaks(wide, **slow),
    "frames": lambda: dodudov.frames(wide, 1000, **slow),
    "tracks, one thread": lambda: dodudov.tracks(wide, **slow),
    "tracks, every core": lambda: dodudov.tracks(wide),
    "tracks, fundamental": lambda: dodudov.tracks(wide, fundamental="auto"),
    "synthesize": lambda: dodudov.synthesize(tones),
}
DELAYS = (0.1, 0.2, 0.35, 0.5, 0.8, 1.2)


def latency(call, delay):
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, interrupt)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        return time.monotonic() - sent[0]
    finally:
        timer.cancel()
    return None


def main():
    signal.signal(signal.SIGINT, signal.default_int_handler)
    names = sys.argv[1:] or list(CALLS)
    for name in names:
        measured = [latency(CALLS[name], d) for d in DELAYS]
        done = [m * 1000 for m in measured if m is not None]
        finished = len(measured) - len(done)
        text = (f"median {statistics.median(done):6.1f} ms, "
                f"largest {max(done):6.1f} ms" if done else "")
        if finished:
            text += f" ({finished} finished first)"
        print(f"{name:22} {text}", flush=True)


if __name__ == "__main__":
    main()
