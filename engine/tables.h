// The quantised sine and the step's floor table, shared by the kernel, the
// references and the views, and the exact truncating step over them.
#pragma once

#include <cstdint>

namespace dodudov {

// The quantised sine, trunc(128 * sin(2*pi*r/22050)), for r in [0, 22050).
// The entry of sample j at frequency f is entry (j*f) mod 22050.
const std::int8_t* quantised_sine_table();

// floor(p * kInvTwoPi) for p in [-kMaxStepProduct, kMaxStepProduct], indexed
// by p + kMaxStepProduct.
const std::int32_t* step_floor_table();

// Exact accumulation step: trunc(sum + p * kInvTwoPi) evaluated as the
// written rules do. p * kInvTwoPi is never within 9.6e-6 of an integer unless
// p is 0, so it reduces to integer arithmetic on floor(p * kInvTwoPi).
inline std::int64_t accumulate_step(std::int64_t sum, std::int32_t p,
                                    std::int32_t floor_pc) {
  const std::int64_t t = sum + floor_pc;
  return t + static_cast<std::int64_t>(t < 0 && p != 0);
}

}  // namespace dodudov
