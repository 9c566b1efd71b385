// The docstring of tracks().
#pragma once

#include "common.h"

namespace dodudov::python {

inline constexpr const char* kTracksDoc =
    R"(The partial tracks of a recording, as dodudov-partials --tracks finds them.

The peaks of frames of frame_ms milliseconds every hop_ms (as spectrum()
finds them with peaks=True, the strongest max_tracks of each frame), each
placed at its frame's middle, are joined from frame to frame to the peak
nearest in frequency within the allowed jump; a track may bridge a gap of
up to max_gap_ms, and tracks shorter than min_track_ms are dropped. The
rows are the tracks CSV's value for value, unrounded.

Parameters
----------
samples : buffer of int16 or uint8, or numpy.ndarray of float32 or float64
    The recording, mono: the 16-bit samples that load() gives, at
    sample_rate, or unsigned 8-bit bytes b, which enter as (b - 128) * 256,
    at 22050 per second; or float samples in full scale at sample_rate,
    (frames,) or (frames, channels), converted as load(samples,
    sample_rate=sample_rate, rate=rate) converts them (mixed, resampled
    only to another rate, normalised; channels-first arrays are refused as
    there). Samples shorter than one frame raise ValueError, as
    dodudov-partials --tracks refuses them.
sample_rate : int or None, keyword-only, default None
    The frames per second of the samples. Float samples need it (a Samples
    has its own). Others are analysed at it, 8000..192000 (22050 alone for
    bytes); None: the samples' own (the Samples load() gives carry it),
    else 22050; a rate that is not the Samples' own raises ValueError.
rate : int or None, keyword-only, default None
    Float samples only: the rate they are analysed at, 8000..192000,
    resampled to it (dodudov-partials --rate). None: their own, held to
    8000..192000. The peaks run to rate // 2 Hz.
window : {'hann', 'blackman-harris', 'rect'}, keyword-only, default 'hann'
    The window of each frame (-w).
frame_ms : int, keyword-only, default 93
    The length of a frame, 1..1000 ms (--frames).
hop_ms : int, keyword-only, default 10
    A frame every hop_ms milliseconds (--hop); 0 for the frame length.
min_db : float, keyword-only, default -60.0
    Only the peaks at most -min_db dB below the strongest, -1000..0 or
    -math.inf (--min-db).
max_jump_cents : float, keyword-only, default 50.0
    The largest jump from frame to frame at 1 kHz, growing as the square
    root of the frequency, 6 Hz at least; 1..2400 (--max-jump).
min_track_ms : float, keyword-only, default 25.0
    The shortest track kept, 0..60000 (--min-track).
max_tracks : int, keyword-only, default 100
    The most tracks at once, the strongest peaks, 1..11006 (--max-tracks).
max_gap_ms : float, keyword-only, default 25.0
    The longest gap a track bridges, 0..60000 (--max-gap).
fundamental : None, 'auto' or float, keyword-only, default None
    Label each track as a harmonic of a fundamental estimated in every
    frame ('auto') or given in Hz, 20..11025 (--fundamental).
return_frames : bool, keyword-only, default False
    Also return the analysis frames, with each frame's fundamental.
)" DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
rows : numpy.recarray
    One row per track point, the tracks numbered from 0 by birth time, then
    frequency, each track's points in time order: track (int32), time_s
    (float64, the frame's middle in seconds), frequency_hz, magnitude (a
    sine's amplitude in full scale), magnitude_db (relative to the
    strongest peak of the analysis), phase_deg (of a sine at time_s), all
    float64, and with a fundamental harmonic (int32, 1 the fundamental, 0
    for none): the columns of the tracks CSV, named as there. len(rows) is
    the number of points, and pandas.DataFrame(rows) has the CSV's columns.
frames : numpy.recarray
    Only with return_frames: one row per analysis frame, time_s (float64,
    its middle) and with a fundamental f0_hz (float64, the frame's
    fundamental, 0 where it has none), as the tracks JSON's frames.

Examples
--------
>>> t = np.arange(11025) / 22050                  # half a second of 440 Hz
>>> rows = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050)
>>> list(rows.dtype.names)
['track', 'time_s', 'frequency_hz', 'magnitude', 'magnitude_db', 'phase_deg']
>>> len(rows), sorted(set(rows.track.tolist()))
(41, [0])
>>> rows.time_s[:2].round(4).tolist(), rows.frequency_hz[:2].round(2).tolist()
([0.0465, 0.0565], [440.0, 440.0])
>>> h = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050,
...                    fundamental=220)
>>> sorted(set(h.harmonic.tolist()))
[2]
>>> h, frames = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t),
...                            sample_rate=22050, fundamental="auto",
...                            return_frames=True)
>>> len(frames), sorted(set(frames.f0_hz.round(2).tolist()))
(41, [440.0])
>>> t = np.arange(24000) / 48000                  # 23 kHz, at 48 kHz
>>> high = dodudov.tracks(0.5 * np.sin(2 * np.pi * 23000 * t), sample_rate=48000)
>>> sorted(set(high.frequency_hz.round(1).tolist()))
[23000.0])";

}  // namespace dodudov::python
