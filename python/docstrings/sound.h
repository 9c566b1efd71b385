// The docstring of load().
#pragma once

namespace dodudov::python {

inline constexpr const char* kLoadDoc =
    R"(A sound file, or samples in a numpy array, as the analyser's samples.

A file is any that libsndfile reads (WAV, AIFF, FLAC, Ogg, MP3, ...); an
array holds float32 or float64 samples in full scale ([-1, 1]), mono
(frames,) or with the channels in the last axis (frames, channels), at
sample_rate per second. Both are converted as dodudov-partials converts a
file: channels averaged to mono; resampled with libsoxr (high quality) to
the rate of the samples made when the source's differs; trimmed (after
resampling); unless normalize is False, the kept samples are scaled so that
the largest magnitude is 127/128 of full scale; finally, in 16 bits (the
default, the magnitude mode's samples)
v = clamp(round(32768 x), -32768, 32767), or in 8 bits (the sine mode's
bytes) u = clamp(round(128 x) + 128, 0, 255), rounding half away from zero. The 16-bit samples are made at the
source's own rate unless rate says otherwise (a rate below 8000 or above
192000, which the analysis does not take, at 8000 or 192000), as
dodudov-partials -f csv analyses a file; the bytes, which only the classic
analysis takes, at 22050, as are raw bytes. So an array and a file holding
the same values give the same samples, and an unsigned 8-bit mono 22050/s
WAV with normalize=False gives exactly its data bytes in 8 bits. The
samples carry their rate (Samples.sample_rate), which the analyses take.
File faults raise OSError; a file libsndfile does not read, or an empty
part, ValueError, as does a stream (a pipe, a device) that shows no format
in its first 16 MiB, as soon as it has shown none (dodudov-partials refuses
it so).

Parameters
----------
source : str, bytes, os.PathLike or numpy.ndarray
    The sound file, or the samples (float32 or float64, (frames,) or
    (frames, channels)). An array of more than 1024 channels (what a sound
    file holds at most) or of fewer frames than channels raises ValueError:
    it is most likely channels-first, (channels, frames), which .T turns
    into (frames, channels).
normalize : bool, default True
    Scale the kept samples so that the largest magnitude is 127/128 of full
    scale.
raw : bool, keyword-only, default False
    Take the file's bytes as they are: already unsigned 8-bit, mono, 22050
    per second; in 16 bits each byte b is (b - 128) * 256. Files only.
from_s : float, keyword-only, default 0.0
    Keep the samples from round(R from_s) on, R the rate of the samples
    made.
to_s : float or None, keyword-only, default None
    Keep the samples up to round(R to_s), excluded; later than from_s.
    None for the end.
sample_rate : int or None, keyword-only, default None
    The frames per second of an array; needed for one (a Samples has its
    own), refused for a file, which has its own.
rate : int or None, keyword-only, default None
    The rate of the samples made, 8000..192000 (dodudov-partials --rate):
    the source is resampled to it. 22050 alone for bits=8 and raw. None:
    the source's own for 16 bits, held to 8000..192000; 22050 for bits=8
    and raw.
bits : {16, 8}, keyword-only, default 16
    16: int16 samples, for magnitude(), spectrum(), peaks(), frames() and
    tracks() in the magnitude mode, which dodudov-partials analyses by
    default. 8: uint8 bytes, for coefficients(), levels() and the sine
    mode.
return_info : bool, keyword-only, default False
    Return the sound's information with the samples.

Returns
-------
samples : Samples of int16 (bits=16) or uint8 (bits=8)
    The analyser's samples, a numpy.ndarray whose sample_rate is their
    rate, when return_info is False.
Sound
    When return_info is True, the named tuple (samples, info), info the
    named tuple SoundInfo (rate: int, channels: int, frames: int, duration:
    float, clipped: int): the source's rate, channels and frames, its
    duration in seconds, and how many samples the clamp changed. The rate
    of the samples is samples.sample_rate.

Examples
--------
>>> t = np.arange(44100) / 44100                  # one second at 44.1 kHz
>>> stereo = np.stack([np.sin(2 * np.pi * 440 * t), np.zeros_like(t)], axis=1)
>>> samples, info = dodudov.load(stereo, sample_rate=44100, return_info=True)
>>> samples.dtype.name, len(samples), samples.sample_rate, int(abs(samples).max())
('int16', 44100, 44100, 32512)
>>> info
SoundInfo(rate=44100, channels=2, frames=44100, duration=1.0, clipped=0)
>>> len(dodudov.load(stereo, sample_rate=44100, rate=22050))
22050
>>> bytes_ = dodudov.load(stereo, sample_rate=44100, bits=8)   # at 22050/s
>>> bytes_.sample_rate, bytes_[:4].tolist()
(22050, [129, 144, 160, 175])
>>> samples = dodudov.load("voice.wav", from_s=0.5)  # doctest: +SKIP)";

inline constexpr const char* kSamplesDoc =
    R"(Samples that carry their rate: what load() gives.

A numpy.ndarray in every respect (int16 or uint8 from load()), with the
attribute sample_rate: their frames per second, or None where unknown.
magnitude(), spectrum(), peaks(), frames() and tracks() take it when no
sample_rate is given (a different one given is refused), so that
peaks(load(path)) analyses at the rate load() made; coefficients() and
levels() refuse bytes at another rate than 22050. Slices, arithmetic,
astype() and pickling keep it; numpy.asarray() drops it, and a plain array
is taken at 22050/s unless given its sample_rate.

Examples
--------
>>> x = np.sin(2 * np.pi * 1000 * np.arange(4800) / 48000)
>>> samples = dodudov.load(x, sample_rate=48000)
>>> samples.sample_rate, samples[:2400].sample_rate
(48000, 48000)
>>> type(np.asarray(samples)).__name__
'ndarray')";

}  // namespace dodudov::python
