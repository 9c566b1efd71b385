#include "output/partial_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dodudov {
namespace {

// CR LF on every host; 0x82 is e-acute in code page 437.
constexpr char kCommentLine[] =
    "; Fichier cr\x82\x82 par DODUDOV r\x82"
    "alis\x82 par la Dedoviv.\r\n";

bool retained(std::int8_t level, std::int8_t threshold) {
  return std::abs(static_cast<int>(level)) > static_cast<int>(threshold);
}

}  // namespace

bool write_partial_list(std::FILE* out, const std::int8_t* levels,
                        std::int8_t threshold, ProgressSink& sink) {
  bool ok = std::fputs(kCommentLine, out) >= 0;
  int count = 0;
  for (int k = 0; k < kEntryCount; ++k) count += retained(levels[k], threshold);
  ok &= std::fprintf(out, "#header %d\r\n#data\r\n", count) > 0;
  sink.report(Progress::kWritingData, 0);
  for (int k = 0; k < kEntryCount; ++k) {
    if (retained(levels[k], threshold)) {
      ok &= std::fprintf(out, "%d %d s\r\n", kLowestFrequency + k,
                         static_cast<int>(levels[k])) > 0;
    }
  }
  ok &= std::fputs("\r\n#eof\r\n", out) >= 0;
  sink.report(Progress::kWriteDone, 0);
  return ok && !std::ferror(out);
}

bool write_partial_entries(std::FILE* out, const Partial* entries,
                           std::size_t count) {
  bool ok = std::fputs(kCommentLine, out) >= 0;
  ok &= std::fprintf(out, "#header %zu\r\n#data\r\n", count) > 0;
  for (std::size_t i = 0; i < count; ++i) {
    ok &= std::fprintf(out, "%d %d s\r\n", entries[i].frequency,
                       entries[i].level) > 0;
  }
  ok &= std::fputs("\r\n#eof\r\n", out) >= 0;
  return ok && !std::ferror(out);
}

}  // namespace dodudov
