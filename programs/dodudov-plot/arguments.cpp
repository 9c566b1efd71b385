#include "programs/dodudov-plot/arguments.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "programs/common/common.h"

namespace dodudov::plot {
namespace {

using tools::complain;
using tools::kStatusUsage;

constexpr const char* kUsage =
    "Usage: dodudov-plot [--log] [--labels N] [--fmin HZ] [--fmax HZ]\n"
    "                    [--min-db DB] [--over FRAMES.csv [--frames MS]]\n"
    "                    partials.txt|partials.csv|tracks.csv picture.svg\n"
    "Draws a partial list, a partials CSV or a tracks CSV as an SVG picture.\n"
    "One spectrum (a list, or a CSV of one frame): one stem per entry, the N\n"
    "strongest peaks labelled (default 10). A CSV of several frames: a\n"
    "spectrogram, time across, frequency up, level or dB as colour. Tracks\n"
    "(dodudov-partials --tracks): one line per track over time, coloured by\n"
    "its strongest dB; --over draws them white over the spectrogram of a\n"
    "frames CSV of the same sound, whose frames last MS ms (default 93).\n"
    "The dB colour bar runs from --min-db (default: the data's weakest, down\n"
    "to a multiple of 10) to 0 dB. Frequencies from --fmin to --fmax, in\n"
    "0..96000 Hz (default 20 Hz to 11025 Hz or, when it lists higher ones,\n"
    "the input's highest; --log: on a logarithmic axis).\n";

// Each option's value sets its field, or gives the usage error to report.

std::string set_whole_number(std::string_view arg, const char* value,
                             Options& options) {
  const bool labels = arg == "--labels";
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (*value == '\0' || *end != '\0' || errno != 0 || n < (labels ? 0 : 1) ||
      n > (labels ? kMostLabels : kMostFrameMs)) {
    return labels ? std::string("bad --labels count '") + value +
                        "': a whole number in 0.." +
                        std::to_string(kMostLabels) + " expected"
                  : std::string("bad --frames '") + value +
                        "': whole milliseconds in 1..1000 expected";
  }
  (labels ? options.labels : options.frame_ms) = static_cast<int>(n);
  options.frames_given = options.frames_given || !labels;
  return {};
}

std::string set_frequency(std::string_view arg, const char* value,
                          Options& options) {
  char* end = nullptr;
  errno = 0;
  const double f = std::strtod(value, &end);
  if (*value == '\0' || *end != '\0' || errno != 0 || !(f >= 0) ||
      f > kHighestCsvFrequency) {
    return "bad " + std::string(arg) + " '" + value + "': a frequency in 0.." +
           std::to_string(kHighestCsvFrequency) + " Hz expected";
  }
  (arg == "--fmin" ? options.fmin : options.fmax) = f;
  options.fmax_given = options.fmax_given || arg == "--fmax";
  return {};
}

std::string set_min_db(const char* value, Options& options) {
  char* end = nullptr;
  errno = 0;
  const double db = std::strtod(value, &end);
  if (*value == '\0' || *end != '\0' || errno != 0 || !(db >= -1000) ||
      !(db < 0)) {
    return std::string("bad --min-db '") + value +
           "': dB below 0, down to -1000, expected";
  }
  options.min_db = db;
  return {};
}

constexpr const char* kNarrow = "--fmax must be at least 1 Hz above --fmin";

// The usage error of options that do not go together, or nothing. Without
// --fmax, --fmin is weighed against the highest default: the input decides
// the one it gets.
std::string misfit(const Options& options) {
  const double fmax =
      options.fmax_given ? options.fmax : double{kHighestCsvFrequency};
  if (!(fmax >= options.fmin + 1) || (options.log && options.fmin == 0)) {
    return options.log && options.fmin == 0 ? "--log needs --fmin above 0"
                                            : kNarrow;
  }
  if (options.frames_given && !options.over) {
    return "--frames goes with --over";
  }
  return {};
}

// Whether the output takes an SVG: its name ends in .svg, in any case, or
// it is no regular file (a pipe behind /dev/stdout, a device), which takes
// the bytes whatever its name.
bool takes_svg(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return false;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension == "svg";
}

}  // namespace

std::optional<Options> parse_arguments(int argc, char** argv, int& status) {
  Options options;
  std::vector<std::string> operands;
  bool only_operands = false;
  const auto refuse = [&](const std::string& message) {
    complain(kProgram, message);
    status = kStatusUsage;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string error;
    if (only_operands || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      status = tools::flush_standard_output(kProgram);
      return std::nullopt;
    } else if (arg == "--log") {
      options.log = true;
    } else if ((arg == "--labels" || arg == "--frames") && i + 1 < argc) {
      error = set_whole_number(arg, argv[++i], options);
    } else if ((arg == "--fmin" || arg == "--fmax") && i + 1 < argc) {
      error = set_frequency(arg, argv[++i], options);
    } else if (arg == "--min-db" && i + 1 < argc) {
      error = set_min_db(argv[++i], options);
    } else if (arg == "--over" && i + 1 < argc) {
      options.over = argv[++i];
    } else {
      complain(kProgram, "unknown option '" + std::string(arg) + "'");
      std::fputs(kUsage, stderr);
      status = kStatusUsage;
      return std::nullopt;
    }
    if (!error.empty()) return refuse(error);
  }
  if (operands.size() != 2) {
    std::fputs(kUsage, stderr);
    status = kStatusUsage;
    return std::nullopt;
  }
  if (const std::string error = misfit(options); !error.empty()) {
    return refuse(error);
  }
  options.input = operands[0];
  options.output = operands[1];
  // An SVG in a file named .png would open nowhere as what it says.
  if (!takes_svg(options.output)) {
    return refuse("cannot tell the format of " + options.output +
                  " from its name: .svg");
  }
  return options;
}

std::optional<Options> with_default_fmax(const Options& options,
                                         double highest_hz, int& status) {
  Options out = options;
  if (out.fmax_given) return out;
  out.fmax = std::max(double{kHighestFrequency}, highest_hz);
  if (!(out.fmax >= out.fmin + 1)) {
    complain(kProgram, kNarrow);
    status = kStatusUsage;
    return std::nullopt;
  }
  return out;
}

}  // namespace dodudov::plot
