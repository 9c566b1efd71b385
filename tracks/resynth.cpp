#include "tracks/resynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dodudov::tracks {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

double radians(double degrees) { return degrees * (kPi / 180); }

}  // namespace

TrackSynth::TrackSynth(const std::vector<Track>& tracks,
                       const SynthOptions& options)
    : rate_(options.rate) {
  const double s = options.time_scale;
  const double fade = options.fade_ms / 1000;
  // Measured phases belong to the measured times and frequencies only.
  const bool measured_phase = s == 1 && options.pitch_scale == 1;
  double end = -1;
  for (const Track& track : tracks) {
    if (track.points.empty()) continue;
    Oscillator osc;
    const auto omega = [&](const TrackPoint& p) {
      return kTwoPi * p.frequency_hz * options.pitch_scale;
    };
    const TrackPoint& first = track.points.front();
    const double t_first = first.time_s * s;
    double phase = radians(first.phase_deg);
    if (fade > 0) {
      const double w = omega(first);
      osc.segments.push_back({t_first - fade, phase - w * fade, w, 0, 0, 0,
                              first.magnitude / fade});
    }
    for (std::size_t i = 0; i + 1 < track.points.size(); ++i) {
      const TrackPoint& p = track.points[i];
      const TrackPoint& q = track.points[i + 1];
      const double t0 = p.time_s * s;
      const double T = q.time_s * s - t0;
      if (!(T > 0)) continue;
      const double w0 = omega(p);
      const double w1 = omega(q);
      double a = (w1 - w0) / (2 * T);
      double b = 0;
      double next = std::fmod(phase + (w0 + w1) * T / 2, kTwoPi);
      if (measured_phase) {
        // The unwrapping M that makes the phase's second derivative
        // smallest over the segment.
        phase = radians(p.phase_deg);
        const double target = radians(q.phase_deg);
        const double m = std::floor(
            ((phase + w0 * T - target) + (w1 - w0) * T / 2) / kTwoPi + 0.5);
        const double d = target + kTwoPi * m - phase - w0 * T;
        a = 3 * d / (T * T) - (w1 - w0) / T;
        b = -2 * d / (T * T * T) + (w1 - w0) / (T * T);
        next = target;
      }
      osc.segments.push_back(
          {t0, phase, w0, a, b, p.magnitude, (q.magnitude - p.magnitude) / T});
      phase = next;
    }
    const TrackPoint& last = track.points.back();
    const double t_last = last.time_s * s;
    if (measured_phase) phase = radians(last.phase_deg);
    osc.segments.push_back({t_last, phase, omega(last), 0, 0, last.magnitude,
                            fade > 0 ? -last.magnitude / fade : 0});
    osc.end_s = t_last + fade;
    end = std::max(end, osc.end_s);
    oscillators_.push_back(std::move(osc));
  }
  length_ =
      end < 0 ? 0 : static_cast<std::int64_t>(std::floor(end * rate_)) + 1;
}

void TrackSynth::render(std::int64_t start, std::int64_t count,
                        double* out) const {
  std::fill(out, out + count, 0.0);
  const double rate = rate_;
  for (const Oscillator& osc : oscillators_) {
    const auto first =
        std::max(start, static_cast<std::int64_t>(
                            std::ceil(osc.segments.front().start_s * rate)));
    const auto last =
        std::min(start + count - 1,
                 static_cast<std::int64_t>(std::floor(osc.end_s * rate)));
    std::size_t k = 0;
    for (std::int64_t j = first; j <= last; ++j) {
      const double t = static_cast<double>(j) / rate;
      if (t < osc.segments.front().start_s || t > osc.end_s) continue;
      while (k + 1 < osc.segments.size() && osc.segments[k + 1].start_s <= t) {
        ++k;
      }
      const Segment& g = osc.segments[k];
      const double tau = t - g.start_s;
      const double amp = std::max(0.0, g.amp + tau * g.slope);
      const double theta = g.phase + tau * (g.w + tau * (g.a + tau * g.b));
      out[j - start] += amp * std::sin(theta);
    }
  }
}

double fit_scale(double peak) { return peak > 1 ? 1 / peak : 1; }

void scale_to_fit(std::vector<double>& samples) {
  double peak = 0;
  for (const double x : samples) peak = std::max(peak, std::fabs(x));
  const double scale = fit_scale(peak);
  if (scale != 1) {
    for (double& x : samples) x *= scale;
  }
}

}  // namespace dodudov::tracks
