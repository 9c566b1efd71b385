// Writer of the partial list file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/byte_sink.h"
#include "formats/partial_list_reader.h"

namespace dodudov {

// Writes the whole partial list of levels[0..kEntryCount) whose magnitude is
// above threshold; returns false if any write failed.
bool write_partial_list(ByteSink& out, const std::int8_t* levels,
                        std::int8_t threshold, ProgressSink& sink);

// Writes a partial list of exactly these entries, in the same bytes (levels
// -127..127, frequencies ascending); returns false if any write failed.
bool write_partial_entries(ByteSink& out, const Partial* entries,
                           std::size_t count);

}  // namespace dodudov
