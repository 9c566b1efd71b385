#include "tests/scalar_reference.h"

#include <cstdint>

#include "engine/constants.h"
#include "engine/tables.h"

namespace dodudov::testing {

std::int64_t scalar_coefficient(const std::int8_t* samples, std::int64_t n,
                                int f, int offset) {
  const std::int8_t* sine = quantised_sine_table();
  const std::int32_t* step_floor = step_floor_table() + kMaxStepProduct;
  std::int64_t sum = 0;
  int r = offset;  // (j * f + offset) mod 22050
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int32_t p = sine[r] * samples[j];
    sum = accumulate_step(sum, p, step_floor[p]);
    r += f;
    if (r >= kSampleRate) r -= kSampleRate;
  }
  return sum;
}

void scalar_coefficients(const std::int8_t* samples, std::int64_t n,
                         std::int64_t* coefficients) {
  for (int f = kLowestFrequency; f <= kHighestFrequency; ++f) {
    coefficients[f - kLowestFrequency] = scalar_coefficient(samples, n, f);
  }
}

std::int64_t scalar_quadrature(const std::int8_t* samples, std::int64_t n,
                               int f) {
  return scalar_coefficient(samples, n, f, f <= 5512 ? 5512 : 5513);
}

void scalar_quadratures(const std::int8_t* samples, std::int64_t n,
                        std::int64_t* quadratures) {
  for (int f = kLowestFrequency; f <= kHighestFrequency; ++f) {
    quadratures[f - kLowestFrequency] = scalar_quadrature(samples, n, f);
  }
}

}  // namespace dodudov::testing
