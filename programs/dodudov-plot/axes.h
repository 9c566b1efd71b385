// The axes the views share: frequency, linear or logarithmic, and time, with
// their round ticks.
#pragma once

#include <string>
#include <vector>

#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

// A frequency axis from lo to hi, linear or logarithmic, onto the screen
// coordinates from p0 to p1.
struct Axis {
  double lo, hi;
  bool log;
  double p0, p1;
  double at(double f) const;
  bool holds(double f) const { return f >= lo && f <= hi; }
};

// "440", "261.63": a frequency with at most two decimals, no trailing zeros.
std::string hz_text(double frequency);

// The smallest of 1, 2, 5 times a power of ten that is at least x.
double nice_step(double x);

// Round times from t0 to t1, a few at most.
std::vector<double> time_ticks(double t0, double t1);

// Frequency grid lines and tick labels along a horizontal axis at the
// bottom, or a vertical one at the left.
void frequency_grid(Svg& svg, const Axis& axis, bool horizontal, double from,
                    double to);

// The frequency axis's name, with its kind and range.
std::string frequency_title(const Axis& axis);

}  // namespace dodudov::plot
