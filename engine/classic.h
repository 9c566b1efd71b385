// The classic analysis of the core program: every frequency's truncating
// coefficient, and their levels scaled to 127.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/progress.h"

namespace dodudov {

// Fills coefficients[0..kEntryCount) with the sine-correlation coefficient of
// frequency 20 + k Hz over the bytes samples[0..n) (128 the zero line), on that
// target and at most threads threads (0: every core), as engine::compute does;
// returns the target that ran.
engine::Target compute_coefficients(engine::Target target, int threads,
                                    const std::uint8_t* samples, std::int64_t n,
                                    std::int64_t* coefficients,
                                    ProgressSink& sink);

// Scales coefficients so that the largest magnitude becomes 127; reports the
// maximum magnitude, which it also returns (held at INT64_MAX when it is
// that of INT64_MIN).
std::int64_t normalise_coefficients(const std::int64_t* coefficients,
                                    std::int8_t* levels, ProgressSink& sink);

}  // namespace dodudov
