#include <cmath>
#include <cstdint>

#include "analysis/analysis.h"

namespace dodudov {
namespace {

struct Tables {
  // Padded: the vector lookup reads four bytes from each entry on.
  alignas(64) std::int8_t sine[kSampleRate + 3] = {};
  std::int32_t step_floor[2 * kMaxStepProduct + 1];

  Tables() {
    // Every value lies at least 1.29e-6 from a nonzero integer, so extended
    // precision gives the exact truncation.
    for (int r = 0; r < kSampleRate; ++r) {
      const long double x =
          (static_cast<long double>(kTwoPi) * r) / kSampleRate;
      sine[r] = static_cast<std::int8_t>(
          static_cast<int>(std::sin(x) * static_cast<long double>(kSineScale)));
    }
    for (int p = -kMaxStepProduct; p <= kMaxStepProduct; ++p) {
      step_floor[p + kMaxStepProduct] = static_cast<std::int32_t>(std::floor(
          static_cast<long double>(p) * static_cast<long double>(kInvTwoPi)));
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

}  // namespace

const std::int8_t* quantised_sine_table() { return tables().sine; }

const std::int32_t* step_floor_table() { return tables().step_floor; }

}  // namespace dodudov
