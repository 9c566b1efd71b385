// The exact integer form of the coefficient rules, one frequency at a time:
// the plain scalar reference that every engine target is checked against.
#pragma once

#include <cstdint>

namespace dodudov::testing {

// The coefficient of one frequency f (Hz) over samples[0..n).
std::int64_t scalar_coefficient(const std::int8_t* samples, std::int64_t n,
                                int f);

// Same contract as compute_coefficients, without progress reports.
void scalar_coefficients(const std::int8_t* samples, std::int64_t n,
                         std::int64_t* coefficients);

}  // namespace dodudov::testing
