// The name that dodudov-synth's messages start with.
#pragma once

namespace dodudov::synth {

inline constexpr const char* kProgram = "dodudov-synth";

}  // namespace dodudov::synth
