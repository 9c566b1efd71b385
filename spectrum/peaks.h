// The peaks of a frame's magnitudes: which bins are peaks, each refined
// between the whole frequencies on the window's shape, and the rules that
// keep the peaks no stronger one explains, or only the strongest entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dodudov/values.h"
#include "spectrum/windows.h"

namespace dodudov {

// The half-width in bins of a peak's neighbourhood in frames of n samples
// at rate samples per second: the bins within a quarter of the main lobe,
// rate / (2 n), at least 1.
// Frames of half a second to one second compare a bin with its two
// neighbours only; shorter ones have a main lobe so wide that the exact
// integer sums ripple along its top, and two tones closer than 1/T could
// not be told apart there anyway. Frames longer than one second have a
// main lobe narrower than the bins, which then fall on side lobes of
// alternating height: their half-width is 2.
int peak_neighbourhood(std::int64_t n, int rate);

// Whether bin index k is a peak of the magnitudes m[0..count): above
// the bins up to half_width below it and not below those up to half_width
// above it (so a flat top gives one peak, its lowest bin). The two end
// bins, which lack a neighbour, never are.
bool is_peak(const double* m, int count, int k, int half_width);

// A peak at bin index k (frequency 20 + k) of a frame of n samples at rate,
// refined from the magnitudes m (count bins) of bins k - s, k and k + s,
// s = peak_neighbourhood(n, rate), on the window's shape: the offset d in
// [-0.5, 0.5] Hz whose model gives the observed (m[k+s] - m[k-s]) / m[k], found
// by bisection. When the observed ratio is outside what the window can give,
// the bin's own values stay and refined is false. sine and quadrature, when
// not null, give the phase (at the frame's first sample); else phase_deg is
// 0.
struct PeakEstimate {
  double frequency_hz;
  double magnitude;
  double phase_deg;
  bool refined;
};

// The refinement's model for frames of n samples at rate and one window:
// its ratio
// for a tone at offset d, and the values the bisection meets on its first
// levels, which are the same for every peak of every such frame. Those are
// kept once computed (cached levels 0: none), by whichever thread needs
// them first: each is a pure function of its place, so a race between
// threads stores the same bits twice, and the refinement gives the same
// bits with the values kept as without.
class PeakModel {
 public:
  PeakModel(Window window, std::int64_t n, int rate, int cached_levels);
  Window window() const { return window_; }
  std::int64_t length() const { return n_; }
  int rate() const { return rate_; }
  // (|W((s - d) t)| - |W((s + d) t)|) / |W(d t)|, W the window's shape,
  // s = peak_neighbourhood(n, rate), t = n / rate.
  double ratio(double d) const;
  double lowest() const { return lowest_; }    // ratio(-0.5)
  double highest() const { return highest_; }  // ratio(0.5)
  // ratio(mid) at node i of the bisection, kept when i is on a cached
  // level (1 at its first midpoint, 0; 2 i below and 2 i + 1 above the
  // midpoint of node i).
  double bisection_ratio(std::size_t i, double mid) const;

 private:
  Window window_;
  std::int64_t n_;
  int rate_;
  int half_width_;
  double t_;
  double lowest_;
  double highest_;
  std::size_t nodes_ = 0;
  std::unique_ptr<std::atomic<double>[]> values_;  // NaN until computed
};

// model, when not null, must be of n, rate and window (else it is not
// used).
PeakEstimate refine_peak(const double* m, int count, const std::int64_t* sine,
                         const std::int64_t* quadrature, int k, std::int64_t n,
                         int rate, Window window,
                         const PeakModel* model = nullptr);

// Keeps the peaks that no stronger peak of the frame explains: a peak within
// a stronger one's main lobe, or below kSideLobeMargin times that one's
// side-lobe envelope at their distance, is dropped (n: the frame's length,
// at rate).
// The margin allows for the wider lobes of tones that change within the
// frame. Order and ties: by magnitude, then by frequency.
inline constexpr double kSideLobeMargin = 10.0;  // 20 dB
// Peaks closer than this to a stronger one are heard as one partial that
// beats or wavers (vibrato makes side peaks a vibrato rate apart, up to 8 Hz
// or so), and are not listed either: nor is a peak this close to one of
// those, so a whole cluster of side peaks goes with its partial.
inline constexpr double kModulationHz = 8.0;
void keep_distinct_peaks(std::vector<api::Entry>& peaks, std::int64_t n,
                         int rate, Window window);

// Keeps the top strongest entries (by magnitude, the lower frequency first
// among equals), in frequency order; top 0 keeps every one.
void keep_strongest(std::vector<api::Entry>& entries, int top);

}  // namespace dodudov
