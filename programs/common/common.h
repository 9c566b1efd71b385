// What dodudov-synth and dodudov-plot share: loading a list, reporting
// faults.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/partial_list_reader.h"
#include "formats/partials_csv_reader.h"

namespace dodudov::tools {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailure = 1;
inline constexpr int kStatusUsage = 2;

// Prints "program: message" and a newline on standard error.
void complain(const char* program, const std::string& message);

// Plain decimal seconds: digits with at most one point, no sign, no
// exponent, no hexadecimal, nothing after; at most 20 characters.
std::optional<double> parse_seconds(const std::string& word);

// Flushes standard output: kStatusOk, or kStatusFailure after saying why it
// could not be written (a closed or full output must not pass for success).
int flush_standard_output(const char* program);

// What dodudov-plot draws or dodudov-synth sounds: the rows of a partials CSV, or the
// entries of a partial list as sine-mode rows at time 0.
struct PartialTable {
  bool csv = false;
  bool magnitude_mode = false;
  std::vector<PartialRow> rows;
  // The distinct frame starts, ascending.
  std::vector<double> frame_starts() const;
};

// Reads the partial list at path, or the partials CSV when the file begins
// like one (its header row); on any fault it says which file (and line) and
// why, and returns nothing.
std::optional<PartialTable> load_partials(const char* program,
                                          const std::string& path);

// The same from a stream already open on path, which is not closed.
std::optional<PartialTable> load_partials_from(const char* program,
                                               const std::string& path,
                                               std::FILE* in);

}  // namespace dodudov::tools
