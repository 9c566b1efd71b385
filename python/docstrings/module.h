// The docstrings of the module itself and of targets(), numpydoc sections
// whose examples the suite runs as doctests.
#pragma once

namespace dodudov::python {

inline constexpr const char* kModuleDoc =
    R"(The exact sine partial analysis of dodudov.

Samples are mono. The classic analysis (coefficients(), levels(), the sine
mode) takes the analyser's own bytes, 22050 per second: raw unsigned 8-bit,
128 the zero line. The magnitude mode (magnitude(), spectrum(), peaks(),
frames(), tracks()) takes 16-bit samples (int16) at any rate from 8000 to
192000 per second, as load() gives them by default at the sound's own rate,
or the same bytes. The Samples that load() gives carry their rate, which
the analyses take; other samples are at 22050 per second unless their
sample_rate is given. Any object with the buffer protocol holding them
one-dimensional and contiguous is taken without a copy: bytes, bytearray,
memoryview, array.array('B'), a numpy.uint8 or numpy.int16 array, a ctypes
array of c_ubyte or c_char. Results are numpy arrays, with one entry per
whole frequency from 20 Hz to half the rate (at 22050 per second 11025 Hz,
11006 entries: see `frequencies` and frequencies_at()),
or record arrays of entry_dtype whose fields are the columns of
dodudov-partials' CSV; they are bit-identical to what the dodudov programs
compute on every machine, target and thread count. Phases are in degrees.
tracks() joins the peaks of successive frames into partial tracks, as
dodudov-partials --tracks does, and synthesize() plays them back, as
dodudov-synth does.

The computations release the GIL, so threads can analyse side by side, and
on the main thread a signal (Ctrl-C's KeyboardInterrupt) stops them within
a tenth of a second.
Wrong types raise TypeError, wrong shapes and values ValueError, file
faults OSError (FileNotFoundError, PermissionError, ...).

The examples of each function take numpy as np and this module as dodudov,
as the numpy documentation does:

>>> import numpy as np
>>> import dodudov
>>> dodudov.sample_rate, len(dodudov.frequencies)
(22050, 11006))";

inline constexpr const char* kFrequenciesAtDoc =
    R"(The frequency of every entry of the magnitude analysis at a rate.

Parameters
----------
sample_rate : int
    The samples per second analysed, 8000..192000; others raise
    ValueError.

Returns
-------
numpy.ndarray of int32
    The whole frequencies from 20 Hz to sample_rate // 2 Hz, read-only:
    entry k of magnitude() at that rate is frequency 20 + k. frequencies
    is frequencies_at(22050).

Examples
--------
>>> f = dodudov.frequencies_at(48000)
>>> len(f), int(f[0]), int(f[-1])
(23981, 20, 24000)
>>> bool((dodudov.frequencies_at(22050) == dodudov.frequencies).all())
True)";

inline constexpr const char* kTargetsDoc =
    R"(The engine targets this build can run on this CPU, best last.

Returns
-------
list of str
    The names that the target parameter of the computations accepts.

Examples
--------
>>> 'scalar' in dodudov.targets()
True
>>> c = dodudov.coefficients(b"\x80\xff\x00" * 100, target="scalar")
>>> bool((c == dodudov.coefficients(b"\x80\xff\x00" * 100)).all())
True)";

}  // namespace dodudov::python
