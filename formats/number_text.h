// Numbers read from text as the readers of our files and the programs'
// options take them: the whole text one number, nothing before or after.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace dodudov {

// A finite real in from_chars' general form; nothing for an empty text, a
// partly numeric one, an infinity, a NaN or one out of a double's range.
std::optional<double> parse_real(std::string_view text);

// A whole number of type T, decimal, nothing for an empty text, a partly
// numeric one, or one out of T's range.
template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  T value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace dodudov
