#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/progress.h"

namespace dodudov {

std::int64_t normalise_coefficients(const std::int64_t* coefficients,
                                    std::int8_t* levels, ProgressSink& sink) {
  // Unsigned, so that the magnitude of INT64_MIN, 2^63, is held too.
  std::uint64_t maximum = 0;
  for (int k = 0; k < kEntryCount; ++k) {
    const std::int64_t c = coefficients[k];
    const auto bits = static_cast<std::uint64_t>(c);
    const std::uint64_t magnitude = c < 0 ? 0 - bits : bits;
    if (magnitude > maximum) maximum = magnitude;
  }
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  const auto reported = static_cast<std::int64_t>(std::min(maximum, kLargest));
  sink.report(Progress::kMaximumFound, reported);
  for (int k = 0; k < kEntryCount; ++k) {
    // All-zero coefficients (silence, one sample) have no scale: level 0.
    // A coefficient of the analyser is at most 2588 * n, but any 64-bit one
    // times 127 is exact in 128 bits, and the division truncates as ever.
    levels[k] =
        maximum == 0
            ? std::int8_t{0}
            : static_cast<std::int8_t>(static_cast<__int128>(coefficients[k]) *
                                       127 / static_cast<__int128>(maximum));
  }
  return reported;
}

}  // namespace dodudov
