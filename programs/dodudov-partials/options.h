// The command line of dodudov-partials.
#pragma once

#include <string>
#include <vector>

#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov::partials {

enum class Format { kList, kCsv, kJson };

struct Options {
  std::string input;
  std::string output = "-";  // standard output
  ConversionOptions conversion;
  SpectrumOptions spectrum;
  Format format = Format::kList;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // a usage error, when not empty
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

extern const char* const kUsage;  // the first line of the help
extern const char* const kHelp;   // the rest of it

}  // namespace dodudov::partials
