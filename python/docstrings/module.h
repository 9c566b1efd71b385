// The docstrings of the module itself and of targets(), numpydoc sections
// whose examples the suite runs as doctests.
#pragma once

namespace dodudov::python {

inline constexpr const char* kModuleDoc =
    R"(The exact sine partial analysis of dodudov.

Samples are mono, 22050 per second. The classic analysis (coefficients(),
levels(), the sine mode) takes the analyser's own bytes: raw unsigned 8-bit,
128 the zero line. The magnitude mode (magnitude(), spectrum(), peaks(),
frames()) takes 16-bit samples (int16), as load() gives them by default, or
the same bytes. Any object with the buffer protocol holding them
one-dimensional and contiguous is taken without a copy: bytes, bytearray,
memoryview, array.array('B'), a numpy.uint8 or numpy.int16 array, a ctypes
array of c_ubyte or c_char. Results are numpy arrays, with one entry per
whole frequency from 20 Hz to 11025 Hz (11006 entries, see `frequencies`),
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
