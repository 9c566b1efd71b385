#include "tracks/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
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
// (ties: the lower), and the median distance of those points from it.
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
  track.inharmonicity_cents = median(cents);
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

TrackSet track_peaks(const std::vector<PeakFrame>& frames,
                     const TrackOptions& options,
                     const HarmonicOptions& harmonic) {
  std::vector<Track> tracks;
  std::vector<std::size_t> open;  // tracks that may still go on, ascending
  const auto cancelled = [&] {
    return options.cancel != nullptr && options.cancel->load();
  };
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (cancelled()) return {};
    const PeakFrame& frame = frames[k];
    std::vector<std::size_t> chosen =
        strongest(frame.peaks, options.max_tracks);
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
    std::vector<std::size_t> still;
    for (std::size_t t : open) {
      const std::size_t last = tracks[t].points.back().frame;
      const bool waited_too_long =
          last + 1 < k && frame.time_s - frames[last + 1].time_s >
                              options.max_gap_ms / 1000 + kTimeSlack;
      if (!waited_too_long) still.push_back(t);
    }
    open = std::move(still);
    // Nearest pairs first, in frequency ratio; ties by track, then peak.
    std::vector<Candidate> candidates;
    for (std::size_t t : open) {
      const TrackPoint& last = tracks[t].points.back();
      const Jump jump = jump_from(last.frequency_hz, k - last.frame, options);
      for (std::size_t j = 0; j < chosen.size(); ++j) {
        const double f = frame.peaks[chosen[j]].frequency_hz;
        const double ratio = f > last.frequency_hz ? f / last.frequency_hz
                                                   : last.frequency_hz / f;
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
    std::map<std::size_t, bool> track_taken;
    for (const Candidate& c : candidates) {
      if (peak_taken[c.peak] || track_taken[c.track]) continue;
      peak_taken[c.peak] = true;
      track_taken[c.track] = true;
      tracks[c.track].points.push_back(
          point_of(k, frame.time_s, frame.peaks[chosen[c.peak]]));
    }
    // Peaks that continue nothing are births, in frequency order.
    for (std::size_t j = 0; j < chosen.size(); ++j) {
      if (peak_taken[j]) continue;
      open.push_back(tracks.size());
      tracks.push_back({{point_of(k, frame.time_s, frame.peaks[chosen[j]])}});
    }
  }
  TrackSet set;
  for (const PeakFrame& frame : frames)
    set.frame_time_s.push_back(frame.time_s);
  for (Track& t : tracks) {
    if (duration_s(t) + kTimeSlack >= options.min_duration_ms / 1000) {
      set.tracks.push_back(std::move(t));
    }
  }
  if (harmonic.enabled) {
    set.harmonic = true;
    if (harmonic.f0_hz.empty()) {
      for (const PeakFrame& frame : frames) {
        if (cancelled()) return {};
        set.f0_hz.push_back(estimate_f0(frame.peaks, harmonic));
      }
    } else {
      set.f0_hz = harmonic.f0_hz;
      set.f0_hz.resize(frames.size(), 0.0);
    }
    for (Track& t : set.tracks) label(t, set.f0_hz);
  }
  return set;
}

}  // namespace dodudov::tracks
