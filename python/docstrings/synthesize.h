// The docstring of synthesize().
#pragma once

namespace dodudov::python {

inline constexpr const char* kSynthesizeDoc =
    R"(Plays partial tracks back, as dodudov-synth plays a tracks CSV.

An oscillator per track: its amplitude interpolated linearly between the
points, its phase a cubic that meets each point's frequency and phase
(McAulay and Quatieri), or with a time or pitch scale the integral of the
interpolated frequency from the track's first phase; each faded in over
5 ms before its first point and out after its last. The sum runs from time
0 to the end of the last fade, scaled down to just fit when louder than
full scale.

Parameters
----------
tracks : numpy structured array or pandas.DataFrame
    Rows with the fields track, time_s, frequency_hz, magnitude and
    phase_deg, of numbers (a string field raises TypeError), as tracks()
    gives them (others are ignored), in any order: the rows of a track
    number make one track, in ascending time_s, the tracks summed in
    ascending number. Track numbers are whole; within a track no two rows
    share a time; times are from 0, frequencies above 0, magnitudes from
    0, all finite (ValueError otherwise, naming the track by its place
    among the numbers, from 0, and the point by its place in time).
rate : int, keyword-only, default 44100
    Samples per second, 1000..768000 (--rate).
time_scale : float, keyword-only, default 1.0
    Play time_scale times as long, 0.01..100 (--time-scale).
pitch_scale : float, keyword-only, default 1.0
    Multiply every frequency by pitch_scale, 0.01..100 (--pitch-scale; a
    shift of c cents is 2 ** (c / 1200)).
dtype : {'float32', 'int16'}, keyword-only, default 'float32'
    'float32': the samples in full scale, as dodudov-synth has them before
    it encodes them, rounded to float32. 'int16': exactly the samples of
    dodudov-synth --bits 16.

Returns
-------
numpy.ndarray of float32 or int16
    The samples, mono, at rate per second.

Examples
--------
>>> t = np.arange(11025) / 22050                  # half a second of 440 Hz
>>> rows = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050)
>>> round(float(rows.time_s[-1]), 4)               # the last frame's middle
0.4465
>>> x = dodudov.synthesize(rows, rate=8000)
>>> x.dtype.name, len(x), round(float(abs(x).max()), 2)   # 5 ms of fade out
('float32', 3613, 0.99)
>>> dodudov.synthesize(rows, rate=8000, dtype="int16").dtype.name
'int16'
>>> len(dodudov.synthesize(rows, rate=8000, time_scale=2))
7185)";

}  // namespace dodudov::python
