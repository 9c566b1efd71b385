// Resynthesis of tracks against sines computed here sample by sample.
#include "tracks/resynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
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
  // And a chirp of 10 kHz a second, 100 Hz a segment: the phase turns half
  // a cycle more over each than at its start's frequency, which the choice
  // of the unwrapping must take in. Its phase is a quadratic, which the
  // cubic meets exactly.
  const auto chirp_f = [](double t) { return 440 + 10000 * t; };
  const auto chirp_theta = [](double t) {
    return 2 * M_PI * (440 * t + 5000 * t * t);
  };
  const Case cases[] = {
      {track_of(0, 0.5, glide_f, glide_theta, kA), glide_theta, 880},
      {track_of(0, 1.0, vib_f, vib_theta, kA), vib_theta, 440 * 1.03},
      {track_of(0, 0.1, chirp_f, chirp_theta, kA), chirp_theta, 1440},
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
  // A track without points plays nothing and takes no time.
  EXPECT_EQ(render_all(TrackSynth({Track{}, steady(), Track{}}, {})),
            render_all(TrackSynth({steady()}, {})));
}

// A track of two points, at first and last seconds, of one frequency,
// magnitude and phase.
Track two_points(double first, double last, double frequency, double magnitude,
                 double phase_deg = 0) {
  Track t;
  t.points = {{0, first, frequency, magnitude, 0, phase_deg},
              {1, last, frequency, magnitude, 0, phase_deg}};
  return t;
}

TEST(Resynth, WhatCannotBePlayedIsAStatusAndNoSound) {
  // The sound may last a day, 86400 s, to the end of the last fade (5 ms).
  SynthOptions slow;
  slow.rate = 1000;
  const TrackSynth day({two_points(0, 86399.99, 100, 0.5)}, slow);
  EXPECT_EQ(day.status(), SynthStatus::kOk);
  EXPECT_EQ(day.length(), 86399995 + 1);
  struct Case {
    Track track;
    double time_scale;
    SynthStatus status;
    double seconds;  // when the last fade would end, for kTooLong
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {two_points(0, 86400, 100, 0.5), 1, SynthStatus::kTooLong, 86400.005},
      {two_points(0, 1e15, 100, 0.5), 1, SynthStatus::kTooLong, 1e15},
      {two_points(1, 864.1, 100, 0.5), 100, SynthStatus::kTooLong, 86410.005},
      {two_points(0, 1e308, 100, 0.5), 100, SynthStatus::kTooLong, INFINITY},
      {two_points(-1, 1, 100, 0.5), 1, SynthStatus::kBadPoint, 0},
      {two_points(nan, 1, 100, 0.5), 1, SynthStatus::kBadPoint, 0},
      {two_points(0, 1, nan, 0.5), 1, SynthStatus::kBadPoint, 0},
      {two_points(0, 1, INFINITY, 0.5), 1, SynthStatus::kBadPoint, 0},
      {two_points(0, 1, 100, -0.5), 1, SynthStatus::kBadPoint, 0},
      {two_points(0, 1, 100, INFINITY), 1, SynthStatus::kBadPoint, 0},
      {two_points(0, 1, 100, 0.5, nan), 1, SynthStatus::kBadPoint, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.points[1].time_s);
    SynthOptions options;
    options.time_scale = c.time_scale;
    // A playable track beside it, which is not played either.
    const TrackSynth synth({steady(), c.track}, options);
    EXPECT_EQ(synth.status(), c.status);
    EXPECT_EQ(synth.length(), 0);
    if (c.status == SynthStatus::kTooLong) {
      EXPECT_DOUBLE_EQ(synth.seconds(), c.seconds);
    }
    std::vector<double> out(100, 1.0);
    synth.render(4000, 100, out.data());
    EXPECT_EQ(out, std::vector<double>(100, 0.0));
  }
}

std::vector<double> fitted(const std::vector<Track>& tracks,
                           const SynthOptions& options = {}) {
  const TrackSynth synth(tracks, options);
  EXPECT_EQ(synth.status(), SynthStatus::kOk);
  std::vector<double> out = render_all(synth);
  synth.scale_to_fit(out);
  return out;
}

TEST(Resynth, AnyFiniteMagnitudesPlayByTheirRatio) {
  // Two in phase, 0.75 each: 1.5, scaled down to full scale; and quieter.
  const std::vector<double> loud = fitted(
      {two_points(0.1, 0.3, 440, 0.75), two_points(0.1, 0.3, 440, 0.75)});
  const std::vector<double> quiet = fitted({two_points(0.1, 0.3, 440, 0.25)});
  double peak = 0;
  for (const double x : loud) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 1);
  // Magnitudes a power of two apart play the same bits, however large.
  for (const int exponent : {600, 1020}) {
    SCOPED_TRACE(exponent);
    const double a = std::ldexp(0.75, exponent);
    EXPECT_EQ(
        fitted({two_points(0.1, 0.3, 440, a), two_points(0.1, 0.3, 440, a)}),
        loud);
  }
  // The largest doubles: no overflow to infinity, nor NaN after.
  const std::vector<double> largest = fitted(
      {two_points(0.1, 0.3, 440, 1.7e308), two_points(0.1, 0.3, 440, 1.7e308),
       two_points(0.1, 0.3, 440, 1.7e308)});
  ASSERT_EQ(largest.size(), loud.size());
  for (std::size_t j = 0; j < loud.size(); ++j) {
    ASSERT_NEAR(largest[j], loud[j], 1e-12) << j;
  }
  // A sum that does not reach full scale keeps its magnitudes.
  const Track soft = two_points(0.1, 0.3, 440, 0.25);
  EXPECT_EQ(quiet, render_all(TrackSynth({soft}, {})));
  // Also when a loud track, of one point between two samples and without
  // fades, sounds nowhere: the magnitudes were taken down for it, and are
  // given back exactly, in the samples given and not one more.
  SynthOptions bare;
  bare.fade_ms = 0;
  Track unheard;
  unheard.points = {{0, 0.2000001, 440, std::ldexp(1, 600), 0, 0}};
  const TrackSynth both({soft, unheard}, bare);
  std::vector<double> given_back = render_all(both);
  double soft_peak = 0;
  for (const double x : given_back) {
    soft_peak = std::max(soft_peak, std::fabs(x));
  }
  given_back.push_back(-5);
  both.fit(soft_peak, given_back.data(),
           static_cast<std::int64_t>(given_back.size()) - 1);
  EXPECT_EQ(given_back.back(), -5);
  given_back.pop_back();
  EXPECT_EQ(given_back, render_all(TrackSynth({soft}, bare)));
}

TEST(Resynth, PhasesAreAnglesReducedExactly) {
  // fmod is exact: these play the same bits as the angle within a turn.
  struct Case {
    double phase;
    double within_a_turn;
  };
  const Case cases[] = {{1e308, std::fmod(1e308, 360)},
                        {3690, 90},
                        {-370, -10},
                        {-1e20, std::fmod(-1e20, 360)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    for (const double time_scale : {1.0, 2.0}) {
      SynthOptions options;
      options.time_scale = time_scale;
      EXPECT_EQ(
          render_all(
              TrackSynth({two_points(0.1, 0.2, 440, 0.5, c.phase)}, options)),
          render_all(TrackSynth(
              {two_points(0.1, 0.2, 440, 0.5, c.within_a_turn)}, options)));
    }
  }
  // And the sine turns as it should, rather than standing still.
  const std::vector<double> out =
      render_all(TrackSynth({two_points(0.1, 0.2, 440, 0.5, 1e308)}, {}));
  const double phase = std::fmod(1e308, 360) * M_PI / 180;
  for (std::size_t j = 4410; j <= 8820; ++j) {
    const double t = static_cast<double>(j) / kRate;
    ASSERT_NEAR(out[j], 0.5 * std::sin(phase + 2 * M_PI * 440 * (t - 0.1)),
                1e-9)
        << j;
  }
}

TEST(Resynth, TracksNowhereBelowHalfTheRateAreLeftOut) {
  SynthOptions options;
  options.rate = 8000;
  const Track low = two_points(0.1, 0.2, 440, 0.25);
  struct Case {
    std::vector<Track> tracks;
    double pitch_scale;
    std::size_t silenced;
  };
  const Case cases[] = {
      {{low, two_points(0.1, 0.5, 4000.5, 0.25)}, 1, 1},
      // Half the rate exactly aliases too.
      {{low, two_points(0.1, 0.5, 4000, 0.25)}, 1, 1},
      // Nor does a silent track's magnitude count for the fitting.
      {{two_points(0.1, 0.5, 4000.5, 1e300), low}, 1, 1},
      {{two_points(0.1, 0.5, 5000, 0.25), low,
        two_points(0.1, 0.5, 4100, 0.25)},
       1,
       2},
      {{low, two_points(0.1, 0.5, 2000, 0.25)}, 2, 1},
  };
  for (const Case& c : cases) {
    options.pitch_scale = c.pitch_scale;
    const TrackSynth synth(c.tracks, options);
    EXPECT_EQ(synth.status(), SynthStatus::kOk);
    EXPECT_EQ(synth.silenced(), c.silenced);
    // The sound still lasts to the end of every track, silent where none
    // is left.
    EXPECT_EQ(synth.length(), 4041);
    std::vector<double> alone = render_all(TrackSynth({low}, options));
    alone.resize(4041, 0.0);
    EXPECT_EQ(render_all(synth), alone);
  }
  // Just below half the rate, a track is played.
  options.pitch_scale = 1;
  EXPECT_EQ(
      TrackSynth({two_points(0.1, 0.2, 3999.99, 0.25)}, options).silenced(),
      0U);
}

// A track by its points (time, frequency), magnitude 0.5, the phases those
// of the sine whose frequency is the line between them.
Track glide(const std::vector<std::pair<double, double>>& points) {
  Track t;
  double theta = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k > 0) {
      theta += M_PI * (points[k - 1].second + points[k].second) *
               (points[k].first - points[k - 1].first);
    }
    const double degrees = std::remainder(theta, 2 * M_PI) * 180 / M_PI;
    t.points.push_back(
        {k, points[k].first, points[k].second, 0.5, -6.0206, degrees});
  }
  return t;
}

TEST(Resynth, WhereATrackReachesHalfTheRateItFadesToSilence) {
  // Rendered at twice the rate, nothing is near half of it: that sound,
  // at the same instants, times a gain that is 0 over each span and goes
  // linearly to 1 over the fade on either side, is what is heard.
  const Track up_and_down = glide({{0.1, 3000}, {0.3, 5000}, {0.5, 3000}});
  const Track dip = glide({{0.1, 3000},
                           {0.2, 5000},
                           {0.204, 3000},
                           {0.208, 5000},
                           {0.3, 5000},
                           {0.4, 3000}});
  struct Case {
    const char* name;
    Track track;
    int rate;
    double time_scale;
    double pitch_scale;
    double fade_ms;
    std::vector<std::pair<double, double>> spans;  // silent, in seconds
  };
  const Case cases[] = {
      // Half of 8100/s, 4050 Hz, is crossed at 0.205 s and at 0.395 s.
      {"up and down", up_and_down, 8100, 1, 1, 5, {{0.205, 0.395}}},
      {"no fade", up_and_down, 8100, 1, 1, 0, {{0.205, 0.395}}},
      {"twice as long", up_and_down, 8100, 2, 1, 5, {{0.41, 0.79}}},
      {"an octave up", up_and_down, 16200, 1, 2, 5, {{0.205, 0.395}}},
      {"a long fade", up_and_down, 8100, 1, 1, 50, {{0.205, 0.395}}},
      // Down for less than two fades, from 0.2019 s to 0.2061 s: silent
      // through it, from 0.1525 s to 0.3475 s.
      {"a short dip", dip, 8100, 1, 1, 5, {{0.1525, 0.3475}}},
      // Born above, silent through its fade-in; dies above, silent through
      // its fade-out.
      {"born above",
       glide({{0.1, 5000}, {0.3, 3000}}),
       8100,
       1,
       1,
       5,
       {{0.095, 0.195}}},
      {"dies above",
       glide({{0.1, 3000}, {0.3, 5000}}),
       8100,
       1,
       1,
       5,
       {{0.205, 0.305}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SynthOptions options;
    options.rate = c.rate;
    options.time_scale = c.time_scale;
    options.pitch_scale = c.pitch_scale;
    options.fade_ms = c.fade_ms;
    const TrackSynth synth({c.track}, options);
    ASSERT_EQ(synth.status(), SynthStatus::kOk);
    EXPECT_EQ(synth.silenced(), 1U);
    options.rate = 2 * c.rate;
    const TrackSynth wide({c.track}, options);
    EXPECT_EQ(wide.silenced(), 0U);
    const std::vector<double> out = render_all(synth);
    const std::vector<double> full = render_all(wide);
    ASSERT_GE(full.size(), 2 * out.size() - 1);
    const double fade = c.fade_ms / 1000;
    double heard = 0;
    for (std::size_t j = 0; j < out.size(); ++j) {
      const double t = static_cast<double>(j) / c.rate;
      double gain = 1;
      for (const auto& [from, to] : c.spans) {
        if (t >= from && t <= to) {
          gain = 0;
        } else {
          const double d = t < from ? from - t : t - to;
          gain = std::min(gain, d >= fade ? 1 : d / fade);
        }
      }
      ASSERT_NEAR(out[j], gain * full[2 * j], 1e-9) << t;
      heard = std::max(heard, std::fabs(out[j]));
    }
    EXPECT_GT(heard, 0.4);
    // Any split into blocks gives the same samples.
    std::vector<double> blocks(out.size());
    for (std::int64_t start = 0; start < synth.length(); start += 37) {
      synth.render(start, std::min<std::int64_t>(37, synth.length() - start),
                   blocks.data() + start);
    }
    EXPECT_EQ(blocks, out);
  }
}

TEST(Resynth, AFrequencyScaledPastTheDoublesIsSilentOnlyAboutItsPoint) {
  // 1e308 Hz an octave up is no double: silent from the point before it
  // to the point after, and played again after that.
  Track t;
  t.points = {{0, 0.1, 1000, 0.5, 0, 0},
              {1, 0.2, 1e308, 0.5, 0, 0},
              {2, 0.3, 1000, 0.5, 0, 0},
              {3, 0.5, 1000, 0.5, 0, 0}};
  SynthOptions options;
  options.rate = 8100;
  options.pitch_scale = 2;
  const TrackSynth synth({t}, options);
  ASSERT_EQ(synth.status(), SynthStatus::kOk);
  EXPECT_EQ(synth.silenced(), 1U);
  const std::vector<double> out = render_all(synth);
  double after = 0;
  for (std::size_t j = 0; j < out.size(); ++j) {
    const double time = static_cast<double>(j) / options.rate;
    ASSERT_TRUE(std::isfinite(out[j])) << j;
    if (time >= 0.1 && time <= 0.3) {
      ASSERT_EQ(out[j], 0) << j;
    }
    if (time >= 0.31 && time <= 0.5) {
      after = std::max(after, std::fabs(out[j]));
    }
  }
  EXPECT_GT(after, 0.45);
}

TEST(Resynth, PointsCloserThanACubicCanBearPlayNoNaN) {
  // Points a hair apart, whose cubic would divide by the cube of it: the
  // samples stay finite and near the sine that both points describe.
  for (const double gap : {1e-12, 1e-300, 4.9e-324}) {
    SCOPED_TRACE(gap);
    Track t;
    t.points = {{0, 0, 440, 0.5, 0, 0},
                {1, gap, 440, 0.25, 0, 90},
                {2, 0.1, 440, 0.5, 0, 0}};
    const std::vector<double> out = render_all(TrackSynth({t}, {}));
    for (std::size_t j = 0; j < out.size(); ++j) {
      ASSERT_TRUE(std::isfinite(out[j])) << j;
      ASSERT_LE(std::fabs(out[j]), 0.5) << j;
    }
  }
}

}  // namespace
}  // namespace dodudov::tracks
