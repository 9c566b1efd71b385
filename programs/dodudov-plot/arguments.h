// The command line of dodudov-plot.
#pragma once

#include <optional>
#include <string>

#include "engine/constants.h"
#include "formats/partials_csv_reader.h"

namespace dodudov::plot {

inline constexpr const char* kProgram = "dodudov-plot";

inline constexpr int kDefaultLabels = 10;
// As many labels as a spectrum at the highest analysis rate has entries:
// any N up to "all of them".
inline constexpr int kMostLabels = kHighestCsvFrequency - kLowestFrequency + 1;
// The tracks' frames unless --frames says otherwise, and the longest.
inline constexpr int kDefaultFrameMs = 93;
inline constexpr int kMostFrameMs = 1000;

struct Options {
  bool log = false;
  int labels = kDefaultLabels;
  double fmin = kLowestFrequency;
  // Unless --fmax is given, the larger of the classic top and the input's
  // highest frequency, set once the input is read (default_fmax).
  double fmax = kHighestFrequency;
  bool fmax_given = false;
  std::optional<double> min_db;
  std::optional<std::string> over;
  int frame_ms = kDefaultFrameMs;
  bool frames_given = false;
  std::string input;
  std::string output;
};

// Returns the options, or the exit status when there is nothing to draw:
// the help printed, or a usage error reported.
std::optional<Options> parse_arguments(int argc, char** argv, int& status);

// The options with the default --fmax of an input whose highest frequency is
// highest_hz (0 for none), or nothing after reporting that --fmin does not
// fit below it: the status then is the usage error's.
std::optional<Options> with_default_fmax(const Options& options,
                                         double highest_hz, int& status);

}  // namespace dodudov::plot
