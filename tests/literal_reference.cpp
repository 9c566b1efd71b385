#include "tests/literal_reference.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace dodudov::testing {

#if DODUDOV_LITERAL_REFERENCE

static_assert(LDBL_MANT_DIG == 64,
              "the literal reference needs x87 extended precision");

namespace {

const long double kTwoPiL = kLiteralTwoPi;
const long double kInvTwoPiL = kLiteralInvTwoPi;

}  // namespace

std::int8_t literal_sine_entry(std::int64_t j, int f) {
  long double x = kTwoPiL * static_cast<long double>(j);
  x = x * static_cast<long double>(f);
  x = x / static_cast<long double>(kLiteralSampleRate);
  const long double scaled =
      sinl(x) * static_cast<long double>(kLiteralSineScale);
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

#else

namespace {

[[noreturn]] void unavailable() {
  throw std::logic_error(
      "the literal reference is left out: no x87 extended precision");
}

}  // namespace

std::int8_t literal_sine_entry(std::int64_t /*j*/, int /*f*/) { unavailable(); }

std::int64_t literal_step(std::int64_t /*sum*/, std::int32_t /*p*/) {
  unavailable();
}

std::vector<std::int64_t> literal_coefficients(
    const std::vector<std::int8_t>& /*samples*/, int /*f_lo*/, int /*f_hi*/) {
  unavailable();
}

#endif

}  // namespace dodudov::testing
