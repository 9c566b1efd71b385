// The coefficient rules evaluated literally, for tests only: an independent
// check of the engine. It owns its constants, written here as the rules give
// them; one test ties the shared header's constants to these.
#pragma once

#include <cstdint>
#include <vector>

namespace dodudov::testing {

// The rules' constants: the doubles nearest 2 pi and 1/(2 pi), the sine's
// scale and the sample rate.
inline constexpr double kLiteralTwoPi = 6.283185307179586;
inline constexpr double kLiteralInvTwoPi = 0.15915494309189535;
inline constexpr int kLiteralSineScale = 128;
inline constexpr int kLiteralSampleRate = 22050;

// The reference needs x87 extended precision (a 64-bit significand). Where
// long double is something else (aarch64's is 128-bit quad), the build
// leaves it out: these functions then throw, and tests that use them must
// skip when this is false.
inline constexpr bool kLiteralReference = DODUDOV_LITERAL_REFERENCE != 0;

// trunc(128 * sinl(((2pi * j) * f) / 22050)) in x87 extended precision.
std::int8_t literal_sine_entry(std::int64_t j, int f);

// trunc(sum + p * (1/2pi)) in x87 extended precision.
std::int64_t literal_step(std::int64_t sum, std::int32_t p);

// Coefficients of frequencies f_lo..f_hi (inclusive), built per frequency as
// written: the whole sine table first, then the truncating accumulation.
std::vector<std::int64_t> literal_coefficients(
    const std::vector<std::int8_t>& samples, int f_lo, int f_hi);

}  // namespace dodudov::testing
