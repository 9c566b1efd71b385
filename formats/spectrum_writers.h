// Writers of a spectrum: the partial list, CSV and JSON. Every number has one
// fixed format (std::to_chars, no locale), so the bytes are the same on
// every platform:
//   time_s        6 decimals     frequency_hz  4 decimals
//   magnitude     3 decimals     phase_deg     3 decimals
//   level, sine, quadrature: integers.
#pragma once

#include <string>

#include "formats/byte_sink.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov {

// The partial list file of the first frame: whole frequencies and levels,
// byte for byte as the classic analyser writes it. Returns false if any
// write failed.
bool write_spectrum_list(ByteSink& out, const Spectrum& spectrum);

// RFC 4180 with LF line ends: the header row
// time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature
// then one row per entry; magnitude, phase_deg and quadrature are empty in
// sine mode.
bool write_spectrum_csv(ByteSink& out, const Spectrum& spectrum);

// One JSON object: input, parameters, maximum and frames, each frame with
// its time_s and partials, each partial with the CSV's keys (null where the
// CSV is empty). Ends with a line feed.
bool write_spectrum_json(ByteSink& out, const SoundInfo& input,
                         const ConversionOptions& conversion,
                         const SpectrumOptions& options,
                         const Spectrum& spectrum);

// v with the given number of decimals, never "-0.000".
std::string fixed_decimal(double v, int decimals);

// A JSON string literal of bytes; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& bytes);

}  // namespace dodudov
