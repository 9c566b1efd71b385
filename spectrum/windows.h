// The cosine-sum windows of the magnitude mode, in their continuous form:
// the transform's shape, its main lobe and its side lobes' envelope, and
// the centre a frame's phase is taken about.
#pragma once

#include <cstdint>

#include "dodudov/values.h"

namespace dodudov {

using Window = api::Window;

// The window's transform on frequency offsets u in units of 1/T (T the
// frame's length in seconds), relative to its value at 0: the continuous
// form of a cosine-sum window, sum_m c_m sinc(u - m). Exact to a relative
// 1e-3 or so for frames of a hundred samples, better for longer ones.
double window_shape(Window window, double u);
// Half the main lobe's width in units of 1/T: 1 (rect), 2 (hann), 4
// (blackman-harris).
double main_lobe_half_width(Window window);
// An upper bound of |window_shape(u)| at |u| >= main_lobe_half_width: the
// side lobes' envelope.
double side_lobe_envelope(Window window, double u);

// The frame's centre, about which the window is even: (n - 1) / 2 for the
// rect, n / 2 for the periodic windows. A tone's phase at the first sample
// is the bin's, less the turn of its offset over this many samples.
double window_centre(Window window, std::int64_t n);

}  // namespace dodudov
