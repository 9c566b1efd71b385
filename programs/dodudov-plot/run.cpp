#include "programs/dodudov-plot/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "programs/common/common.h"
#include "programs/common/output_file.h"
#include "programs/dodudov-plot/arguments.h"
#include "programs/dodudov-plot/input.h"
#include "programs/dodudov-plot/spectrogram_view.h"
#include "programs/dodudov-plot/spectrum_view.h"
#include "programs/dodudov-plot/svg.h"
#include "programs/dodudov-plot/tracks_view.h"

namespace dodudov::plot {
namespace {

using tools::complain;
using tools::kStatusFailure;
using tools::kStatusOk;
using tools::kStatusUsage;

// The frames CSV that --over names, or nothing after saying why not: it
// must hold several frames.
std::optional<Input> load_over(const std::string& path,
                               const std::string& output) {
  std::optional<Input> over = load_input(path, output);
  if (!over) return std::nullopt;
  const std::size_t frames =
      over->is_tracks ? 0 : over->table.frame_starts().size();
  if (frames < 2) {
    complain(kProgram,
             path +
                 (over->is_tracks ? " holds tracks"
                                  : " holds " + std::to_string(frames) +
                                        (frames == 1 ? " frame" : " frames")) +
                 "; --over needs a partials CSV of several frames");
    return std::nullopt;
  }
  return over;
}

// The picture of the input: its tracks (maybe over frames), the spectrogram
// of its frames, or its one spectrum.
void draw(Svg& svg, const Options& options, const Input& input,
          const Input* over, bool frames) {
  if (input.is_tracks) {
    draw_tracks(svg, options, input.tracks, over);
  } else if (frames) {
    draw_spectrogram(svg, options, input.table, input.db);
  } else {
    draw_spectrum(svg, options, input.table);
  }
}

// Writes text to path, which it replaces only when complete; the status.
int write_svg(const std::string& path, const std::string& text) {
  tools::OutputFile out;
  if (!out.open(path)) {
    complain(kProgram, "cannot create " + path + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  const bool written =
      std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size();
  if (!written || !out.commit()) {
    complain(kProgram, "cannot write " + path + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace

int run(int argc, char** argv) {
  int status = kStatusFailure;
  const std::optional<Options> options = parse_arguments(argc, argv, status);
  if (!options) return status;
  const std::optional<Input> input =
      load_input(options->input, options->output);
  if (!input) return kStatusFailure;
  if (options->over && !input->is_tracks) {
    complain(kProgram,
             "--over draws tracks: " + options->input + " is not a tracks CSV");
    return kStatusUsage;
  }
  std::optional<Input> over;
  if (options->over) {
    over = load_over(*options->over, options->output);
    if (!over) return kStatusFailure;
  }
  const bool frames =
      !input->is_tracks && input->table.frame_starts().size() > 1;
  if (options->min_db && !input->is_tracks && !(frames && input->db)) {
    complain(kProgram,
             "--min-db applies to tracks and to frames with magnitude_db only");
    return kStatusUsage;
  }
  // A full-band analysis is shown whole; the frames under tracks count too.
  const std::optional<Options> ranged = with_default_fmax(
      *options,
      std::max(highest_frequency(*input), over ? highest_frequency(*over) : 0),
      status);
  if (!ranged) return status;
  Svg svg;
  draw(svg, *ranged, *input, over ? &*over : nullptr, frames);
  return write_svg(options->output, svg.str());
}

}  // namespace dodudov::plot
