#include "programs/dodudov-synth/arguments.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "engine/constants.h"
#include "formats/number_text.h"
#include "programs/common/common.h"
#include "programs/dodudov-synth/program.h"

namespace dodudov::synth {

using tools::complain;
using tools::parse_seconds;

const char* const kUsage =
    "Usage: dodudov-synth partials.txt|partials.csv out.raw [seconds]\n"
    "       dodudov-synth [options] tracks.csv out.wav|out.flac|out.raw\n"
    "Writes the sum of sines at the listed frequencies as raw unsigned 8-bit\n"
    "mono at 22050 samples/s (default 1 second, at most 86400). From a\n"
    "partial list, amplitudes follow the signed levels, all in sine phase;\n"
    "from a partials CSV (a whole-file analysis), the magnitudes and phases,\n"
    "or the signed levels in sine mode.\n"
    "From a tracks CSV, plays an oscillator per track for the tracks' length\n"
    "into a mono WAV, FLAC or raw (signed little-endian; unsigned at 8 bits)\n"
    "file, told by the output's extension. Options, for tracks only:\n"
    "  --rate N         samples per second (default 44100)\n"
    "  --bits N         8, 16, 24 or 32 (default 16; FLAC: at most 24)\n"
    "  --time-scale X   play X times as long, X > 0 (default 1)\n"
    "  --pitch-scale X  multiply every frequency by X > 0 (default 1)\n"
    "  --cents C        or shift every frequency by C cents\n";

// The usage's and the messages' "at most 86400".
static_assert(tracks::kMaxSeconds == 86400);

bool parse_duration(const char* word, std::int64_t& samples) {
  const std::optional<double> seconds = parse_seconds(word);
  if (!seconds || !(*seconds > 0) || *seconds > tracks::kMaxSeconds) {
    return false;
  }
  samples = std::llround(*seconds * kSampleRate);
  return samples >= 1;
}

namespace {

// A word that starts with '-' and is not a negative number is an option;
// none but --help is known.
bool is_option(std::string_view word) {
  return word.size() > 1 && word[0] == '-' &&
         !(word[1] == '.' || (word[1] >= '0' && word[1] <= '9'));
}

}  // namespace

bool parse_options(int argc, char** argv, TrackArguments& arguments,
                   std::vector<std::string>& words) {
  bool pitch_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // -h and --help among other words are words, as they always were.
    if (!is_option(word) || word == "-h" || word == "--help") {
      words.emplace_back(word);
      continue;
    }
    std::string name(word);
    std::string value;
    const std::size_t equals = name.find('=');
    bool has_value = false;
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      has_value = true;
    }
    const bool known = name == "--rate" || name == "--bits" ||
                       name == "--time-scale" || name == "--pitch-scale" ||
                       name == "--cents";
    if (!known) {
      complain(kProgram, std::string("unknown option '") + argv[i] + "'");
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        complain(kProgram, name + " needs a value");
        return false;
      }
      value = argv[++i];
    }
    arguments.any = true;
    const auto bad = [&](const char* what) {
      std::string message = "bad " + name;
      message += " '";
      message += value;
      message += "': ";
      message += what;
      complain(kProgram, message);
      return false;
    };
    if (name == "--rate") {
      const std::optional<int> rate = parse_whole<int>(value);
      if (!rate || *rate < 1000 || *rate > 768000) {
        return bad("samples per second, 1000 to 768000");
      }
      arguments.synth.rate = *rate;
    } else if (name == "--bits") {
      const std::optional<int> bits = parse_whole<int>(value);
      if (!bits || (*bits != 8 && *bits != 16 && *bits != 24 && *bits != 32)) {
        return bad("8, 16, 24 or 32");
      }
      arguments.bits = *bits;
    } else {
      const std::optional<double> x = parse_real(value);
      if (name == "--cents") {
        if (!x || std::fabs(*x) > 4800) return bad("cents, -4800 to 4800");
        if (pitch_given) return bad("the pitch is given twice");
        arguments.synth.pitch_scale = std::exp2(*x / 1200);
        pitch_given = true;
      } else if (!x || *x > 100 || *x < 0.01) {
        return bad("a factor from 0.01 to 100");
      } else if (name == "--time-scale") {
        arguments.synth.time_scale = *x;
      } else {
        if (pitch_given) return bad("the pitch is given twice");
        arguments.synth.pitch_scale = *x;
        pitch_given = true;
      }
    }
  }
  return true;
}

}  // namespace dodudov::synth
