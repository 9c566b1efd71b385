// Reader of the partials CSV (RFC 4180) that dodudov-partials writes, for
// dodudov-synth and dodudov-plot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/constants.h"
#include "formats/partial_list_reader.h"

namespace dodudov {

inline constexpr std::string_view kPartialsCsvHeader =
    "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
    "magnitude_db,refined";

// The highest frequency a row may list: half the highest rate the magnitude
// analysis takes, which it reaches at that rate.
inline constexpr int kHighestCsvFrequency = kHighestAnalysisRate / 2;

// One row. In sine mode magnitude, phase_deg and quadrature are empty in the
// file and 0 here.
struct PartialRow {
  double time_s = 0;        // start of the row's frame, >= 0
  double frequency_hz = 0;  // above 0, at most kHighestCsvFrequency
  int level = 0;            // -127..127 (sine mode), 0..127 (magnitude)
  double magnitude = 0;     // >= 0
  double phase_deg = 0;     // -180..180
  std::int64_t sine = 0;
  std::int64_t quadrature = 0;
  double magnitude_db = 0;  // magnitude mode: <= 0 (0 in the old layout)
  bool refined = false;     // a peak whose refinement was used
};

struct PartialsCsvReadResult {
  ReadStatus status = ReadStatus::kOk;
  bool magnitude_mode = false;   // rows carry magnitude, phase, quadrature
  std::vector<PartialRow> rows;  // in file order
  int line = 0;                  // 1-based line where the faulty row starts
  std::string reason;            // what is wrong there, in a few words
  int error_number = 0;          // errno of a read error
  bool ok() const { return status == ReadStatus::kOk; }
};

// Accepts RFC 4180 text: the header row (the nine columns, or the first
// seven of files written before the others), then rows of as many fields,
// any field possibly quoted ("" for a quote inside). Rows end in LF or CR LF;
// the last may end without. Every row is of the same mode, frames come in
// ascending time_s and frequencies ascend within a frame. A byte order mark
// before the header is skipped.
PartialsCsvReadResult parse_partials_csv(std::string_view bytes);

// The same from a stream, read up to the first fault or its end; the stream
// is not closed.
PartialsCsvReadResult read_partials_csv(std::FILE* in);

}  // namespace dodudov
