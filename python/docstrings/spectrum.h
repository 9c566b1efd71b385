// The docstrings of the magnitude mode and of the listed spectrum:
// magnitude(), spectrum(), peaks() and frames().
#pragma once

#include "common.h"

namespace dodudov::python {

// The magnitude mode's samples...
#define DODUDOV_WIDE_SAMPLES_DOC                                          \
  "Parameters\n"                                                          \
  "----------\n"                                                          \
  "samples : buffer of int16 or uint8\n"                                  \
  "    The recording, mono, at sample_rate: the 16-bit samples that\n"    \
  "    load() gives, or unsigned 8-bit bytes b (at 22050/s), which\n"     \
  "    enter as (b - 128) * 256 (8 bits of precision).\n"                 \
  "sample_rate : int or None, keyword-only, default None\n"               \
  "    The rate R of the samples, 8000..192000 (22050 alone for bytes\n"  \
  "    and the sine mode); the entries are the whole frequencies from\n"  \
  "    20 Hz to R // 2 Hz (frequencies_at(R)), and times count in it.\n"  \
  "    None: the samples' own (the Samples load() gives carry it),\n"     \
  "    else 22050. Others raise ValueError, as does a rate that is not\n" \
  "    the Samples' own.\n"

// ...what is listed of them, as dodudov-partials' options choose...
#define DODUDOV_LISTING_DOC(THRESHOLD_KIND)                                 \
  "threshold : int or None, " THRESHOLD_KIND                                \
  "default None\n"                                                          \
  "    -128..127: only the entries whose level's magnitude is strictly\n"   \
  "    above it. None: every level in the magnitude mode, 0 in the sine\n"  \
  "    mode (dodudov-partials -t).\n"                                       \
  "window : {'hann', 'blackman-harris', 'rect'} or None, keyword-only, "    \
  "default None\n"                                                          \
  "    Magnitude mode: the window of each frame (-w); None for 'hann'.\n"   \
  "min_db : float or None, keyword-only, default None\n"                    \
  "    Magnitude mode: only the entries whose magnitude_db is at least\n"   \
  "    min_db, -1000..0, or -math.inf for every one (--min-db); None for\n" \
  "    -60.\n"                                                              \
  "top : int or None, keyword-only, default None\n"                         \
  "    Magnitude mode: only the top strongest entries of each frame,\n"     \
  "    0..11006, listed in frequency order (--top); None or 0 for all.\n"

// ...and the rows they give.
#define DODUDOV_ROWS_DOC                                                      \
  "numpy.recarray of entry_dtype\n"                                           \
  "    One row per listed entry, frame after frame, each frame in\n"          \
  "    ascending frequency, named and ordered as dodudov-partials' CSV\n"     \
  "    columns and holding its values unrounded: time_s (float64, the\n"      \
  "    frame's start in seconds), frequency_hz (float64, the whole\n"         \
  "    frequency, or the refined one of a peak), level (int8), magnitude\n"   \
  "    (float64, a sine's amplitude in full scale), phase_deg (float64, in\n" \
  "    degrees), sine and quadrature (int64, the integer sums; 0 for an\n"    \
  "    average, which the CSV leaves empty), magnitude_db (float64) and\n"    \
  "    refined (bool, whether a peak's refinement was used). The sine\n"      \
  "    mode has no magnitude columns: magnitude, phase_deg, quadrature\n"     \
  "    and magnitude_db are 0 (empty in the CSV). Fields read as\n"           \
  "    attributes (rows.level) or keys (rows['level']); frequency and\n"      \
  "    phase are other names of frequency_hz and phase_deg. len(rows) is\n"   \
  "    the number of entries, and pandas.DataFrame(rows) has the CSV's\n"     \
  "    nine columns."

inline constexpr const char* kMagnitudeDoc =
    R"(The magnitude mode's view of every frequency of the whole input.

As dodudov-partials computes it by default, nothing left out (--min-db
-inf). The samples at R per second weighted by a Hann window, each whole
frequency f from 20 to R // 2 has the exact 64-bit integer sums S against
round(32767 sin(2 pi f j / R)) and C against the cosine. An input of at most
R samples (a second) is one frame; a longer one averages the power P = S^2 + C^2 (in double) of frames
of a second starting every half second, and one more ending at the last
sample: its sine and quadrature are 0 and its phases the first frame's.
Then, in IEEE double, the same on every platform:
  magnitude M = sqrt(P) * 2 / (32768 * 32767 * W), W the sum of the
  weights: the amplitude in full scale of a sine at f (peak 0.5 reads 0.5),
  phase = atan2(C, S) in degrees at the first sample (a tone
  A sin(2 pi f t + phi) has phase phi),
  magnitude_db = 20 log10(M / max M), 0 for the strongest, -inf for 0,
  level = floor(127 M / max M + 0.5), 0..127 (all 0 when max M is 0).

)" DODUDOV_WIDE_SAMPLES_DOC DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
Magnitude
    The named tuple (sine: int64, quadrature: int64, magnitude: float64,
    phase: float64 in degrees, levels: uint8, maximum: float,
    magnitude_db: float64): arrays of R // 2 - 19 (11006 at 22050/s),
    frequency f at index f - 20 (frequencies_at(R)), and max M.

Examples
--------
>>> t = np.arange(22050) / 22050                  # 440 Hz at half scale
>>> samples = dodudov.load(0.5 * np.sin(2 * np.pi * 440 * t), False,
...                        sample_rate=22050)
>>> m = dodudov.magnitude(samples)
>>> round(float(m.magnitude[440 - 20]), 4), round(float(m.phase[440 - 20]), 3)
(0.5, 0.0)
>>> m.levels[438 - 20:443 - 20].tolist()        # the Hann window's main lobe
[0, 64, 127, 63, 0]
>>> m.magnitude_db[439 - 20:442 - 20].round(2).tolist()
[-6.02, 0.0, -6.02]
>>> t = np.arange(48000) / 48000                  # 23 kHz, at 48 kHz
>>> m = dodudov.magnitude(dodudov.load(0.5 * np.sin(2 * np.pi * 23000 * t),
...                                    False, sample_rate=48000))
>>> len(m.magnitude), round(float(m.magnitude[23000 - 20]), 4)
(23981, 0.5))";

inline constexpr const char* kSpectrumDoc =
    R"(The spectrum dodudov-partials lists, as rows of a table.

Given the same samples and options, the rows are dodudov-partials -f csv
value for value. The magnitude mode (the default) has the integer sums of
magnitude() in frames weighted by the window, the whole input averaging
frames of a second when it is longer than that; with peaks, only the whole
frequencies whose magnitude exceeds the lower neighbours' and is at least
the upper ones', each refined on the window's shape (frequency, magnitude
and phase: refined), less those a stronger peak explains (within its main
lobe, under ten times its side lobes, or within 8 Hz of it). The sine mode
has the classic levels of levels(), per frame. Levels and dB share one
maximum over all frames, so that frames compare.

)" DODUDOV_WIDE_SAMPLES_DOC
    R"(mode : {'magnitude', 'sine'}, keyword-only, default 'magnitude'
    'magnitude' or 'sine' (-m; samples of bytes only, the classic levels
    -127..127).
peaks : bool, keyword-only, default False
    Only the peaks (-p), magnitude mode only.
frame_ms : int or None, keyword-only, default None
    Frames of frame_ms milliseconds (round(ms * R / 1000) samples), each
    wholly inside the samples (--frames), at most 1000 in the magnitude
    mode; None or 0 for the whole input.
hop_ms : int or None, keyword-only, default None
    A frame every hop_ms milliseconds, frame i starting at sample
    round(R i hop_ms / 1000) (--hop); None or 0 for the frame length.
)" DODUDOV_LISTING_DOC("keyword-only, ") DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
)" DODUDOV_ROWS_DOC R"(

Examples
--------
>>> t = np.arange(22050) / 22050                  # a tone in cosine phase
>>> x = 0.5 * np.sin(2 * np.pi * 261.63 * t) + 0.25 * np.cos(2 * np.pi * 392 * t)
>>> samples = dodudov.load(x, False, sample_rate=22050)
>>> rows = dodudov.spectrum(samples, frame_ms=500, peaks=True, top=1)
>>> rows.time_s.tolist(), rows.frequency_hz.round(2).tolist()
([0.0, 0.5], [261.63, 261.63])
>>> len(dodudov.spectrum(samples, window="blackman-harris", min_db=-np.inf))
11006)";

inline constexpr const char* kPeaksDoc =
    R"(The peaks of the whole input, as dodudov-partials -p lists them.

spectrum(samples, peaks=True, ...): in the magnitude mode, the whole
frequencies whose magnitude exceeds the lower neighbours' and is at least
the upper ones' (the two neighbours at a second and beyond half a second,
more in shorter inputs), each refined on the window's shape: the frequency
k + d whose window transform gives the observed ratio of the neighbours'
magnitudes, the magnitude M(k) / |W(d T)| (the tone's amplitude), the phase
moved to the first sample; refined is False where the ratio admits no
such d. A peak is left out when a stronger one explains it: within its main
lobe, no stronger than ten times its side lobes there, or within 8 Hz of it.

)" DODUDOV_WIDE_SAMPLES_DOC DODUDOV_LISTING_DOC("")
        DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
)" DODUDOV_ROWS_DOC R"(

Examples
--------
>>> t = np.arange(22050) / 22050                  # a tone in cosine phase
>>> x = 0.5 * np.sin(2 * np.pi * 261.63 * t) + 0.25 * np.cos(2 * np.pi * 392 * t)
>>> p = dodudov.peaks(dodudov.load(x, False, sample_rate=22050))
>>> len(p), p.frequency_hz.round(4).tolist(), p.magnitude.round(4).tolist()
(2, [261.63, 392.0], [0.5, 0.25])
>>> p.phase_deg.round(1).tolist(), p.level.tolist(), p.refined.tolist()
([0.0, 90.0], [127, 64], [True, True])
>>> list(p.dtype.names)                  # pandas.DataFrame(p)'s columns
['time_s', 'frequency_hz', 'level', 'magnitude', 'phase_deg', 'sine', 'quadrature', 'magnitude_db', 'refined'])";

inline constexpr const char* kFramesDoc =
    R"(Successive frames, each analysed on its own.

spectrum(samples, frame_ms=frame_ms, hop_ms=hop_ms, ...) frame by frame,
as dodudov-partials --frames lists them: frames of frame_ms milliseconds
(round(ms * R / 1000) samples, R the sample_rate), frame i starting at
sample round(R i hop_ms / 1000), each wholly inside the samples (a recording
shorter than a frame has none). Levels and dB share one maximum over all
frames, so frames compare.

)" DODUDOV_WIDE_SAMPLES_DOC R"(frame_ms : int
    The length of a frame in milliseconds, 1..1000 in the magnitude mode.
hop_ms : int, default 0
    A frame every hop_ms milliseconds; 0 for the frame length.
mode : {'magnitude', 'sine'}, keyword-only, default 'magnitude'
    'magnitude' or 'sine' (samples of bytes only, the classic levels
    -127..127).
peaks : bool, keyword-only, default False
    Only the peaks, as peaks() finds them (magnitude mode only).
)" DODUDOV_LISTING_DOC("keyword-only, ") DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
list of Frame
    Each Frame is (time, start, entries): the start in seconds and in
    samples, and the frame's rows as spectrum() gives them.

Examples
--------
>>> t = np.arange(22050) / 22050                  # 440 Hz, then 660 Hz
>>> x = np.where(t < 0.5, np.sin(2 * np.pi * 440 * t), np.sin(2 * np.pi * 660 * t))
>>> samples = dodudov.load(x, sample_rate=22050)
>>> for f in dodudov.frames(samples, 250, peaks=True, min_db=-20):
...     print(round(f.time, 3), f.start, f.entries.frequency_hz.round(1).tolist())
0.0 0 [440.0]
0.25 5513 [440.0]
0.5 11025 [660.0])";

#undef DODUDOV_WIDE_SAMPLES_DOC
#undef DODUDOV_LISTING_DOC
#undef DODUDOV_ROWS_DOC

}  // namespace dodudov::python
