// Reader of the partial list file, for dodudov-synth and dodudov-plot.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dodudov {

struct Partial {
  int frequency;  // Hz, kLowestFrequency..kHighestFrequency
  int level;      // -127..127
};

enum class ReadStatus { kOk, kReadError, kSyntaxError };

// The UTF-8 byte order mark that some editors put before a text; every
// reader skips it.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

inline std::string_view without_bom(std::string_view text) {
  return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
}

struct PartialListReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::vector<Partial> partials;  // in file order, ascending frequency
  int line = 0;                   // 1-based line of a syntax error
  std::string reason;             // what is wrong there, in a few words
  int error_number = 0;           // errno of a read error
  bool ok() const { return status == ReadStatus::kOk; }
};

// Accepts what write_partial_list writes: a first line beginning with ';',
// "#header N", "#data", N lines "FREQ LEVEL s" with strictly ascending
// frequencies, an empty line and "#eof", nothing after it. Lines end in CR LF;
// a bare LF is taken as well, so that lists edited on Unix still read, and a
// byte order mark before the first line is skipped.
PartialListReadResult parse_partial_list(std::string_view bytes);

// The same from a stream, read up to the first fault or its end; the stream
// is not closed.
PartialListReadResult read_partial_list(std::FILE* in);

}  // namespace dodudov
