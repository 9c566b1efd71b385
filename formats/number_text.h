// Numbers as the formats write and read them: fixed decimals with no locale,
// and whole fields read back as finite doubles. One rule for every format,
// so that their bytes cannot drift apart.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dodudov {

// v with the given number of decimals (std::to_chars), never "-0.000"; an
// infinity keeps its sign (the dB of a magnitude of 0 is -inf).
inline std::string fixed_decimal(double v, int decimals) {
  char buffer[400];
  const std::to_chars_result r = std::to_chars(
      buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string text(buffer, r.ptr);
  if (std::isfinite(v) &&
      text.find_first_of("123456789") == std::string::npos && text[0] == '-') {
    text.erase(0, 1);
  }
  return text;
}

// The whole of text as a finite double, or nothing.
inline std::optional<double> parse_real(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace dodudov
