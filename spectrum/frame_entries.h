// The entries a magnitude frame lists, from its bins' magnitudes: every
// bin or the peaks, refined, less those no level could list, those that a
// stronger peak explains and those beyond the strongest few.
#pragma once

#include <cstdint>
#include <vector>

#include "spectrum/magnitude.h"
#include "spectrum/peaks.h"

namespace dodudov {

// The candidate entries of one frame's magnitudes m, unfiltered by the
// scale, their magnitudes times scale; sine and quadrature are the frame's
// sums, or null for an average, whose entries then carry 0 and whose phases
// come from phase_sine and phase_quadrature, the first frame's. model, when
// not null, is the peaks' refinement model of length and the window.
std::vector<SpectrumEntry> magnitude_entries(
    const double* m, const std::int64_t* sine, const std::int64_t* quadrature,
    const std::int64_t* phase_sine, const std::int64_t* phase_quadrature,
    std::int64_t length, double scale, const SpectrumOptions& options,
    const PeakModel* model = nullptr);

// The largest magnitude of entries; 0 for none.
double largest_magnitude(const std::vector<SpectrumEntry>& entries);

}  // namespace dodudov
