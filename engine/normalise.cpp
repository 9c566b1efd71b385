#include <cstdint>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/progress.h"

namespace dodudov {

std::int64_t normalise_coefficients(const std::int64_t* coefficients,
                                    std::int8_t* levels, ProgressSink& sink) {
  std::int64_t maximum = 0;
  for (int k = 0; k < kEntryCount; ++k) {
    const std::int64_t c = coefficients[k];
    const std::int64_t magnitude = c < 0 ? -c : c;
    if (magnitude > maximum) maximum = magnitude;
  }
  sink.report(Progress::kMaximumFound, maximum);
  for (int k = 0; k < kEntryCount; ++k) {
    // All-zero coefficients (silence, one sample) have no scale: level 0.
    // |c| <= 2588 * n, so c * 127 is exact in 64 bits for any n in memory.
    levels[k] = maximum == 0
                    ? std::int8_t{0}
                    : static_cast<std::int8_t>(coefficients[k] * 127 / maximum);
  }
  return maximum;
}

}  // namespace dodudov
