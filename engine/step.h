// The accumulation step as one multiply and shift: the form the vector
// kernel uses, proven against the literal rules by the tests.
#pragma once

#include <array>
#include <cstdint>

#include "engine/constants.h"

namespace dodudov {

// floor(a * x * kInvTwoPi) == (a * step_multiplier(x)) >> kStepShift for
// every sine entry a in [-127, 127] and sample x in [-128, 127]. The product
// stays within int32.
inline constexpr int kStepShift = 16;

namespace detail {

// floor(p * kInvTwoPi), exact for |p| <= kMaxStepProduct (see kInvTwoPiQ32).
constexpr std::int64_t floor_step(std::int64_t p) {
  return (p * kInvTwoPiQ32) >> 32;
}

constexpr bool multiplier_fits(std::int64_t x, std::int64_t y) {
  for (std::int64_t a = -127; a <= 127; ++a) {
    if (((a * y) >> kStepShift) != floor_step(a * x)) return false;
  }
  return true;
}

// The multiplier nearest floor(x * kInvTwoPi * 2^16) that fits every entry;
// a sample without one would fail to compile.
constexpr std::int32_t find_multiplier(std::int64_t x) {
  const std::int64_t guess = (x * kInvTwoPiQ32) >> (32 - kStepShift);
  for (std::int64_t d = 0; d <= 4; ++d) {
    if (multiplier_fits(x, guess + d))
      return static_cast<std::int32_t>(guess + d);
    if (multiplier_fits(x, guess - d))
      return static_cast<std::int32_t>(guess - d);
  }
  throw "no step multiplier for this sample value";
}

constexpr std::array<std::int32_t, 256> make_step_multipliers() {
  std::array<std::int32_t, 256> y{};
  for (int x = -128; x <= 127; ++x) y[x + 128] = find_multiplier(x);
  return y;
}

}  // namespace detail

// Indexed by x + 128, x in [-128, 127].
inline constexpr std::array<std::int32_t, 256> kStepMultipliers =
    detail::make_step_multipliers();

constexpr std::int32_t step_multiplier(int x) {
  return kStepMultipliers[x + 128];
}

// The multiplier of a sample byte of the analyser's format (128 the zero
// line): the byte is the table's index.
constexpr std::int32_t byte_step_multiplier(std::uint8_t byte) {
  return kStepMultipliers[byte];
}

// A sample byte as the signed sample x = byte - 128.
constexpr std::int8_t sample_value(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte ^ 0x80U);
}

// The byte of silence.
inline constexpr std::uint8_t kSilentByte = 128;

}  // namespace dodudov
