// The run sequence of one dodudov invocation.
#pragma once

#include <cstdio>

namespace dodudov {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailure = -1;

// Runs the whole analysis for argv[0..argc); returns the exit status.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace dodudov
