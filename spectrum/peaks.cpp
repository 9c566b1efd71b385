// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/peaks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dodudov/values.h"
#include "engine/constants.h"
#include "spectrum/magnitude.h"
#include "spectrum/windows.h"

namespace dodudov {

int peak_neighbourhood(std::int64_t n, int rate) {
  if (n > rate) return 2;
  return n <= 0 ? 1
                : static_cast<int>(std::max<std::int64_t>(1, rate / (2 * n)));
}

bool is_peak(const double* m, int count, int k, int half_width) {
  if (k < 1 || k > count - 2) return false;
  const int low = std::max(0, k - half_width);
  const int high = std::min(count - 1, k + half_width);
  // Nearest first, on both sides in turn: most bins fail at a neighbour,
  // and a short frame's neighbourhood spans hundreds of bins.
  for (int d = 1; k - d >= low || k + d <= high; ++d) {
    if (k - d >= low && !(m[k] > m[k - d])) return false;
    if (k + d <= high && !(m[k] >= m[k + d])) return false;
  }
  return true;
}

PeakModel::PeakModel(Window window, std::int64_t n, int rate, int cached_levels)
    : window_(window),
      n_(n),
      rate_(rate),
      half_width_(peak_neighbourhood(n, rate)),
      t_(static_cast<double>(n) / rate),
      lowest_(ratio(-0.5)),
      highest_(ratio(0.5)) {
  if (cached_levels > 0) {
    nodes_ = std::size_t{1} << cached_levels;
    values_ = std::make_unique<std::atomic<double>[]>(nodes_);
    for (std::size_t i = 0; i < nodes_; ++i) {
      values_[i].store(std::numeric_limits<double>::quiet_NaN(),
                       std::memory_order_relaxed);
    }
  }
}

double PeakModel::ratio(double d) const {
  const double s = half_width_;
  return (std::fabs(window_shape(window_, (s - d) * t_)) -
          std::fabs(window_shape(window_, (s + d) * t_))) /
         std::fabs(window_shape(window_, d * t_));
}

double PeakModel::bisection_ratio(std::size_t i, double mid) const {
  if (i >= nodes_) return ratio(mid);
  double v = values_[i].load(std::memory_order_relaxed);
  if (std::isnan(v)) {
    v = ratio(mid);
    values_[i].store(v, std::memory_order_relaxed);
  }
  return v;
}

PeakEstimate refine_peak(const double* m, int count, const std::int64_t* sine,
                         const std::int64_t* quadrature, int k, std::int64_t n,
                         int rate, Window window, const PeakModel* shared) {
  const double b = m[k];
  PeakEstimate e{static_cast<double>(kLowestFrequency + k), b,
                 sine != nullptr ? phase_degrees(sine[k], quadrature[k]) : 0.0,
                 false};
  const int s = peak_neighbourhood(n, rate);
  if (n < 2 || k - s < 0 || k + s >= count || !(b > 0)) return e;
  const double t = static_cast<double>(n) / rate;
  // The model's ratio (m[k+s] - m[k-s]) / m[k] for a tone at k + d: it
  // rises with d on [-1/2, 1/2], where the three bins lie on the main lobe.
  const bool usable = shared != nullptr && shared->length() == n &&
                      shared->rate() == rate && shared->window() == window;
  const std::optional<PeakModel> own =
      usable ? std::nullopt
             : std::optional<PeakModel>(std::in_place, window, n, rate, 0);
  const PeakModel& model = usable ? *shared : *own;
  double lo = -0.5;
  double hi = 0.5;
  const double lowest = model.lowest();
  const double highest = model.highest();
  // A tone halfway between two bins sits on the range's very end, which
  // the rounding of the sums may pass by a little.
  const double slack = 1e-6 * (highest - lowest);
  const double raw = (m[k + s] - m[k - s]) / b;
  if (!(raw >= lowest - slack && raw <= highest + slack)) return e;
  const double observed = std::clamp(raw, lowest, highest);
  // Forty halvings leave the offset within 1e-12 Hz.
  std::size_t node = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (model.bisection_ratio(node, mid) < observed) {
      lo = mid;
      node = 2 * node + 1;
    } else {
      hi = mid;
      node = 2 * node;
    }
  }
  const double d = 0.5 * (lo + hi);
  const double gain = std::fabs(window_shape(window, d * t));
  if (!(gain > 0)) return e;
  e.frequency_hz = static_cast<double>(kLowestFrequency + k) + d;
  e.magnitude = b / gain;
  if (sine != nullptr) {
    e.phase_deg =
        wrap_degrees(e.phase_deg - 360.0 * d * window_centre(window, n) / rate);
  }
  e.refined = true;
  return e;
}

void keep_distinct_peaks(std::vector<SpectrumEntry>& peaks, std::int64_t n,
                         int rate, Window window) {
  if (peaks.size() < 2) return;
  const double t = static_cast<double>(n) / rate;
  const double half = main_lobe_half_width(window);
  std::vector<std::size_t> order(peaks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return peaks[a].magnitude > peaks[b].magnitude;
                   });
  const double strongest = peaks[order[0]].magnitude;
  // The kept peaks by frequency, so that only those near enough to explain
  // a peak are looked at; and every peak seen so far (all stronger), for
  // the clusters.
  std::vector<const SpectrumEntry*> kept;
  std::vector<double> seen;
  std::vector<bool> keep(peaks.size(), false);
  for (const std::size_t i : order) {
    const SpectrumEntry& p = peaks[i];
    const auto near = std::lower_bound(seen.begin(), seen.end(),
                                       p.frequency_hz - kModulationHz);
    const bool clustered =
        near != seen.end() && *near <= p.frequency_hz + kModulationHz;
    seen.insert(std::lower_bound(seen.begin(), seen.end(), p.frequency_hz),
                p.frequency_hz);
    if (clustered) continue;
    // Beyond this distance (in units of 1/T) not even the strongest peak
    // explains p.
    double farthest = 2.0 * half;
    while (farthest < 1e7 &&
           kSideLobeMargin * strongest * side_lobe_envelope(window, farthest) >=
               p.magnitude) {
      farthest *= 2.0;
    }
    const double lo_hz = p.frequency_hz - farthest / t;
    const double hi_hz = p.frequency_hz + farthest / t;
    auto it = std::lower_bound(
        kept.begin(), kept.end(), lo_hz,
        [](const SpectrumEntry* q, double f) { return q->frequency_hz < f; });
    bool explained = false;
    for (; it != kept.end() && (*it)->frequency_hz <= hi_hz; ++it) {
      const SpectrumEntry& q = **it;
      const double u = std::fabs(p.frequency_hz - q.frequency_hz) * t;
      if (u < half || p.magnitude <= kSideLobeMargin * q.magnitude *
                                         side_lobe_envelope(window, u)) {
        explained = true;
        break;
      }
    }
    if (explained) continue;
    keep[i] = true;
    kept.insert(
        std::lower_bound(kept.begin(), kept.end(), &p,
                         [](const SpectrumEntry* a, const SpectrumEntry* b) {
                           return a->frequency_hz < b->frequency_hz;
                         }),
        &p);
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (keep[i]) peaks[out++] = peaks[i];
  }
  peaks.resize(out);
}

void keep_strongest(std::vector<SpectrumEntry>& entries, int top) {
  if (top <= 0 || entries.size() <= static_cast<std::size_t>(top)) return;
  std::vector<SpectrumEntry> by_strength = entries;
  std::stable_sort(by_strength.begin(), by_strength.end(),
                   [](const SpectrumEntry& a, const SpectrumEntry& b) {
                     return a.magnitude > b.magnitude;
                   });
  by_strength.resize(static_cast<std::size_t>(top));
  std::sort(by_strength.begin(), by_strength.end(),
            [](const SpectrumEntry& a, const SpectrumEntry& b) {
              return a.bin < b.bin;
            });
  entries = std::move(by_strength);
}

}  // namespace dodudov
