// One spectrum (a partial list, or a CSV of one frame): one stem per entry,
// the strongest peaks labelled.
#pragma once

#include "programs/common/common.h"
#include "programs/dodudov-plot/arguments.h"
#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

void draw_spectrum(Svg& svg, const Options& options,
                   const tools::PartialTable& table);

}  // namespace dodudov::plot
