#include "programs/dodudov/threshold.h"

#include <cstdint>
#include <limits>

namespace dodudov {

std::int8_t parse_threshold(const char* word) {
  const char* c = word;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == '\f' ||
         *c == '\r') {
    ++c;
  }
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  // Accumulate the magnitude, stopping just past the 32-bit range so any
  // number of digits is safe.
  constexpr std::int64_t kCap =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    magnitude = magnitude * 10 + (*c - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    value = std::numeric_limits<std::int32_t>::max();
  }
  // Low 8 bits as two's complement.
  const auto low = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value));
  return static_cast<std::int8_t>(low);
}

}  // namespace dodudov
