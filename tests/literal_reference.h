// The coefficient rules evaluated literally, for tests only: an independent
// check of the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace dodudov::testing {

// trunc(128 * sinl(((2pi * j) * f) / 22050)) in x87 extended precision.
std::int8_t literal_sine_entry(std::int64_t j, int f);

// trunc(sum + p * (1/2pi)) in x87 extended precision.
std::int64_t literal_step(std::int64_t sum, std::int32_t p);

// Coefficients of frequencies f_lo..f_hi (inclusive), built per frequency as
// written: the whole sine table first, then the truncating accumulation.
std::vector<std::int64_t> literal_coefficients(
    const std::vector<std::int8_t>& samples, int f_lo, int f_hi);

}  // namespace dodudov::testing
