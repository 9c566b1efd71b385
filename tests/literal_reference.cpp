#include "tests/literal_reference.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/analysis.h"

namespace dodudov::testing {
namespace {

static_assert(sizeof(long double) > sizeof(double),
              "the literal reference needs x87 extended precision");

const long double kTwoPiL = kTwoPi;
const long double kInvTwoPiL = kInvTwoPi;

}  // namespace

std::int8_t literal_sine_entry(std::int64_t j, int f) {
  long double x = kTwoPiL * static_cast<long double>(j);
  x = x * static_cast<long double>(f);
  x = x / static_cast<long double>(kSampleRate);
  const long double scaled = sinl(x) * static_cast<long double>(kSineScale);
  return static_cast<std::int8_t>(static_cast<std::int32_t>(scaled));
}

std::int64_t literal_step(std::int64_t sum, std::int32_t p) {
  const long double product = static_cast<long double>(p) * kInvTwoPiL;
  const long double next = static_cast<long double>(sum) + product;
  return static_cast<std::int64_t>(next);
}

std::vector<std::int64_t> literal_coefficients(
    const std::vector<std::int8_t>& samples, int f_lo, int f_hi) {
  const auto n = static_cast<std::int64_t>(samples.size());
  std::vector<std::int8_t> sine(samples.size());
  std::vector<std::int64_t> result;
  for (int f = f_lo; f <= f_hi; ++f) {
    for (std::int64_t j = 0; j < n; ++j) sine[j] = literal_sine_entry(j, f);
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      sum = literal_step(sum, std::int32_t{sine[j]} * samples[j]);
    }
    result.push_back(sum);
  }
  return result;
}

}  // namespace dodudov::testing
