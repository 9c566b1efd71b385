// Well-formed UTF-8, as the writers of text for others (JSON, SVG) check
// what they are given, file names above all.
#pragma once

#include <cstddef>
#include <string_view>

namespace dodudov {

struct Utf8Sequence {
  std::size_t length = 0;  // in bytes, 1 to 4; 0 when none starts here
  char32_t code_point = 0;
};

// The well-formed sequence that starts at text[at], at < text.size(): one
// byte below 0x80, or a lead byte and its continuations. Nothing (length
// 0) for a continuation byte without its lead, a byte that leads no
// sequence (0xC0, 0xC1, 0xF5 to 0xFF), a sequence cut short or broken by a
// byte that is no continuation, an overlong form, a surrogate (U+D800 to
// U+DFFF) or a code point beyond U+10FFFF.
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at);

}  // namespace dodudov
