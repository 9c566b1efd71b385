// The writer on any level table and threshold: the file must parse back,
// line by line, to exactly the entries above the threshold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/partial_list.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/list_bytes.h"

namespace {

using dodudov::kEntryCount;

// The comment line without its CR LF, as split_lines gives it.
const std::string kComment = dodudov::testing::kCommentLine.substr(
    0, dodudov::testing::kCommentLine.size() - 2);

// Canonical decimal text: optional '-', no '+', no leading zeros, no "-0".
bool parse_decimal(const std::string& text, long& value) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const std::string digits = text.substr(i);
  if (digits.empty() || digits.size() > 6) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (digits.size() > 1 && digits[0] == '0') return false;
  if (i == 1 && digits == "0") return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

std::vector<std::string> split_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find("\r\n", start);
    DODUDOV_FUZZ_CHECK(end != std::string::npos, "last line without CR LF");
    std::string line = file.substr(start, end - start);
    DODUDOV_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos,
                       "stray CR or LF in line %zu", lines.size() + 1);
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return -1;
  const auto threshold = static_cast<std::int8_t>(data[0]);
  // A short input repeats over the table; a long one fills it.
  std::vector<std::int8_t> levels(kEntryCount);
  for (int k = 0; k < kEntryCount; ++k) {
    levels[k] = static_cast<std::int8_t>(
        data[1 + static_cast<std::size_t>(k) % (size - 1)]);
  }

  std::string file;
  dodudov::StringSink out(file);
  dodudov::NullSink sink;
  const bool ok =
      dodudov::write_partial_list(out, levels.data(), threshold, sink);
  DODUDOV_FUZZ_CHECK(ok, "a write into memory was reported as failed");

  std::vector<std::pair<long, long>> expected;
  for (int k = 0; k < kEntryCount; ++k) {
    if (std::abs(static_cast<int>(levels[k])) > static_cast<int>(threshold)) {
      expected.emplace_back(20 + k, levels[k]);
    }
  }

  DODUDOV_FUZZ_CHECK(
      file.size() >= 6 && file.substr(file.size() - 6) == "#eof\r\n",
      "the file does not end in #eof CR LF");
  const std::vector<std::string> lines = split_lines(file);
  DODUDOV_FUZZ_CHECK(lines.size() >= 5, "%zu lines", lines.size());
  DODUDOV_FUZZ_CHECK(lines[0] == kComment, "comment line differs");
  long count = -1;
  DODUDOV_FUZZ_CHECK(lines[1].rfind("#header ", 0) == 0 &&
                         parse_decimal(lines[1].substr(8), count) && count >= 0,
                     "header line \"%s\"", lines[1].c_str());
  DODUDOV_FUZZ_CHECK(lines[2] == "#data", "data keyword line \"%s\"",
                     lines[2].c_str());
  const std::size_t data_lines = lines.size() - 5;
  DODUDOV_FUZZ_CHECK(static_cast<std::size_t>(count) == data_lines,
                     "header says %ld, %zu data lines", count, data_lines);
  DODUDOV_FUZZ_CHECK(data_lines == expected.size(),
                     "%zu data lines, %zu entries above threshold %d",
                     data_lines, expected.size(), threshold);
  for (std::size_t i = 0; i < data_lines; ++i) {
    const std::string& line = lines[3 + i];
    const std::size_t a = line.find(' ');
    const std::size_t b = line.find(' ', a + 1);
    long frequency = 0;
    long level = 0;
    DODUDOV_FUZZ_CHECK(
        a != std::string::npos && b != std::string::npos &&
            parse_decimal(line.substr(0, a), frequency) &&
            parse_decimal(line.substr(a + 1, b - a - 1), level) &&
            line.substr(b) == " s",
        "data line \"%s\"", line.c_str());
    DODUDOV_FUZZ_CHECK(
        frequency == expected[i].first && level == expected[i].second,
        "data line \"%s\", expected %ld %ld", line.c_str(), expected[i].first,
        expected[i].second);
  }
  DODUDOV_FUZZ_CHECK(lines[lines.size() - 2].empty(), "no empty line at end");
  DODUDOV_FUZZ_CHECK(lines.back() == "#eof", "last line \"%s\"",
                     lines.back().c_str());
  return 0;
}
