// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/frame_entries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/constants.h"
#include "engine/linear.h"
#include "spectrum/magnitude.h"
#include "spectrum/peaks.h"
#include "spectrum/windows.h"

namespace dodudov {

std::vector<SpectrumEntry> magnitude_entries(
    const double* m, const std::int64_t* sine, const std::int64_t* quadrature,
    const std::int64_t* phase_sine, const std::int64_t* phase_quadrature,
    std::int64_t length, double scale, const SpectrumOptions& options,
    const PeakModel* model) {
  std::vector<SpectrumEntry> entries;
  const int rate = options.rate;
  const int count = linear_entry_count(rate);
  const int half_width = peak_neighbourhood(length, rate);
  // The candidates: the peaks, or every bin.
  std::vector<int> bins;
  bins.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    if (!options.peaks || is_peak(m, count, k, half_width)) bins.push_back(k);
  }
  // The floor is taken from the frame's strongest candidate: in peaks mode
  // its strongest peak (not its strongest bin, which may be an end bin
  // holding energy below 20 Hz, never a peak), else its strongest bin. The
  // dB are on the largest entry over all frames, never below that
  // candidate's bin (refinement only raises a peak, and the strongest peak
  // is always kept), and no refinement raises a bin by more than the
  // scalloping at half a bin: so a bin below the floor can never be listed,
  // and is not refined at all. A decibel of slack keeps the last bits of
  // pow out of it.
  double floor = 0;
  if (std::isfinite(options.min_db)) {
    double strongest = 0;
    for (const int k : bins) strongest = std::max(strongest, m[k]);
    const double gain =
        1.0 / std::fabs(window_shape(options.window,
                                     0.5 * static_cast<double>(length) / rate));
    floor = strongest * std::pow(10.0, (options.min_db - 1.0) / 20.0) / gain;
  }
  for (const int k : bins) {
    if (m[k] < floor) continue;
    SpectrumEntry e;
    e.bin = kLowestFrequency + k;
    e.frequency_hz = e.bin;
    e.magnitude = m[k];
    e.phase_deg = phase_degrees(phase_sine[k], phase_quadrature[k]);
    if (sine != nullptr) {
      e.sine = sine[k];
      e.quadrature = quadrature[k];
    }
    if (options.peaks) {
      const PeakEstimate p =
          refine_peak(m, count, phase_sine, phase_quadrature, k, length, rate,
                      options.window, model);
      e.frequency_hz = p.frequency_hz;
      e.magnitude = p.magnitude;
      e.phase_deg = p.phase_deg;
      e.refined = p.refined;
    }
    entries.push_back(e);
  }
  if (options.peaks) {
    keep_distinct_peaks(entries, length, rate, options.window);
  }
  keep_strongest(entries, options.top);
  for (SpectrumEntry& e : entries) e.magnitude *= scale;
  return entries;
}

double largest_magnitude(const std::vector<SpectrumEntry>& entries) {
  double top = 0;
  for (const SpectrumEntry& e : entries) top = std::max(top, e.magnitude);
  return top;
}

}  // namespace dodudov
