"""Loads a sound, plots its magnitude spectrum and writes its partial list.

    /usr/bin/python3 docs/python-example.py SOUND LIST [PICTURE.png]

SOUND is any file libsndfile reads, analysed at its own rate; LIST gets the
same bytes as `dodudov-partials -t 0 SOUND LIST` (a partial list holds
20..11025 Hz, the analysis at 22050/s); the strongest peaks are printed;
PICTURE, if given and matplotlib is installed, shows the spectrum with its
peaks.
"""
import sys

import dodudov


def analyse(path):
    """The samples of the sound, its magnitude view and its peaks above 10."""
    # int16 at the sound's own rate, which they carry to the analyses, as
    # dodudov-partials -f csv converts the file.
    samples = dodudov.load(path)
    spectrum = dodudov.magnitude(samples)
    peaks = dodudov.peaks(samples, threshold=10)
    return samples, spectrum, peaks


def plot(frequencies, spectrum, peaks, picture, title):
    import matplotlib
    matplotlib.use("Agg")  # no display needed
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(10, 4))
    ax.plot(frequencies, spectrum.levels, linewidth=0.6)
    ax.plot(peaks.frequency, peaks.level, "v", markersize=4)
    # Labels on the strong peaks only, clear of the side lobes.
    strong = [(l, f) for l, f in zip(peaks.level, peaks.frequency) if l >= 40]
    for level, frequency in sorted(strong, reverse=True)[:8]:
        ax.annotate(f"{frequency:.1f}", (frequency, level),
                    textcoords="offset points", xytext=(0, 6),
                    ha="center", fontsize=8)
    ax.set_xscale("log")
    ax.set_xlim(frequencies[0], frequencies[-1])
    ax.set_ylim(0, 140)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("level (magnitude)")
    ax.set_title(title)
    fig.tight_layout()
    fig.savefig(picture, dpi=100)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sound, partial_list = argv[1], argv[2]
    samples, spectrum, peaks = analyse(sound)
    # Levels strictly above 0, as dodudov-partials -t 0 lists them, of the
    # sound at 22050/s: a partial list's frequencies.
    at_22050 = dodudov.magnitude(dodudov.load(sound, rate=22050))
    dodudov.write_partial_list(partial_list, at_22050.levels, 0)
    order = sorted(range(len(peaks)), key=lambda i: -peaks.magnitude[i])
    for i in sorted(order[:8]):
        print(f"{peaks.frequency[i]:10.4f} Hz  level {peaks.level[i]:3d}"
              f"  phase {peaks.phase[i]:8.3f} deg")
    if len(argv) == 4:
        try:
            plot(dodudov.frequencies_at(samples.sample_rate), spectrum,
                 peaks, argv[3], sound)
        except ImportError:
            print("matplotlib is not installed: no picture", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
