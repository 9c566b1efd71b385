#include "formats/partial_list.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dodudov {
namespace {

// CR LF on every host; 0x82 is e-acute in code page 437.
constexpr char kCommentLine[] =
    "; Fichier cr\x82\x82 par DODUDOV r\x82"
    "alis\x82 par la Dedoviv.\r\n";

bool retained(std::int8_t level, std::int8_t threshold) {
  return std::abs(static_cast<int>(level)) > static_cast<int>(threshold);
}

// The data lines, "%d %d s\r\n" each, formatted by hand into chunks: printf
// would take longer than the analysis of a short sound.
class EntryLines {
 public:
  explicit EntryLines(ByteSink& out) : out_(out) {}

  bool add(int frequency, int level) {
    if (used_ + kMaxLine > sizeof buffer_ && !flush()) return false;
    char* at = buffer_ + used_;
    char* const end = buffer_ + sizeof buffer_;
    at = std::to_chars(at, end, frequency).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, level).ptr;
    for (const char c : {' ', 's', '\r', '\n'}) *at++ = c;
    used_ = static_cast<std::size_t>(at - buffer_);
    return true;
  }

  bool flush() {
    const bool ok = out_.write(std::string_view(buffer_, used_));
    used_ = 0;
    return ok;
  }

 private:
  // Two signed numbers of up to ten digits, their space and " s\r\n".
  static constexpr std::size_t kMaxLine = 2 * 11 + 5;

  ByteSink& out_;
  char buffer_[8192];
  std::size_t used_ = 0;
};

// The comment line, the header of count data lines and #data.
bool write_head(ByteSink& out, std::size_t count) {
  return out.write(kCommentLine) &&
         out.write("#header " + std::to_string(count) + "\r\n#data\r\n");
}

}  // namespace

bool write_partial_list(ByteSink& out, const std::int8_t* levels,
                        std::int8_t threshold, ProgressSink& sink) {
  std::size_t count = 0;
  for (int k = 0; k < kEntryCount; ++k) count += retained(levels[k], threshold);
  bool ok = write_head(out, count);
  sink.report(Progress::kWritingData, 0);
  EntryLines lines(out);
  for (int k = 0; k < kEntryCount; ++k) {
    if (retained(levels[k], threshold)) {
      ok &= lines.add(kLowestFrequency + k, levels[k]);
    }
  }
  ok &= lines.flush();
  ok &= out.write("\r\n#eof\r\n");
  sink.report(Progress::kWriteDone, 0);
  return ok;
}

bool write_partial_entries(ByteSink& out, const Partial* entries,
                           std::size_t count) {
  bool ok = write_head(out, count);
  EntryLines lines(out);
  for (std::size_t i = 0; i < count; ++i) {
    ok &= lines.add(entries[i].frequency, entries[i].level);
  }
  ok &= lines.flush();
  ok &= out.write("\r\n#eof\r\n");
  return ok;
}

}  // namespace dodudov
