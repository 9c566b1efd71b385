// The command line of dodudov-partials.
#pragma once

#include <string>
#include <vector>

#include "sound/convert.h"
#include "spectrum/magnitude.h"
#include "tracks/analysis.h"

namespace dodudov::partials {

// kSdif and kSpear hold tracks only.
enum class Format { kList, kCsv, kJson, kSdif, kSpear };

struct Options {
  std::string input;
  std::string output = "-";  // standard output
  ConversionOptions conversion;
  SpectrumOptions spectrum;
  Format format = Format::kList;
  // --rate: the analysis rate asked for; 0 for the sound's own (see
  // analysis_rate()).
  int rate = 0;
  // --tracks: the peaks of the frames joined into tracks.
  bool tracks = false;
  // The tracker's settings; with --tracks, also spectrum's (the request
  // that the run makes with the environment's threads and target).
  tracks::TrackRequest track;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // a usage error, when not empty
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The rate the sound is converted to: the one asked for; else, for the
// magnitude mode in frames or in a format that holds any frequency, 0 (the
// sound's own); else kSampleRate, the rate of the classic bytes, of raw
// input and of the partial list's 20..11025 Hz.
int conversion_rate(const Options& options);

extern const char* const kUsage;  // the first line of the help
extern const char* const kHelp;   // the rest of it

}  // namespace dodudov::partials
