// The exact integer form of the coefficient rules, one frequency at a time:
// the plain scalar reference that every engine target is checked against.
#pragma once

#include <cstdint>

namespace dodudov::testing {

// The coefficient of one frequency f (Hz) over samples[0..n), against the
// quantised sine at entry (j*f + offset) mod 22050.
std::int64_t scalar_coefficient(const std::int8_t* samples, std::int64_t n,
                                int f, int offset = 0);

// The quadrature coefficient of f: offset 5512 up to 5512 Hz, 5513 above.
std::int64_t scalar_quadrature(const std::int8_t* samples, std::int64_t n,
                               int f);

// Same contract as compute_coefficients, without progress reports.
void scalar_coefficients(const std::int8_t* samples, std::int64_t n,
                         std::int64_t* coefficients);
void scalar_quadratures(const std::int8_t* samples, std::int64_t n,
                        std::int64_t* quadratures);

}  // namespace dodudov::testing
