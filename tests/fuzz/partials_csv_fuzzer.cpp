// The partials CSV reader on any bytes: the text and the stream readers
// agree, what is accepted keeps the format's promises, and it reads back the
// same when written out again in plain form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "formats/partials_csv_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using dodudov::PartialRow;
using dodudov::PartialsCsvReadResult;

bool same_rows(const PartialsCsvReadResult& a, const PartialsCsvReadResult& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const PartialRow& x = a.rows[i];
    const PartialRow& y = b.rows[i];
    if (x.time_s != y.time_s || x.frequency_hz != y.frequency_hz ||
        x.level != y.level || x.magnitude != y.magnitude ||
        x.phase_deg != y.phase_deg || x.sine != y.sine ||
        x.quadrature != y.quadrature || x.magnitude_db != y.magnitude_db ||
        x.refined != y.refined) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const PartialsCsvReadResult text = dodudov::parse_partials_csv(bytes);

  std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  DODUDOV_FUZZ_CHECK(size == 0 || in != nullptr, "fmemopen failed");
  if (in != nullptr) {
    const PartialsCsvReadResult stream = dodudov::read_partials_csv(in);
    std::fclose(in);
    DODUDOV_FUZZ_CHECK(
        stream.status == text.status && stream.line == text.line &&
            stream.reason == text.reason && same_rows(stream, text),
        "stream and text readers differ");
  }
  if (!text.ok()) {
    DODUDOV_FUZZ_CHECK(
        text.rows.empty() && text.line >= 1 && !text.reason.empty(),
        "a fault without its line or reason");
    return 0;
  }

  std::string again = std::string(dodudov::kPartialsCsvHeader) + "\n";
  for (std::size_t i = 0; i < text.rows.size(); ++i) {
    const PartialRow& r = text.rows[i];
    DODUDOV_FUZZ_CHECK(std::isfinite(r.time_s) && r.time_s >= 0 &&
                           r.frequency_hz > 0 && r.frequency_hz <= 96000 &&
                           r.level >= (text.magnitude_mode ? 0 : -127) &&
                           r.level <= 127 && r.magnitude >= 0 &&
                           r.phase_deg >= -180 && r.phase_deg <= 180 &&
                           r.magnitude_db <= 0,
                       "row %zu out of range", i);
    if (i > 0) {
      const PartialRow& last = text.rows[i - 1];
      DODUDOV_FUZZ_CHECK(
          r.time_s > last.time_s ||
              (r.time_s == last.time_s && r.frequency_hz > last.frequency_hz),
          "row %zu out of order", i);
    }
    char line[256];
    if (text.magnitude_mode) {
      std::snprintf(
          line, sizeof line, "%.17g,%.17g,%d,%.17g,%.17g,%lld,%lld,%.17g,%d\n",
          r.time_s, r.frequency_hz, r.level, r.magnitude, r.phase_deg,
          static_cast<long long>(r.sine), static_cast<long long>(r.quadrature),
          r.magnitude_db, r.refined ? 1 : 0);
    } else {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%d,,,%lld,,,\n", r.time_s,
                    r.frequency_hz, r.level, static_cast<long long>(r.sine));
    }
    again += line;
  }
  const PartialsCsvReadResult back = dodudov::parse_partials_csv(again);
  DODUDOV_FUZZ_CHECK(back.ok() && back.magnitude_mode == text.magnitude_mode &&
                         same_rows(back, text),
                     "does not read back: %d: %s", back.line,
                     back.reason.c_str());
  return 0;
}
