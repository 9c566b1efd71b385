// Partial tracks over time, alone or over the spectrogram of the frames
// they were tracked in.
#pragma once

#include "formats/tracks_csv_reader.h"
#include "programs/dodudov-plot/arguments.h"
#include "programs/dodudov-plot/input.h"
#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

// One path per track through its points, its colour (alone) or width (over
// a spectrogram) by its strongest point's dB; over the frames of a
// spectrogram when over is given (a partials CSV of several frames).
void draw_tracks(Svg& svg, const Options& options,
                 const TracksCsvReadResult& input, const Input* over);

}  // namespace dodudov::plot
