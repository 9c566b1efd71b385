// What dodudov-plot reads: partial tracks, or a partial list or partials CSV.
#pragma once

#include <optional>
#include <string>

#include "formats/tracks_csv_reader.h"
#include "programs/common/common.h"

namespace dodudov::plot {

struct Input {
  bool is_tracks = false;
  TracksCsvReadResult tracks;
  tools::PartialTable table;
  bool db = false;  // a CSV whose rows carry magnitude_db
};

// Reads a tracks CSV, a partials CSV or a partial list; on a fault says
// which file (and line) and why, and returns nothing. The first line tells
// them apart, even on a pipe: it is read ahead, and the readers get it back
// before the rest of the stream. A path that output would write over is
// refused before anything is read.
std::optional<Input> load_input(const std::string& path,
                                const std::string& output);

// The highest frequency the input lists, its tracks' or its rows'; 0 for
// none.
double highest_frequency(const Input& input);

}  // namespace dodudov::plot
