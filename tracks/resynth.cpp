#include "tracks/resynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace dodudov::tracks {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// fmod is exact: a phase within a turn is unchanged, and 1e308 degrees is
// the angle it names, not radians so large that the turning of the sine is
// lost in their rounding.
double radians(double degrees) { return std::fmod(degrees, 360) * (kPi / 180); }

// A segment shorter than this gets no cubic of its own, whose coefficients
// divide by the cube of its duration: it is far below a sample at any rate
// and below any two times that six decimals tell apart.
constexpr double kShortestSegment = 1e-9;

// Magnitudes whose sum could pass 2^512 are scaled down by a power of two:
// far above any sound, and far enough below the largest double that their
// slopes over the shortest segment stay finite.
constexpr int kLargestExponent = 512;

bool playable(const TrackPoint& p) {
  return p.time_s >= 0 && std::isfinite(p.time_s) &&
         std::isfinite(p.frequency_hz) && p.magnitude >= 0 &&
         std::isfinite(p.magnitude) && std::isfinite(p.phase_deg);
}

}  // namespace

TrackSynth::TrackSynth(const std::vector<Track>& tracks,
                       const SynthOptions& options) noexcept
    : rate_(options.rate), fade_s_(options.fade_ms / 1000) {
  try {
    build(tracks, options);
  } catch (const std::bad_alloc&) {
    status_ = SynthStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    status_ = SynthStatus::kOutOfMemory;
  }
  if (status_ != SynthStatus::kOk) {
    oscillators_.clear();
    length_ = 0;
  }
}

void TrackSynth::build(const std::vector<Track>& tracks,
                       const SynthOptions& options) {
  const double s = options.time_scale;
  const double fade = options.fade_ms / 1000;
  const double nyquist = options.rate / 2.0;
  // Measured phases belong to the measured times and frequencies only.
  const bool measured_phase = s == 1 && options.pitch_scale == 1;
  // Half the rate aliases too: a sine there is a phase's sine times the
  // alternating samples, at no amplitude of its own.
  const auto above = [&](const TrackPoint& p) {
    return !(std::fabs(p.frequency_hz * options.pitch_scale) < nyquist);
  };
  // How far from p to q the line of their frequencies crosses half the
  // rate, when one of them is below and the other not: from 0 to 1, and 1
  // when p's scaled frequency is no double (the fraction is not a number).
  const auto crossing = [&](const TrackPoint& p, const TrackPoint& q) {
    const double f0 = std::fabs(p.frequency_hz * options.pitch_scale);
    const double f1 = std::fabs(q.frequency_hz * options.pitch_scale);
    const double r = (nyquist - f0) / (f1 - f0);
    return r >= 0 && r <= 1 ? r : 1.0;
  };
  // When the track is at half the rate or above: from a point to that
  // crossing, or on to the next point; the fades before the first point
  // and after the last keep those points' frequencies. In time order, as
  // the points are; spans less than two fades apart are one, as the track
  // could not come back to full amplitude between them.
  const auto silences = [&](const Track& track) {
    std::vector<Silence> spans;
    const std::vector<TrackPoint>& points = track.points;
    if (above(points.front())) {
      const double t = points.front().time_s * s;
      spans.push_back({t - fade, t});
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const TrackPoint& p = points[i];
      const TrackPoint& q = points[i + 1];
      if (!above(p) && !above(q)) continue;
      const double t0 = p.time_s * s;
      const double t1 = q.time_s * s;
      Silence span{t0, t1};
      if (above(p) != above(q)) {
        (above(p) ? span.to_s : span.from_s) = t0 + (t1 - t0) * crossing(p, q);
      }
      spans.push_back(span);
    }
    if (above(points.back())) {
      const double t = points.back().time_s * s;
      spans.push_back({t, t + fade});
    }
    std::vector<Silence> merged;
    for (const Silence& span : spans) {
      if (!merged.empty() && span.from_s <= merged.back().to_s + 2 * fade) {
        merged.back().to_s = std::max(merged.back().to_s, span.to_s);
      } else {
        merged.push_back(span);
      }
    }
    return merged;
  };
  // The sound's end, and which tracks are played: every track counts for
  // the length, so that leaving one out does not shorten the sound.
  double end = -1;
  std::vector<bool> audible(tracks.size(), false);
  double largest = 0;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const Track& track = tracks[k];
    if (track.points.empty()) continue;
    std::size_t high = 0;
    for (const TrackPoint& p : track.points) {
      if (!playable(p)) {
        status_ = SynthStatus::kBadPoint;
        return;
      }
      if (above(p)) ++high;
    }
    end = std::max(end, track.points.back().time_s * s + fade);
    if (high > 0) ++silenced_;
    if (high < track.points.size()) {
      audible[k] = true;
      for (const TrackPoint& p : track.points) {
        largest = std::max(largest, p.magnitude);
      }
    }
  }
  seconds_ = std::max(end, 0.0);
  if (!(end <= kMaxSeconds)) {
    status_ = SynthStatus::kTooLong;
    return;
  }
  // No sample is louder than the sum of the tracks' largest magnitudes,
  // added here relative to the largest of all so that it cannot overflow.
  int largest_exponent = 0;
  std::frexp(largest, &largest_exponent);
  double bound = 0;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    if (!audible[k]) continue;
    double loudest = 0;
    for (const TrackPoint& p : tracks[k].points) {
      loudest = std::max(loudest, p.magnitude);
    }
    bound += std::ldexp(loudest, -largest_exponent);
  }
  int bound_exponent = 0;
  std::frexp(bound, &bound_exponent);
  if (largest_exponent + bound_exponent > kLargestExponent) {
    shift_ = largest_exponent + bound_exponent;
  }
  const auto magnitude = [&](const TrackPoint& p) {
    return std::ldexp(p.magnitude, -shift_);
  };
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    if (!audible[k]) continue;
    const Track& track = tracks[k];
    Oscillator osc;
    osc.silences = silences(track);
    // A point at half the rate or above is silent: its oscillator turns at
    // half the rate, so that no frequency, however large, takes the phase
    // past the doubles.
    const auto omega = [&](const TrackPoint& p) {
      return above(p) ? kTwoPi * nyquist
                      : kTwoPi * p.frequency_hz * options.pitch_scale;
    };
    const std::vector<TrackPoint>& points = track.points;
    // The phase at each point: measured, or integrated from the first along
    // the line of the frequencies, silent stretches too, so that a track
    // comes back from one where it would have been; held where that is no
    // double.
    std::vector<double> phases(points.size());
    phases[0] = radians(points[0].phase_deg);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const TrackPoint& p = points[i - 1];
      const TrackPoint& q = points[i];
      const double T = q.time_s * s - p.time_s * s;
      if (measured_phase) {
        phases[i] = radians(q.phase_deg);
      } else if (!(T >= kShortestSegment)) {
        phases[i] = phases[i - 1];
      } else {
        const double w0 = kTwoPi * p.frequency_hz * options.pitch_scale;
        const double w1 = kTwoPi * q.frequency_hz * options.pitch_scale;
        phases[i] = std::fmod(phases[i - 1] + (w0 + w1) * T / 2, kTwoPi);
        if (!std::isfinite(phases[i])) phases[i] = phases[i - 1];
      }
    }
    // The points, and where the line of frequencies between two of them
    // crosses half the rate a knot more, at half the rate and with no phase
    // of its own: the side that is heard plays that line up to it.
    struct Knot {
      double t;
      double w;
      double amp;
      bool has_phase;
      double phase;
    };
    std::vector<Knot> knots;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& q = points[i];
      if (i > 0 && above(points[i - 1]) != above(q)) {
        const TrackPoint& p = points[i - 1];
        const double r = crossing(p, q);
        const double t0 = p.time_s * s;
        knots.push_back({t0 + (q.time_s * s - t0) * r, kTwoPi * nyquist,
                         magnitude(p) + (magnitude(q) - magnitude(p)) * r,
                         false, 0});
      }
      knots.push_back({q.time_s * s, omega(q), magnitude(q), true, phases[i]});
    }
    const Knot& first = knots.front();
    const double t_first = first.t;
    if (fade > 0) {
      const double w = first.w;
      osc.segments.push_back({t_first - fade, first.phase - w * fade, w, 0, 0,
                              0, first.amp / fade});
    }
    for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
      const Knot& p = knots[i];
      const Knot& q = knots[i + 1];
      const double t0 = p.t;
      const double T = q.t - t0;
      if (!(T >= kShortestSegment)) continue;
      const double w0 = p.w;
      const double w1 = q.w;
      double a = (w1 - w0) / (2 * T);
      double b = 0;
      // From a crossing, the phase that meets q's.
      double phase = p.has_phase ? p.phase : q.phase - (w0 + w1) * T / 2;
      if (measured_phase && p.has_phase && q.has_phase) {
        // The unwrapping M that makes the phase's second derivative
        // smallest over the segment.
        const double target = q.phase;
        const double m = std::floor(
            ((phase + w0 * T - target) + (w1 - w0) * T / 2) / kTwoPi + 0.5);
        const double d = target + kTwoPi * m - phase - w0 * T;
        a = 3 * d / (T * T) - (w1 - w0) / T;
        b = -2 * d / (T * T * T) + (w1 - w0) / (T * T);
      }
      osc.segments.push_back({t0, phase, w0, a, b, p.amp, (q.amp - p.amp) / T});
    }
    const Knot& last = knots.back();
    const double t_last = last.t;
    osc.segments.push_back({t_last, last.phase, last.w, 0, 0, last.amp,
                            fade > 0 ? -last.amp / fade : 0});
    osc.end_s = t_last + fade;
    oscillators_.push_back(std::move(osc));
  }
  length_ =
      end < 0 ? 0 : static_cast<std::int64_t>(std::floor(end * rate_)) + 1;
}

void TrackSynth::render(std::int64_t start, std::int64_t count,
                        double* out) const noexcept {
  std::fill(out, out + count, 0.0);
  const double rate = rate_;
  for (const Oscillator& osc : oscillators_) {
    // Both ends lie within the sound, which lasts at most kMaxSeconds.
    const double from = std::ceil(osc.segments.front().start_s * rate);
    const std::int64_t first = from > static_cast<double>(start)
                                   ? static_cast<std::int64_t>(from)
                                   : start;
    const auto last =
        std::min(start + count - 1,
                 static_cast<std::int64_t>(std::floor(osc.end_s * rate)));
    std::size_t k = 0;
    std::size_t m = 0;
    for (std::int64_t j = first; j <= last; ++j) {
      const double t = static_cast<double>(j) / rate;
      if (t < osc.segments.front().start_s || t > osc.end_s) continue;
      while (k + 1 < osc.segments.size() && osc.segments[k + 1].start_s <= t) {
        ++k;
      }
      const Segment& g = osc.segments[k];
      const double tau = t - g.start_s;
      double amp = std::max(0.0, g.amp + tau * g.slope);
      if (!osc.silences.empty()) {
        // Silent within a span, faded linearly over the fade next to it;
        // the spans are far enough apart that only the nearest counts.
        while (m < osc.silences.size() && osc.silences[m].to_s + fade_s_ < t) {
          ++m;
        }
        if (m < osc.silences.size()) {
          const Silence& z = osc.silences[m];
          const double d =
              t < z.from_s ? z.from_s - t : (t > z.to_s ? t - z.to_s : 0.0);
          if (d == 0) {
            amp = 0;
          } else if (d < fade_s_) {
            amp *= d / fade_s_;
          }
        }
      }
      const double theta = g.phase + tau * (g.w + tau * (g.a + tau * g.b));
      out[j - start] += amp * std::sin(theta);
    }
  }
}

void TrackSynth::fit(double peak, double* samples,
                     std::int64_t count) const noexcept {
  // The sum is 2^shift_ times the samples, louder than full scale when
  // peak passes 2^-shift_; powers of two scale exactly, so the scaled-down
  // magnitudes give the bits that the sum itself would.
  if (peak > std::ldexp(1.0, -shift_)) {
    const double scale = 1 / peak;
    for (std::int64_t j = 0; j < count; ++j) samples[j] *= scale;
  } else if (shift_ != 0) {
    for (std::int64_t j = 0; j < count; ++j) {
      samples[j] = std::ldexp(samples[j], shift_);
    }
  }
}

void TrackSynth::scale_to_fit(std::vector<double>& samples) const noexcept {
  double peak = 0;
  for (const double x : samples) peak = std::max(peak, std::fabs(x));
  fit(peak, samples.data(), static_cast<std::int64_t>(samples.size()));
}

}  // namespace dodudov::tracks
