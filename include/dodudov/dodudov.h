// libdodudov: the exact sine partial analysis of the Dorozuz family, as a
// library. Samples go in as the bytes of the analyser's own format (raw
// unsigned 8-bit, mono, 22050 per second, 128 the zero line); results come
// out as values. Nothing here prints, exits or keeps state between calls,
// and calls may run at the same time from several threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dodudov/export.h"
#include "dodudov/result.h"
#include "dodudov/version.h"

namespace dodudov::api {

// Every whole frequency from 20 Hz to 11025 Hz has one entry; entry k is
// frequency kLowestFrequency + k.
inline constexpr int kLowestFrequency = 20;
inline constexpr int kHighestFrequency = 11025;
inline constexpr int kEntryCount = kHighestFrequency - kLowestFrequency + 1;
inline constexpr int kSampleRate = 22050;

// The library's version, "MAJOR.MINOR.PATCH"; may differ from the
// DODUDOV_VERSION the program was compiled with.
DODUDOV_API const char* version();

// How a computation runs. Results are bit-identical whatever is chosen.
struct Options {
  // Worker threads; 0 takes the default (OMP_NUM_THREADS, else all cores).
  int threads = 0;
  // A name from targets(), or empty for the default (DODUDOV_TARGET when it
  // names an available target, else the best one).
  std::string target;
};

// Names of the engine targets this build can run on this CPU, best last.
DODUDOV_API std::vector<std::string> targets();

// The classic coefficient of every frequency f: with x_j = byte_j - 128 and
// T[r] = trunc(128 sin(2 pi r / 22050)), starting from 0, for each sample
// sum = trunc(sum + T[(j f) mod 22050] * x_j / (2 pi)), 64-bit; exactly as
// the dodudov program computes it. kEntryCount values.
DODUDOV_API Result<std::vector<std::int64_t>> coefficients(
    std::span<const std::uint8_t> samples, const Options& options = {});

// Levels of coefficients: trunc(127 * c / max |c|), so that the strongest
// is +-127; all 0 when every coefficient is 0. Needs kEntryCount values.
DODUDOV_API Result<std::vector<std::int8_t>> levels(
    std::span<const std::int64_t> coefficients);

// The levels of a sample buffer: levels(coefficients(samples)).
DODUDOV_API Result<std::vector<std::int8_t>> levels(
    std::span<const std::uint8_t> samples, const Options& options = {});

// One line of a partial list.
struct Partial {
  int frequency = 0;  // Hz, kLowestFrequency..kHighestFrequency
  int level = 0;      // -127..127
  friend bool operator==(const Partial&, const Partial&) = default;
};

// The bytes of the partial list file of kEntryCount levels: every entry
// whose |level| is strictly above threshold (-128..127), CR LF lines, as
// dodudov writes it.
DODUDOV_API Result<std::string> format_partial_list(
    std::span<const std::int8_t> levels, int threshold);

// Writes that file to path, replacing what was there.
DODUDOV_API Result<void> write_partial_list(const std::string& path,
                                            std::span<const std::int8_t> levels,
                                            int threshold);

// The entries of a partial list file, in file order. A fault is an Error of
// kBadFormat whose message names the line: "NAME:LINE: not a partial list:
// WHAT", NAME being name here and the path in read_partial_list.
DODUDOV_API Result<std::vector<Partial>> parse_partial_list(
    std::string_view bytes, const std::string& name = "partial list");
DODUDOV_API Result<std::vector<Partial>> read_partial_list(
    const std::string& path);

}  // namespace dodudov::api
