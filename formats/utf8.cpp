#include "formats/utf8.h"

#include <cstddef>
#include <string_view>

namespace dodudov {

Utf8Sequence utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead};
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 would lead an
  // overlong one and 0xF5 up one beyond U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return {};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (text.size() - at < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(at + k);
    if ((next & 0xC0) != 0x80) return {};
    code = code << 6 | (next & 0x3F);
  }
  // The smallest code point that needs 2, 3 or 4 bytes: below it, the form
  // is overlong.
  constexpr char32_t kLowest[] = {0x80, 0x800, 0x10000};
  if (code < kLowest[length - 2] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {length, code};
}

}  // namespace dodudov
