// Resynthesis of tracks against sines computed here sample by sample.
#include "tracks/resynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tracks/tracker.h"

namespace dodudov::tracks {
namespace {

constexpr int kRate = 44100;
constexpr double kHop = 0.01;

// A track with a point every 10 ms from first to last seconds, each point's
// phase that of the signal whose phase (radians) is theta(t).
Track track_of(double first, double last,
               const std::function<double(double)>& frequency,
               const std::function<double(double)>& theta, double magnitude) {
  Track t;
  const int n = static_cast<int>(std::lround((last - first) / kHop));
  for (int k = 0; k <= n; ++k) {
    const double time = first + k * kHop;
    const double degrees = std::remainder(theta(time), 2 * M_PI) * 180 / M_PI;
    t.points.push_back({static_cast<std::size_t>(k), time, frequency(time),
                        magnitude, 20 * std::log10(magnitude), degrees});
  }
  return t;
}

std::vector<double> render_all(const TrackSynth& synth) {
  std::vector<double> out(static_cast<std::size_t>(synth.length()));
  synth.render(0, synth.length(), out.data());
  return out;
}

// 0.5 sin(30 deg + 2 pi 440 (t - 0.1)) from 0.1 to 0.6 s.
constexpr double kF = 440;
constexpr double kA = 0.5;
constexpr double kStart = 0.1;
constexpr double kEnd = 0.6;
double steady_theta(double t) {
  return M_PI / 6 + 2 * M_PI * kF * (t - kStart);
}
Track steady() {
  return track_of(
      kStart, kEnd, [](double) { return kF; }, steady_theta, kA);
}

TEST(Resynth, SteadyTrackIsTheSine) {
  const TrackSynth synth({steady()}, {});
  const std::vector<double> out = render_all(synth);
  EXPECT_EQ(synth.length(),
            static_cast<std::int64_t>(std::floor((kEnd + 0.005) * kRate)) + 1);
  double worst = 0;
  for (auto j = static_cast<std::int64_t>(std::ceil(kStart * kRate));
       j <= static_cast<std::int64_t>(kEnd * kRate); ++j) {
    const double t = static_cast<double>(j) / kRate;
    worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(j)] -
                                      kA * std::sin(steady_theta(t))));
  }
  // The phases held to a few units in the last place of a degree.
  EXPECT_LT(worst, 1e-9);
}

TEST(Resynth, FadesRampBeforeBirthAndAfterDeath) {
  SynthOptions options;
  options.fade_ms = 10;
  const std::vector<double> out = render_all(TrackSynth({steady()}, options));
  for (std::size_t j = 0; j < out.size(); ++j) {
    const double t = static_cast<double>(j) / kRate;
    double envelope = kA;
    if (t < kStart) envelope = kA * std::max(0.0, (t - kStart + 0.01) / 0.01);
    if (t > kEnd) envelope = kA * std::max(0.0, (kEnd + 0.01 - t) / 0.01);
    // Within the fades the sine goes on at the track's ends' frequency and
    // phase, under the ramp.
    ASSERT_NEAR(out[j], envelope * std::sin(steady_theta(t)), 1e-9) << t;
  }
  // Without fades nothing sounds outside the track.
  options.fade_ms = 0;
  const std::vector<double> bare = render_all(TrackSynth({steady()}, options));
  EXPECT_EQ(bare.size(), static_cast<std::size_t>(kEnd * kRate) + 1);
  for (std::size_t j = 0; j < static_cast<std::size_t>(kStart * kRate); ++j) {
    ASSERT_EQ(bare[j], 0.0) << j;
  }
}

// The largest step from one sample to the next, and what a sine of the
// amplitude at the highest frequency may step at most.
double largest_step(const std::vector<double>& out) {
  double step = 0;
  for (std::size_t j = 1; j < out.size(); ++j) {
    step = std::max(step, std::fabs(out[j] - out[j - 1]));
  }
  return step;
}

TEST(Resynth, MovingTrackTurnsWithoutClicks) {
  // A glide of an octave in 0.5 s and a vibrato of 50 cents at 6 Hz, each
  // with the phases of its true signal at the points.
  const auto glide_f = [](double t) { return 440 * std::exp2(t / 0.5); };
  const auto glide_theta = [](double t) {
    return 2 * M_PI * 440 * 0.5 / std::log(2) * (std::exp2(t / 0.5) - 1);
  };
  const auto vib_f = [](double t) {
    return 440 * (1 + 0.03 * std::sin(2 * M_PI * 6 * t));
  };
  const auto vib_theta = [](double t) {
    return 2 * M_PI * 440 *
           (t - 0.03 / (2 * M_PI * 6) * (std::cos(2 * M_PI * 6 * t) - 1));
  };
  struct Case {
    Track track;
    std::function<double(double)> theta;
    double highest_hz;
  };
  const Case cases[] = {
      {track_of(0, 0.5, glide_f, glide_theta, kA), glide_theta, 880},
      {track_of(0, 1.0, vib_f, vib_theta, kA), vib_theta, 440 * 1.03},
  };
  for (const Case& c : cases) {
    SynthOptions options;
    options.fade_ms = 0;
    const std::vector<double> out = render_all(TrackSynth({c.track}, options));
    // A sine of amplitude a and frequency f steps at most a 2 pi f / rate.
    EXPECT_LT(largest_step(out), kA * 2 * M_PI * c.highest_hz / kRate * 1.001);
    // And the cubic phase stays near the true one between the points.
    double worst = 0;
    for (std::size_t j = 0; j < out.size(); ++j) {
      const double t = static_cast<double>(j) / kRate;
      worst = std::max(worst, std::fabs(out[j] - kA * std::sin(c.theta(t))));
    }
    EXPECT_LT(worst, 1e-3 * kA);
  }
}

TEST(Resynth, BridgedGapIsPlayedThrough) {
  Track t = steady();
  // Drop the points of 0.31, 0.32 and 0.33 s.
  t.points.erase(t.points.begin() + 21, t.points.begin() + 24);
  SynthOptions options;
  const std::vector<double> out = render_all(TrackSynth({t}, options));
  for (std::size_t j = static_cast<std::size_t>(0.30 * kRate);
       j <= static_cast<std::size_t>(0.34 * kRate); ++j) {
    ASSERT_NEAR(out[j], kA * std::sin(steady_theta(double(j) / kRate)), 1e-9);
  }
}

TEST(Resynth, TimeAndPitchScaleKeepAContinuousPhase) {
  struct Case {
    double time_scale;
    double pitch_scale;
  };
  for (const Case c : {Case{2, 1}, Case{0.5, 1}, Case{1, 2}, Case{3, 0.75}}) {
    SynthOptions options;
    options.time_scale = c.time_scale;
    options.pitch_scale = c.pitch_scale;
    options.fade_ms = 0;
    const TrackSynth synth({steady()}, options);
    const std::vector<double> out = render_all(synth);
    EXPECT_EQ(
        synth.length(),
        static_cast<std::int64_t>(std::floor(kEnd * c.time_scale * kRate)) + 1);
    // The sine of the scaled frequency from the first point's phase.
    double worst = 0;
    for (auto j = static_cast<std::int64_t>(
             std::ceil(kStart * c.time_scale * kRate));
         j < synth.length(); ++j) {
      const double t = static_cast<double>(j) / kRate;
      const double theta = M_PI / 6 + 2 * M_PI * kF * c.pitch_scale *
                                          (t - kStart * c.time_scale);
      worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(j)] -
                                        kA * std::sin(theta)));
    }
    EXPECT_LT(worst, 1e-9) << c.time_scale << " " << c.pitch_scale;
  }
}

TEST(Resynth, BlocksGiveTheSameSamples) {
  const Track glide = track_of(
      0.02, 0.4, [](double t) { return 300 + 500 * t; },
      [](double t) { return 2 * M_PI * (300 * t + 250 * t * t); }, 0.25);
  const TrackSynth synth({steady(), glide}, {});
  const std::vector<double> whole = render_all(synth);
  for (const std::int64_t block : {1, 7, 4096}) {
    std::vector<double> pieces(whole.size());
    for (std::int64_t s = 0; s < synth.length(); s += block) {
      synth.render(s, std::min(block, synth.length() - s), pieces.data() + s);
    }
    EXPECT_EQ(pieces, whole) << block;
  }
  EXPECT_EQ(TrackSynth({}, {}).length(), 0);
}

}  // namespace
}  // namespace dodudov::tracks
