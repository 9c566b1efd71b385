#include "programs/dodudov-synth/tracks_play.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>

#include "programs/common/common.h"
#include "programs/common/environment.h"
#include "programs/dodudov-synth/program.h"
#include "programs/dodudov-synth/render_loop.h"
#include "programs/dodudov-synth/sound_writer.h"

namespace dodudov::synth {
namespace {

using tools::complain;
using tools::kStatusFailure;
using tools::kStatusUsage;

// Seconds in a message: "100000.005", "1e+15".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", seconds);
  return text;
}

}  // namespace

int play_tracks(const std::string& input, const std::string& output,
                std::vector<tracks::Track> tracks,
                const TrackArguments& arguments) {
  const std::optional<SF_INFO> info =
      sound_format(output, arguments.synth.rate, arguments.bits);
  if (!info) return kStatusUsage;
  const tracks::TrackSynth synth(tracks, arguments.synth);
  std::vector<tracks::Track>().swap(tracks);
  switch (synth.status()) {
    case tracks::SynthStatus::kOk:
      break;
    case tracks::SynthStatus::kTooLong:
      complain(kProgram, input + ": the sound would last " +
                             seconds_text(synth.seconds()) +
                             " s, more than the 86400 that can be played");
      return kStatusFailure;
    case tracks::SynthStatus::kBadPoint:
      // The reader lets no such point through.
      complain(kProgram, input + ": a point that cannot be played");
      return kStatusFailure;
    case tracks::SynthStatus::kOutOfMemory:
      throw std::bad_alloc();
  }
  if (synth.silenced() > 0) {
    // One line for all the tracks, however often each crosses.
    const std::size_t n = synth.silenced();
    complain(kProgram, input + ": " + std::to_string(n) +
                           (n == 1 ? " track reaches " : " tracks reach ") +
                           seconds_text(arguments.synth.rate / 2.0) +
                           " Hz or above, the Nyquist frequency at " +
                           std::to_string(arguments.synth.rate) +
                           "/s: those parts are not played");
  }
  if (!sound_fits(output, *info, arguments.bits, synth.length())) {
    return kStatusFailure;
  }
  // A sum louder than full scale is scaled down to just fit; otherwise the
  // magnitudes are the amplitudes.
  return write_sound(output, *info, [&](SNDFILE* file) {
    return render_and_write(
        synth.length(), programs::threads_from_environment(),
        [&](std::int64_t start, std::vector<double>& block) {
          synth.render(start, static_cast<std::int64_t>(block.size()),
                       block.data());
        },
        [&](double peak, std::vector<double>& block) {
          const auto count = static_cast<sf_count_t>(block.size());
          synth.fit(peak, block.data(), count);
          return sf_write_double(file, block.data(), count) == count;
        });
  });
}

}  // namespace dodudov::synth
