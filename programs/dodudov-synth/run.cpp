#include "programs/dodudov-synth/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "formats/track_writers.h"
#include "formats/tracks_csv_reader.h"
#include "programs/common/common.h"
#include "programs/common/prefixed_stream.h"
#include "programs/common/same_file.h"
#include "programs/dodudov-synth/arguments.h"
#include "programs/dodudov-synth/program.h"
#include "programs/dodudov-synth/tones.h"
#include "programs/dodudov-synth/tracks_play.h"

namespace dodudov::synth {
namespace {

using programs::open_prefixed;
using programs::PrefixedStream;
using tools::complain;
using tools::Dash;
using tools::flush_standard_output;
using tools::input_file_refusal;
using tools::kStatusFailure;
using tools::kStatusUsage;
using tools::load_partials_from;
using tools::writes_over_input;

// Enough of a file's start to hold the tracks CSV's header row and its end.
constexpr std::size_t kTracksLookahead =
    kTracksCsvHeader.size() + sizeof ",harmonic\r\n";

// The input whole again, the start read ahead first; nothing after saying
// why.
std::FILE* reopen(PrefixedStream& source, const std::string& input) {
  std::FILE* whole = open_prefixed(source);
  if (whole == nullptr) {
    complain(kProgram, "cannot read " + input + ": " + std::strerror(errno));
  }
  return whole;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                    std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return flush_standard_output(kProgram);
  }
  TrackArguments arguments;
  std::vector<std::string> words;
  if (!parse_options(argc, argv, arguments, words)) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  if (words.size() < 2 || words.size() > 3) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  const std::string input = words[0];
  const std::string output = words[1];
  std::int64_t samples = kSampleRate;
  if (words.size() == 3 && !parse_duration(words[2].c_str(), samples)) {
    complain(kProgram, "bad duration '" + words[2] +
                           "': seconds, more than 0 and at most 86400, giving "
                           "at least one sample");
    return kStatusUsage;
  }
  // The first line tells tracks from the rest, even on a pipe: it is read
  // ahead, and the readers of the other formats get it back before the rest
  // of the stream (which may have no end, /dev/zero, and is not held whole).
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (in == nullptr) {
    complain(kProgram, "cannot open " + input + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  if (writes_over_input(fileno(in), input, output, Dash::kFileName)) {
    std::fclose(in);
    complain(kProgram, input_file_refusal(output));
    return kStatusFailure;
  }
  PrefixedStream source{in, {}, 0};
  char ahead[kTracksLookahead];
  source.prefix.assign(ahead, std::fread(ahead, 1, sizeof ahead, in));
  if (std::ferror(in)) {
    complain(kProgram, "cannot read " + input + ": " + std::strerror(errno));
    std::fclose(in);
    return kStatusFailure;
  }
  if (looks_like_tracks_csv(source.prefix)) {
    if (words.size() == 3) {
      std::fclose(in);
      complain(kProgram, "a tracks CSV plays for its own length: no seconds");
      return kStatusUsage;
    }
    std::FILE* whole = reopen(source, input);
    if (whole == nullptr) {
      std::fclose(in);
      return kStatusFailure;
    }
    TracksCsvReadResult tracks = read_tracks_csv(whole);
    std::fclose(whole);
    std::fclose(in);
    if (tracks.status == ReadStatus::kReadError) {
      complain(kProgram, "cannot read " + input + ": " +
                             std::strerror(tracks.error_number));
      return kStatusFailure;
    }
    if (!tracks.ok()) {
      complain(kProgram, input + ":" + std::to_string(tracks.line) +
                             ": not a tracks CSV: " + tracks.reason);
      return kStatusFailure;
    }
    return play_tracks(input, output, std::move(tracks.tracks), arguments);
  }
  // Files of tracks or partials in the other formats are named, rather than
  // refused as a partial list that they are not.
  if (const std::string_view other = other_format_of(source.prefix);
      !other.empty()) {
    std::fclose(in);
    complain(kProgram, input + ": " + std::string(other) +
                           ", which dodudov-synth does not read; it reads a "
                           "tracks CSV, a partials CSV or a partial list");
    return kStatusFailure;
  }
  if (arguments.any) {
    std::fclose(in);
    complain(kProgram,
             "--rate, --bits, --time-scale, --pitch-scale and "
             "--cents apply to a tracks CSV only");
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  std::FILE* memory = reopen(source, input);
  if (memory == nullptr) {
    std::fclose(in);
    return kStatusFailure;
  }
  const auto table = load_partials_from(kProgram, input, memory);
  std::fclose(memory);
  std::fclose(in);
  if (!table) return kStatusFailure;
  return play_tones(input, output, *table, samples);
}

}  // namespace dodudov::synth
