// The mincoeff word against a small model of its rules, built another way:
// the digits are kept as text and compared with the limits as text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "programs/dodudov/threshold.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

int model_threshold(const std::string& word) {
  std::size_t i = 0;
  while (i < word.size() && std::strchr(" \t\n\v\f\r", word[i]) != nullptr) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  std::string digits;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
    digits += word[i++];
  }
  digits.erase(0, digits.find_first_not_of('0'));
  // Magnitudes beyond ten digits, or above the limit, saturate.
  const std::string limit = negative ? "2147483648" : "2147483647";
  long long value = 0;
  if (digits.size() > limit.size() ||
      (digits.size() == limit.size() && digits > limit)) {
    value = std::stoll(limit);
  } else if (!digits.empty()) {
    value = std::stoll(digits);
  }
  if (negative) value = -value;
  const int low = static_cast<int>(((value % 256) + 256) % 256);
  return low >= 128 ? low - 256 : low;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A command-line word ends at its first NUL.
  const std::string word(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  const int got = dodudov::parse_threshold(word.c_str());
  const int want = model_threshold(word);
  DODUDOV_FUZZ_CHECK(got == want, "word of %zu bytes: got %d, model %d",
                     word.size(), got, want);
  return 0;
}
