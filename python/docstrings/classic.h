// The docstrings of the classic analysis and of the partial list files.
#pragma once

#include "common.h"

namespace dodudov::python {

// The classic analysis' samples, the first parameter.
#define DODUDOV_SAMPLES_DOC     \
  "Parameters\n"                \
  "----------\n"                \
  "samples : buffer of uint8\n" \
  "    The recording: unsigned 8-bit, mono, 22050 per second.\n"

inline constexpr const char* kCoefficientsDoc =
    R"(The classic coefficient of every frequency from 20 to 11025 Hz.

As the dodudov program computes it. With x_j = byte_j - 128 and the
quantised sine T[r] = trunc(128 sin(2 pi r / 22050)), the sum starts at 0
and for every sample j becomes trunc(sum + T[(j f) mod 22050] * x_j * c),
c the double nearest 1/(2 pi), in 64-bit integers.

)" DODUDOV_SAMPLES_DOC DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
numpy.ndarray of int64
    The 11006 coefficients, frequency f at index f - 20.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> c = dodudov.coefficients(samples)
>>> c.shape, c.dtype.name
((11006,), 'int64')
>>> int(dodudov.frequencies[np.argmax(c)]), int(c[440 - 20])
(440, 2836530))";

inline constexpr const char* kLevelsDoc =
    R"(The levels of the partial list, -127..127.

trunc(127 * S / max |S|) for the classic coefficient S of each frequency,
so that the strongest is 127 or -127; all 0 when every coefficient is 0
(silence, a single sample). A level's sign is the phase of the correlation
with a sine in sine phase: a partial in cosine phase shows as a pair of
opposite levels beside its frequency.

Parameters
----------
data : buffer of uint8, or numpy.ndarray of int64
    Samples, as for coefficients(), or the 11006 coefficients themselves.
)" DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
numpy.ndarray of int8
    The 11006 levels, frequency f at index f - 20.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> levels = dodudov.levels(samples)
>>> levels[438 - 20:443 - 20].tolist()       # 438 to 442 Hz
[96, 118, 127, 118, 95]
>>> bool((dodudov.levels(dodudov.coefficients(samples)) == levels).all())
True)";

inline constexpr const char* kWriteDoc =
    R"(Writes the partial list file of 11006 levels, replacing it.

Every frequency whose level's magnitude is strictly greater than threshold
is listed. Text lines ending in CR LF: the comment line "; Fichier cr\x82\x82
par DODUDOV r\x82alis\x82 par la Dedoviv.", "#header N" with N the number of
data lines, "#data", one line "FREQ LEVEL s" per listed frequency in
ascending order, an empty line and "#eof"; byte for byte what dodudov
writes.

Parameters
----------
path : str, bytes or os.PathLike
    The file to write.
levels : numpy.ndarray of integers
    The 11006 levels, each in -127..127.
threshold : int, default 0
    -128..127; -1 lists all frequencies, 127 none.

Returns
-------
None

Examples
--------
>>> import os, tempfile
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> with tempfile.TemporaryDirectory() as folder:
...     path = os.path.join(folder, "tone.txt")
...     dodudov.write_partial_list(path, dodudov.levels(samples), 100)
...     with open(path, "rb") as f:
...         print(f.read().decode("cp437").splitlines()[1:])
['#header 3', '#data', '439 118 s', '440 127 s', '441 118 s', '', '#eof'])";

inline constexpr const char* kFormatDoc =
    R"(The bytes write_partial_list() would write.

Parameters
----------
levels : numpy.ndarray of integers
    The 11006 levels, each in -127..127.
threshold : int, default 0
    -128..127; -1 lists all frequencies, 127 none.

Returns
-------
bytes
    The whole partial list file.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> text = dodudov.format_partial_list(dodudov.levels(samples), 100)
>>> text.splitlines()[-5:]
[b'439 118 s', b'440 127 s', b'441 118 s', b'', b'#eof'])";

inline constexpr const char* kReadDoc =
    R"(The entries of a partial list file.

The file must be as write_partial_list() writes it (a bare LF ends a line
too); anything else raises ValueError naming the line: "PATH:LINE: not a
partial list: WHAT".

Parameters
----------
path : str, bytes or os.PathLike
    The file to read.

Returns
-------
(frequencies, levels) : tuple of numpy.ndarray
    Two arrays of the same length: the frequencies (int32, Hz, ascending)
    and their levels (int8, -127..127).

Examples
--------
>>> import os, tempfile
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> with tempfile.TemporaryDirectory() as folder:
...     path = os.path.join(folder, "tone.txt")
...     dodudov.write_partial_list(path, dodudov.levels(samples), 100)
...     frequencies, levels = dodudov.read_partial_list(path)
>>> frequencies.tolist(), levels.tolist()
([439, 440, 441], [118, 127, 118]))";

inline constexpr const char* kParseDoc =
    R"(read_partial_list() on the bytes of a file held in memory.

Parameters
----------
data : buffer of uint8
    The bytes of a partial list file.

Returns
-------
(frequencies, levels) : tuple of numpy.ndarray
    As read_partial_list() returns them.

Examples
--------
>>> text = b"; any comment\r\n#header 1\r\n#data\r\n440 -97 s\r\n\r\n#eof\r\n"
>>> frequencies, levels = dodudov.parse_partial_list(text)
>>> frequencies.tolist(), levels.tolist()
([440], [-97]))";

#undef DODUDOV_SAMPLES_DOC

}  // namespace dodudov::python
