// Emscripten 3.1.6's libc++ lacks the floating-point std::to_chars. Its
// fixed form with a precision is defined as printf's %.*f in the C locale,
// which musl's printf computes exactly; this supplies that one overload to
// the files that use it, and nothing when the library has it.
#pragma once

#include <charconv>
#include <cstdio>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
_LIBCPP_BEGIN_NAMESPACE_STD

inline to_chars_result to_chars(char* first, char* last, double value,
                                chars_format format, int precision) {
  const int n = format == chars_format::fixed
                    ? std::snprintf(first, static_cast<size_t>(last - first),
                                    "%.*f", precision, value)
                    : -1;
  if (n < 0 || n >= last - first) return {last, errc::value_too_large};
  return {first + n, errc{}};
}

_LIBCPP_END_NAMESPACE_STD
#endif
