#include "tracks/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace dodudov::tracks {
namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLog10Of2 = 0.30102999566398120;
// Rounding slack on times written as decimals: 0.03 - 0.01 is not 0.02.
constexpr double kTimeSlack = 1e-9;

// Two-way mismatch's constants as its authors give them.
constexpr double kTwmQ = 1.4;
constexpr double kTwmR = 0.5;
constexpr double kTwmRho = 0.33;

bool usable(const Peak& p) {
  return std::isfinite(p.frequency_hz) && p.frequency_hz > 0 &&
         std::isfinite(p.magnitude);
}

// Indexes of the usable peaks, strongest first (ties: lower frequency, then
// the earlier peak).
std::vector<std::size_t> strongest(const std::vector<Peak>& peaks,
                                   std::size_t limit) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (usable(peaks[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (peaks[a].magnitude != peaks[b].magnitude) {
      return peaks[a].magnitude > peaks[b].magnitude;
    }
    if (peaks[a].frequency_hz != peaks[b].frequency_hz) {
      return peaks[a].frequency_hz < peaks[b].frequency_hz;
    }
    return a < b;
  });
  if (order.size() > limit) order.resize(limit);
  return order;
}

// How far a track last at frequency from may jump, steps frames later: to
// any frequency within floor_hz of it, or within the ratio.
struct Jump {
  double floor_hz;
  double ratio;
};

Jump jump_from(double from, std::size_t steps, const TrackOptions& options) {
  const auto n = static_cast<double>(steps);
  const double cents =
      options.max_jump_cents * std::sqrt(from / options.jump_reference_hz);
  return {options.min_jump_hz * n, ratio_of_cents(cents * n)};
}

struct Candidate {
  double distance;  // the larger frequency over the smaller
  std::size_t track;
  std::size_t peak;
};

double duration_s(const Track& t) {
  return t.points.back().time_s - t.points.front().time_s;
}

TrackPoint point_of(std::size_t frame, double time_s, const Peak& p) {
  return {frame,       time_s,         p.frequency_hz,
          p.magnitude, p.magnitude_db, p.phase_deg};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The harmonic number of a track: the one its points are nearest most often
// (ties: the lower), and the median distance of those points from it; none
// when that distance passes kHarmonicReachCents.
void label(Track& track, const std::vector<double>& f0) {
  std::map<int, int> votes;
  for (const TrackPoint& p : track.points) {
    const double fundamental = f0[p.frame];
    if (!(fundamental > 0)) continue;
    const double h = std::floor(p.frequency_hz / fundamental + 0.5);
    if (h >= 1) ++votes[static_cast<int>(h)];
  }
  int best = 0;
  int count = 0;
  for (const auto& [h, n] : votes) {
    if (n > count) {
      best = h;
      count = n;
    }
  }
  track.harmonic = best;
  if (best == 0) return;  // the inharmonicity stays 0
  std::vector<double> cents;
  for (const TrackPoint& p : track.points) {
    const double fundamental = f0[p.frame];
    if (!(fundamental > 0)) continue;
    if (std::floor(p.frequency_hz / fundamental + 0.5) != best) continue;
    cents.push_back(cents_of_ratio(p.frequency_hz / (best * fundamental)));
  }
  const double distance = median(cents);
  if (!(std::fabs(distance) <= kHarmonicReachCents)) {
    track.harmonic = 0;
    return;
  }
  track.inharmonicity_cents = distance;
}

// One term of two-way mismatch: a frequency distance df at frequency f, of
// relative magnitude a.
double mismatch(double df, double f, double a) {
  const double scaled = df / std::sqrt(f);
  return scaled + a * (kTwmQ * scaled - kTwmR);
}

// The first explained of measured (strongest first) are matched to the
// predictions; all of them may be found as harmonics.
double twm_error(double f0, const std::vector<Peak>& measured,
                 std::size_t explained, double top, double largest,
                 int max_harmonic) {
  // Predicted harmonics to measured peaks.
  const double n_max =
      std::min<double>(max_harmonic, std::max(1.0, std::floor(top / f0)));
  double predicted = 0;
  for (int n = 1; n <= n_max; ++n) {
    const double f = n * f0;
    double best = -1;
    double a = 0;
    for (const Peak& p : measured) {
      const double d = std::fabs(p.frequency_hz - f);
      if (best < 0 || d < best) {
        best = d;
        a = p.magnitude / largest;
      }
    }
    predicted += mismatch(best, f, a);
  }
  // Measured peaks to predicted harmonics.
  double measured_error = 0;
  for (std::size_t i = 0; i < explained; ++i) {
    const Peak& p = measured[i];
    const double n = std::max(1.0, std::floor(p.frequency_hz / f0 + 0.5));
    const double d = std::fabs(p.frequency_hz - n * f0);
    measured_error += mismatch(d, p.frequency_hz, p.magnitude / largest);
  }
  return predicted / n_max +
         kTwmRho * measured_error / static_cast<double>(explained);
}

}  // namespace

double ratio_of_cents(double cents) {
  // 2^(n + x) with n whole and |x| <= 1/2: e^(x ln 2) by its Taylor series,
  // whose terms fall below 2^-53 of the sum by the 20th.
  const double octaves = cents / 1200;
  const double n = std::floor(octaves + 0.5);
  const double y = (octaves - n) * kLn2;
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 20; ++k) {
    term = term * y / k;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(n));
}

double cents_of_ratio(double ratio) {
  // ratio = m 2^e with m in [1/sqrt 2, sqrt 2]; ln m = 2 atanh z with
  // z = (m - 1) / (m + 1), |z| < 0.172, whose odd series converges fast.
  int e = 0;
  double m = std::frexp(ratio, &e);  // [0.5, 1)
  if (m < 0.7071067811865476) {
    m *= 2;
    --e;
  }
  const double z = (m - 1) / (m + 1);
  const double z2 = z * z;
  double power = z;
  double sum = 0;
  for (int k = 0; k < 16; ++k) {
    sum += power / (2 * k + 1);
    power *= z2;
  }
  return 1200 * (e + 2 * sum / kLn2);
}

double estimate_f0(const std::vector<Peak>& peaks,
                   const HarmonicOptions& options) {
  const std::vector<std::size_t> order =
      strongest(peaks, std::max(options.measured_peaks, std::size_t{1}));
  if (order.empty()) return 0;
  std::vector<Peak> measured;
  double top = 0;
  for (std::size_t i : order) {
    measured.push_back(peaks[i]);
    top = std::max(top, peaks[i].frequency_hz);
  }
  // A peak's frequency term in the mismatch does not weigh by its
  // magnitude, so weak peaks between the harmonics (a flute's breath)
  // would outvote them: only the peaks within explained_floor_db of the
  // strongest must be explained by a candidate's harmonics. The weaker
  // ones still count as found harmonics. 1000 dB or more, or NaN, lets
  // every peak in.
  const double floor_db = std::max(options.explained_floor_db, 0.0);
  const double floor =
      floor_db < 1000 ? measured.front().magnitude *
                            ratio_of_cents(-floor_db * 1200 / (20 * kLog10Of2))
                      : 0;
  std::size_t explained = 1;
  while (explained < measured.size() &&
         measured[explained].magnitude >= floor) {
    ++explained;
  }
  const double largest = measured.front().magnitude > 0
                             ? measured.front().magnitude
                             : 1.0;  // all silent: magnitudes weigh nothing
  std::vector<double> candidates;
  const std::size_t proposers = std::min(options.candidate_peaks, order.size());
  for (std::size_t i = 0; i < proposers; ++i) {
    for (int d = 1; d <= options.candidate_divisors; ++d) {
      const double f = measured[i].frequency_hz / d;
      if (f >= options.f0_min_hz && f <= options.f0_max_hz) {
        candidates.push_back(f);
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  if (candidates.empty()) return 0;
  // Every candidate is held to its harmonics over the same band: up to the
  // highest peak, but no higher than max_harmonic harmonics of the lowest
  // candidate. Were each cut at its own max_harmonic, a candidate an
  // octave down would not be asked for the harmonics it lacks in the
  // upper part of the band, and would win there.
  top = std::min(top, options.max_harmonic * candidates.front());
  double best = 0;
  double best_error = std::numeric_limits<double>::infinity();
  for (double f : candidates) {
    const double error =
        twm_error(f, measured, explained, top, largest, options.max_harmonic);
    if (error < best_error) {
      best = f;
      best_error = error;
    }
  }
  if (best == 0) return 0;
  // The candidate is one peak over a divisor, as off as that peak is: the
  // weighted mean of f / n over the peaks within 3% of a harmonic is nearer.
  double weight = 0;
  double sum = 0;
  for (const Peak& p : measured) {
    const double n = std::floor(p.frequency_hz / best + 0.5);
    if (n < 1 || n > options.max_harmonic) continue;
    if (std::fabs(p.frequency_hz - n * best) > 0.03 * n * best) continue;
    const double w = p.magnitude > 0 ? p.magnitude : 0;
    weight += w;
    sum += w * (p.frequency_hz / n);
  }
  return weight > 0 ? sum / weight : best;
}

Tracker::Tracker(const TrackOptions& options, const HarmonicOptions& harmonic)
    : options_(options), harmonic_(harmonic) {
  set_.harmonic = harmonic.enabled;
}

bool Tracker::cancelled() const {
  return options_.cancel != nullptr && options_.cancel->load();
}

void Tracker::add(const PeakFrame& frame) {
  if (cancelled()) return;
  const std::size_t k = set_.frame_time_s.size();
  double f0 = 0;
  if (harmonic_.enabled) {
    if (harmonic_.f0_hz.empty()) {
      f0 = estimate_f0(frame.peaks, harmonic_);
    } else if (k < harmonic_.f0_hz.size()) {
      f0 = harmonic_.f0_hz[k];
    }
  }
  add(frame, f0);
}

// A track that can go on no more: kept, and labelled, or dropped. Its
// points are all it will have, so they take no more room than they need.
void Tracker::end(Open& open) {
  Track& t = open.track;
  if (!(duration_s(t) + kTimeSlack >= options_.min_duration_ms / 1000)) return;
  if (harmonic_.enabled) label(t, set_.f0_hz);
  t.points.shrink_to_fit();
  ended_.emplace_back(open.id, std::move(t));
}

void Tracker::add(const PeakFrame& frame, double f0_hz) {
  if (cancelled()) return;
  const std::size_t k = set_.frame_time_s.size();
  set_.frame_time_s.push_back(frame.time_s);
  if (harmonic_.enabled) set_.f0_hz.push_back(f0_hz);
  std::vector<std::size_t> chosen = strongest(frame.peaks, options_.max_tracks);
  std::sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
    const Peak& pa = frame.peaks[a];
    const Peak& pb = frame.peaks[b];
    if (pa.frequency_hz != pb.frequency_hz) {
      return pa.frequency_hz < pb.frequency_hz;
    }
    if (pa.magnitude != pb.magnitude) return pa.magnitude > pb.magnitude;
    return a < b;
  });
  // Tracks whose wait is over end for good.
  std::size_t still = 0;
  for (std::size_t t = 0; t < open_.size(); ++t) {
    const std::size_t last = open_[t].track.points.back().frame;
    const bool waited_too_long =
        last + 1 < k && frame.time_s - set_.frame_time_s[last + 1] >
                            options_.max_gap_ms / 1000 + kTimeSlack;
    if (waited_too_long) {
      end(open_[t]);
    } else {
      if (still != t) open_[still] = std::move(open_[t]);
      ++still;
    }
  }
  open_.resize(still);
  // Nearest pairs first, in frequency ratio; ties by track (the earlier
  // born), then peak.
  std::vector<Candidate> candidates;
  for (std::size_t t = 0; t < open_.size(); ++t) {
    const TrackPoint& last = open_[t].track.points.back();
    const Jump jump = jump_from(last.frequency_hz, k - last.frame, options_);
    for (std::size_t j = 0; j < chosen.size(); ++j) {
      const double f = frame.peaks[chosen[j]].frequency_hz;
      const double ratio =
          f > last.frequency_hz ? f / last.frequency_hz : last.frequency_hz / f;
      if (std::fabs(f - last.frequency_hz) <= jump.floor_hz ||
          ratio <= jump.ratio) {
        candidates.push_back({ratio, t, j});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) {
              if (a.distance != b.distance) return a.distance < b.distance;
              if (a.track != b.track) return a.track < b.track;
              return a.peak < b.peak;
            });
  std::vector<bool> peak_taken(chosen.size(), false);
  std::vector<bool> track_taken(open_.size(), false);
  for (const Candidate& c : candidates) {
    if (peak_taken[c.peak] || track_taken[c.track]) continue;
    peak_taken[c.peak] = true;
    track_taken[c.track] = true;
    open_[c.track].track.points.push_back(
        point_of(k, frame.time_s, frame.peaks[chosen[c.peak]]));
  }
  // Peaks that continue nothing are births, in frequency order.
  for (std::size_t j = 0; j < chosen.size(); ++j) {
    if (peak_taken[j]) continue;
    open_.push_back(
        {born_++, {{point_of(k, frame.time_s, frame.peaks[chosen[j]])}}});
  }
}

TrackSet Tracker::finish() {
  if (cancelled()) {
    *this = Tracker(options_, harmonic_);
    return {};
  }
  for (Open& o : open_) end(o);
  open_.clear();
  std::sort(ended_.begin(), ended_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  TrackSet set = std::move(set_);
  set.tracks.reserve(ended_.size());
  for (auto& [id, track] : ended_) set.tracks.push_back(std::move(track));
  ended_.clear();
  born_ = 0;
  set_ = TrackSet{};
  set_.harmonic = harmonic_.enabled;
  return set;
}

TrackSet track_peaks(const std::vector<PeakFrame>& frames,
                     const TrackOptions& options,
                     const HarmonicOptions& harmonic) {
  Tracker tracker(options, harmonic);
  for (const PeakFrame& frame : frames) tracker.add(frame);
  return tracker.finish();
}

}  // namespace dodudov::tracks
