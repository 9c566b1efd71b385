// The docstring of load().
#pragma once

namespace dodudov::python {

inline constexpr const char* kLoadDoc =
    R"(A sound file, or samples in a numpy array, as the analyser's samples.

A file is any that libsndfile reads (WAV, AIFF, FLAC, Ogg, MP3, ...); an
array holds float32 or float64 samples in full scale ([-1, 1]), mono
(frames,) or with the channels in the last axis (frames, channels), at
sample_rate per second. Both are converted as dodudov-partials converts a
file: channels averaged to mono; resampled to 22050/s with libsoxr (high
quality) when the rate differs; trimmed (after resampling); unless
normalize is False, the kept samples are scaled so that the largest
magnitude is 127/128 of full scale; finally, in 16 bits (the default, the
magnitude mode's samples) v = clamp(round(32768 x), -32768, 32767), or in 8
bits (the sine mode's bytes) u = clamp(round(128 x) + 128, 0, 255), rounding
half away from zero. So an array and a file holding the same values give the
same samples, and an unsigned 8-bit mono 22050/s WAV with normalize=False
gives exactly its data bytes in 8 bits. File faults raise OSError; a file
libsndfile does not read, or an empty part, ValueError, as does a stream (a
pipe, a device) that shows no format in its first 16 MiB, as soon as it
has shown none (dodudov-partials refuses it so).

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
    Keep the samples from round(22050 from_s) on.
to_s : float or None, keyword-only, default None
    Keep the samples up to round(22050 to_s), excluded; later than from_s.
    None for the end.
sample_rate : int or None, keyword-only, default None
    The frames per second of an array; needed for one, refused for a file,
    which has its own.
bits : {16, 8}, keyword-only, default 16
    16: int16 samples, for magnitude(), spectrum(), peaks() and frames() in
    the magnitude mode, which dodudov-partials analyses by default. 8:
    uint8 bytes, for coefficients(), levels() and the sine mode.
return_info : bool, keyword-only, default False
    Return the sound's information with the samples.

Returns
-------
samples : numpy.ndarray of int16 (bits=16) or uint8 (bits=8)
    The analyser's samples, when return_info is False.
Sound
    When return_info is True, the named tuple (samples, info), info the
    named tuple SoundInfo (rate: int, channels: int, frames: int, duration:
    float, clipped: int): the source's rate, channels and frames, its
    duration in seconds, and how many samples the clamp changed.

Examples
--------
>>> t = np.arange(44100) / 44100                  # one second at 44.1 kHz
>>> stereo = np.stack([np.sin(2 * np.pi * 440 * t), np.zeros_like(t)], axis=1)
>>> samples, info = dodudov.load(stereo, sample_rate=44100, return_info=True)
>>> samples.dtype.name, len(samples), int(abs(samples).max())
('int16', 22050, 32512)
>>> info
SoundInfo(rate=44100, channels=2, frames=44100, duration=1.0, clipped=0)
>>> dodudov.load(stereo, sample_rate=44100, bits=8)[:4].tolist()
[129, 144, 160, 175]
>>> samples = dodudov.load("voice.wav", from_s=0.5)  # doctest: +SKIP)";

}  // namespace dodudov::python
