// The command line of dodudov-plot.
#pragma once

#include <optional>
#include <string>

#include "engine/constants.h"

namespace dodudov::plot {

inline constexpr const char* kProgram = "dodudov-plot";

inline constexpr int kDefaultLabels = 10;
// The tracks' frames unless --frames says otherwise, and the longest.
inline constexpr int kDefaultFrameMs = 93;
inline constexpr int kMostFrameMs = 1000;

struct Options {
  bool log = false;
  int labels = kDefaultLabels;
  double fmin = kLowestFrequency;
  double fmax = kHighestFrequency;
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

}  // namespace dodudov::plot
