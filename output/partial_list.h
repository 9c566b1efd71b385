// Writer of the partial list file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "analysis/analysis.h"

namespace dodudov {

// Writes the whole partial list of levels[0..kEntryCount) whose magnitude is
// above threshold; returns false if any write failed.
bool write_partial_list(std::FILE* out, const std::int8_t* levels,
                        std::int8_t threshold, ProgressSink& sink);

}  // namespace dodudov
