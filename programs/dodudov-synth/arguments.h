// dodudov-synth's command line: its usage, its options and its duration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracks/resynth.h"

namespace dodudov::synth {

extern const char* const kUsage;

// The options that tracks take, as given.
struct TrackArguments {
  bool any = false;  // some option was given
  tracks::SynthOptions synth;
  int bits = 16;
};

// Takes the options out of argv (as "--name value" or "--name=value") and
// leaves the other words in words. Returns false after saying what is wrong.
bool parse_options(int argc, char** argv, TrackArguments& arguments,
                   std::vector<std::string>& words);

// Decimal seconds only, as dodudov-partials takes them: no "0x10", no
// exponent, no sign.
bool parse_duration(const char* word, std::int64_t& samples);

}  // namespace dodudov::synth
