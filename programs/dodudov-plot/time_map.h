// The plot area of a spectrogram or of tracks: time across, frequency up.
#pragma once

#include <string>

#include "programs/dodudov-plot/arguments.h"
#include "programs/dodudov-plot/axes.h"
#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

// Times t0..t1 across from x = kLeft to kMapRight, the options' frequencies
// up from y = kBottom to kTop.
class TimeMap {
 public:
  TimeMap(const Options& options, double t0, double t1);

  const Axis& axis() const { return axis_; }
  double x_of(double time) const;

  // Frequency and time ticks, the frame, and the axes' names.
  void axes(Svg& svg) const;
  void background(Svg& svg, const std::string& colour) const;

 private:
  Axis axis_;
  double t0_;
  double t1_;
};

}  // namespace dodudov::plot
