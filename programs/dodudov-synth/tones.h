// A partial list or a partials CSV played as sines: raw unsigned 8-bit mono
// at 22050 samples/s, the analyser's own input format.
#pragma once

#include <cstdint>
#include <string>

#include "programs/common/common.h"

namespace dodudov::synth {

// Writes samples of the sum of table's partials to output; input names the
// table in messages. Returns the exit status after saying what is wrong.
int play_tones(const std::string& input, const std::string& output,
               const tools::PartialTable& table, std::int64_t samples);

}  // namespace dodudov::synth
