// The tracker on peak sequences made here from known partials: how many
// tracks, where they begin and end, and what they hold along the way.
#include "tracks/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dodudov::tracks {
namespace {

constexpr double kHop = 0.01;

// A partial of the test sounds: its frequency and linear magnitude at a
// time, or a magnitude of 0 where it is silent.
struct Partial {
  std::function<double(double)> frequency;
  std::function<double(double)> magnitude;
};

double db_of(double magnitude) { return 20 * std::log10(magnitude); }

// Frames every 10 ms over [0, seconds]; a partial gives a peak where its
// magnitude is above 0.
std::vector<PeakFrame> frames_of(const std::vector<Partial>& partials,
                                 double seconds) {
  std::vector<PeakFrame> frames;
  const int count = static_cast<int>(std::lround(seconds / kHop)) + 1;
  for (int k = 0; k < count; ++k) {
    PeakFrame frame;
    frame.time_s = k * kHop;
    for (const Partial& p : partials) {
      const double m = p.magnitude(frame.time_s);
      if (m > 0) {
        frame.peaks.push_back({p.frequency(frame.time_s), m, db_of(m), 0});
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

std::function<double(double)> constant(double v) {
  return [v](double) { return v; };
}

// Magnitude m between from and to seconds (frame times), silent elsewhere.
std::function<double(double)> between(double from, double to, double m) {
  return [=](double t) { return t >= from - 1e-9 && t <= to + 1e-9 ? m : 0.0; };
}

// Every point of every track against the partial it should follow.
void expect_follows(const Track& track, const Partial& p) {
  for (const TrackPoint& point : track.points) {
    EXPECT_NEAR(point.frequency_hz, p.frequency(point.time_s), 1e-9)
        << "at " << point.time_s;
    EXPECT_NEAR(point.magnitude_db, db_of(p.magnitude(point.time_s)), 1e-9)
        << "at " << point.time_s;
  }
}

// One point per frame from birth to death: no gaps, no padding.
void expect_contiguous(const Track& track) {
  for (std::size_t i = 1; i < track.points.size(); ++i) {
    EXPECT_EQ(track.points[i].frame, track.points[i - 1].frame + 1);
  }
}

TEST(Tracker, GlideOfAnOctaveIsOneTrack) {
  const Partial glide{[](double t) { return 440 * std::exp2(t / 0.5); },
                      between(0, 0.5, 0.5)};
  const TrackSet set = track_peaks(frames_of({glide}, 0.6));
  ASSERT_EQ(set.tracks.size(), 1U);
  const Track& t = set.tracks[0];
  EXPECT_NEAR(t.points.front().time_s, 0, 1e-12);
  EXPECT_NEAR(t.points.back().time_s, 0.5, 1e-12);
  EXPECT_EQ(t.points.size(), 51U);
  EXPECT_NEAR(t.points.back().frequency_hz, 880, 1e-9);
  expect_contiguous(t);
  expect_follows(t, glide);
}

TEST(Tracker, VibratoOfFiftyCentsAtSixHertzIsOneTrack) {
  const Partial vibrato{
      [](double t) {
        return 440 * std::exp2(50.0 / 1200 * std::sin(2 * M_PI * 6 * t));
      },
      [](double t) { return 0.3 * (1 + 0.2 * std::sin(2 * M_PI * 6 * t)); }};
  const TrackSet set = track_peaks(frames_of({vibrato}, 1.0));
  ASSERT_EQ(set.tracks.size(), 1U);
  EXPECT_EQ(set.tracks[0].points.size(), 101U);
  expect_follows(set.tracks[0], vibrato);
}

TEST(Tracker, OverlappingNotesAreTwoTracksWithTheirOwnSpans) {
  const std::vector<Partial> notes = {
      {constant(440), between(0, 0.6, 0.5)},
      {constant(660), between(0.3, 1.0, 0.25)},
  };
  const TrackSet set = track_peaks(frames_of(notes, 1.1));
  ASSERT_EQ(set.tracks.size(), 2U);
  // Births in time order.
  EXPECT_NEAR(set.tracks[0].points.front().time_s, 0, 1e-12);
  EXPECT_NEAR(set.tracks[0].points.back().time_s, 0.6, 1e-12);
  EXPECT_NEAR(set.tracks[1].points.front().time_s, 0.3, 1e-12);
  EXPECT_NEAR(set.tracks[1].points.back().time_s, 1.0, 1e-12);
  expect_follows(set.tracks[0], notes[0]);
  expect_follows(set.tracks[1], notes[1]);
}

TEST(Tracker, GapIsBridgedOnlyWhenShortEnough) {
  // Points up to 0.30 s and again from 0.34 s: the frames at 0.31, 0.32 and
  // 0.33 s miss it, 30 ms of missing frames.
  const Partial tone{constant(440), [](double t) {
                       return t < 0.305 || t > 0.335 ? 0.5 : 0.0;
                     }};
  const std::vector<PeakFrame> frames = frames_of({tone}, 0.6);
  struct Case {
    double max_gap_ms;
    std::size_t tracks;
  };
  for (const Case c : {Case{25, 2}, Case{29, 2}, Case{30, 1}, Case{40, 1}}) {
    TrackOptions options;
    options.max_gap_ms = c.max_gap_ms;
    const TrackSet set = track_peaks(frames, options);
    ASSERT_EQ(set.tracks.size(), c.tracks) << c.max_gap_ms;
    if (c.tracks == 1) {
      const Track& t = set.tracks[0];
      EXPECT_EQ(t.points.size(), 31U + 27U);
      // The gap holds no point: 0.30 s is followed by 0.34 s.
      EXPECT_NEAR(t.points[30].time_s, 0.30, 1e-12);
      EXPECT_NEAR(t.points[31].time_s, 0.34, 1e-12);
    } else {
      EXPECT_NEAR(set.tracks[0].points.back().time_s, 0.30, 1e-12);
      EXPECT_NEAR(set.tracks[1].points.front().time_s, 0.34, 1e-12);
      expect_contiguous(set.tracks[0]);
      expect_contiguous(set.tracks[1]);
    }
  }
}

// Ten harmonics of 220 Hz, the h-th at 1/h of the first and dying away
// faster the higher it is; peaks below -60 dB are not found, so the high
// harmonics end first.
std::vector<Partial> decaying_harmonics(double f0) {
  std::vector<Partial> partials;
  for (int h = 1; h <= 10; ++h) {
    const double tau = 0.6 / h;
    partials.push_back({constant(h * f0), [=](double t) {
                          const double m = std::exp(-t / tau) / h;
                          return db_of(m) > -60 ? m : 0.0;
                        }});
  }
  return partials;
}

TEST(Tracker, DecayingHarmonicToneIsTenLabelledTracks) {
  const std::vector<Partial> partials = decaying_harmonics(220);
  HarmonicOptions harmonic;
  harmonic.enabled = true;
  const TrackSet set = track_peaks(frames_of(partials, 3.0), {}, harmonic);
  ASSERT_TRUE(set.harmonic);
  ASSERT_EQ(set.tracks.size(), 10U);
  for (int h = 1; h <= 10; ++h) {
    const Track& t = set.tracks[static_cast<std::size_t>(h - 1)];
    SCOPED_TRACE(h);
    EXPECT_EQ(t.harmonic, h);
    EXPECT_NEAR(t.inharmonicity_cents, 0, 1e-9);
    EXPECT_NEAR(t.points.front().time_s, 0, 1e-12);
    // The last frame above -60 dB: exp(-t h / 0.6) / h > 1e-3.
    const double end = std::min(3.0, 0.6 / h * std::log(1000.0 / h));
    EXPECT_NEAR(t.points.back().time_s, std::floor(end / kHop) * kHop, 1e-9);
    expect_contiguous(t);
    expect_follows(t, partials[static_cast<std::size_t>(h - 1)]);
  }
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_NEAR(set.f0_hz[k], 220, 1e-9) << k;
  }
}

// The tracker handed one frame at a time: a fundamental given with each
// frame is the f0_hz of all of them, a frame past the given f0_hz has none,
// and a finished tracker starts afresh.
TEST(Tracker, FramesHandedOverOneByOneAreTrackedAsAll) {
  const std::vector<Partial> partials = decaying_harmonics(200);
  const std::vector<PeakFrame> frames = frames_of(partials, 0.5);
  const auto same = [](const TrackSet& a, const TrackSet& b) {
    EXPECT_EQ(a.harmonic, b.harmonic);
    EXPECT_EQ(a.frame_time_s, b.frame_time_s);
    EXPECT_EQ(a.f0_hz, b.f0_hz);
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
      EXPECT_EQ(a.tracks[t].harmonic, b.tracks[t].harmonic) << t;
      EXPECT_EQ(a.tracks[t].inharmonicity_cents,
                b.tracks[t].inharmonicity_cents)
          << t;
      ASSERT_EQ(a.tracks[t].points.size(), b.tracks[t].points.size()) << t;
      for (std::size_t i = 0; i < a.tracks[t].points.size(); ++i) {
        EXPECT_EQ(a.tracks[t].points[i].frame, b.tracks[t].points[i].frame);
        EXPECT_EQ(a.tracks[t].points[i].frequency_hz,
                  b.tracks[t].points[i].frequency_hz);
      }
    }
  };
  HarmonicOptions given;
  given.enabled = true;
  given.f0_hz.assign(frames.size() - 10, 201);
  const TrackSet all = track_peaks(frames, {}, given);
  EXPECT_EQ(all.f0_hz.size(), frames.size());
  EXPECT_EQ(all.f0_hz.back(), 0);
  EXPECT_EQ(all.tracks[1].harmonic, 2);
  EXPECT_NEAR(all.tracks[1].inharmonicity_cents, -1200 * std::log2(201 / 200.0),
              1e-9);
  HarmonicOptions estimated;
  estimated.enabled = true;
  Tracker tracker({}, estimated);
  for (int run = 0; run < 2; ++run) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      tracker.add(frames[k], k < given.f0_hz.size() ? 201 : 0);
    }
    same(tracker.finish(), all);
  }
  for (const PeakFrame& f : frames) tracker.add(f);
  same(tracker.finish(), track_peaks(frames, {}, estimated));
}

TEST(Tracker, GivenFundamentalGivesInharmonicity) {
  // A stiff string: f_n = n f0 sqrt(1 + B n^2).
  constexpr double kB = 4e-4;
  std::vector<Partial> partials;
  for (int n = 1; n <= 12; ++n) {
    partials.push_back(
        {constant(n * 100 * std::sqrt(1 + kB * n * n)), constant(0.1 / n)});
  }
  const std::vector<PeakFrame> frames = frames_of(partials, 0.2);
  HarmonicOptions harmonic;
  harmonic.enabled = true;
  harmonic.f0_hz.assign(frames.size(), 100);
  const TrackSet set = track_peaks(frames, {}, harmonic);
  ASSERT_EQ(set.tracks.size(), 12U);
  for (int n = 1; n <= 12; ++n) {
    const Track& t = set.tracks[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(t.harmonic, n);
    EXPECT_NEAR(t.inharmonicity_cents, 600 * std::log2(1 + kB * n * n), 1e-9)
        << n;
  }
}

TEST(Tracker, FundamentalIsNotTakenAnOctaveUpOrDown) {
  // Harmonics 1 to 8 of 150 Hz, the first 40 dB below the second: not
  // 300 Hz, which leaves 450, 750 and 1050 Hz unexplained, nor 75 Hz, whose
  // odd harmonics are missing.
  std::vector<Peak> peaks = {{150, 0.005, 0, 0}};
  for (int h = 2; h <= 8; ++h) peaks.push_back({150.0 * h, 1.0 / h, 0, 0});
  EXPECT_NEAR(estimate_f0(peaks, {}), 150, 1e-9);
  // A candidate must lie in the range.
  HarmonicOptions high;
  high.f0_min_hz = 1000;
  EXPECT_EQ(estimate_f0({{200, 1, 0, 0}}, high), 0);
  EXPECT_EQ(estimate_f0({}, {}), 0);
}

TEST(Tracker, TracksWithoutAFundamentalAreUnlabelled) {
  // Frames without a fundamental, and a partial below half the fundamental
  // (no harmonic number fits it): harmonic 0, inharmonicity 0.
  const std::vector<Partial> partials = {{constant(440), constant(0.5)},
                                         {constant(30), constant(0.5)}};
  std::vector<PeakFrame> frames = frames_of(partials, 0.1);
  HarmonicOptions harmonic;
  harmonic.enabled = true;
  harmonic.f0_hz.assign(frames.size(), 0);
  for (std::size_t k = 6; k < frames.size(); ++k) harmonic.f0_hz[k] = 100;
  const TrackSet set = track_peaks(frames, {}, harmonic);
  ASSERT_EQ(set.tracks.size(), 2U);
  EXPECT_EQ(set.tracks[0].harmonic, 0);  // 30 Hz
  EXPECT_EQ(set.tracks[0].inharmonicity_cents, 0);
  // 440 Hz is 165 cents from the fourth harmonic, too far to be it.
  EXPECT_EQ(set.tracks[1].harmonic, 0);
  EXPECT_EQ(set.tracks[1].inharmonicity_cents, 0);
  // Within kHarmonicReachCents of 4 f0, either side, a track is the fourth
  // harmonic; beyond it, none.
  struct Case {
    double cents;
    int harmonic;
  };
  for (const Case c : {Case{49.8, 4}, Case{-49.8, 4}, Case{50.2, 0},
                       Case{-50.2, 0}, Case{0, 4}}) {
    const double hz = 400 * std::exp2(c.cents / 1200);
    const TrackSet one = track_peaks(
        frames_of({{constant(hz), constant(0.5)}}, 0.1), {}, harmonic);
    ASSERT_EQ(one.tracks.size(), 1U) << c.cents;
    EXPECT_EQ(one.tracks[0].harmonic, c.harmonic) << c.cents;
    EXPECT_NEAR(one.tracks[0].inharmonicity_cents,
                c.harmonic == 0 ? 0 : c.cents, 1e-9)
        << c.cents;
  }
  harmonic.f0_hz.assign(frames.size(), 0);
  for (const Track& t : track_peaks(frames, {}, harmonic).tracks) {
    EXPECT_EQ(t.harmonic, 0);
    EXPECT_EQ(t.inharmonicity_cents, 0);
  }
}

TEST(Tracker, FundamentalAtTheEdgeOfItsRange) {
  // 50 and 2000 Hz are the lowest and highest fundamentals by default, and
  // are found, not an octave off.
  for (const double f0 : {50.0, 2000.0}) {
    std::vector<Peak> peaks;
    for (int h = 1; h <= 5; ++h) peaks.push_back({f0 * h, 1.0 / h, 0, 0});
    EXPECT_NEAR(estimate_f0(peaks, {}), f0, 1e-9);
  }
}

TEST(Tracker, OnlyTheStrongestMeasuredPeaksAreMatched) {
  // Harmonics 1 to 4 of 100 Hz, the third the strongest: matched alone,
  // 300 Hz is its own fundamental. None matched is one.
  const std::vector<Peak> peaks = {
      {100, 0.5, 0, 0}, {200, 0.5, 0, 0}, {300, 1, 0, 0}, {400, 0.5, 0, 0}};
  EXPECT_NEAR(estimate_f0(peaks, {}), 100, 1e-9);
  for (const std::size_t measured : {1, 0}) {
    HarmonicOptions options;
    options.measured_peaks = measured;
    EXPECT_NEAR(estimate_f0(peaks, options), 300, 1e-9) << measured;
  }
}

TEST(Tracker, TheMeanOfTheFundamentalStopsAtTheLastHarmonic) {
  // Harmonics 1 to 4 of 100 Hz, the fourth 1% sharp, and a fifth as sharp:
  // with max_harmonic 4 the fourth counts in the mean, the fifth not.
  const std::vector<Peak> peaks = {{100, 1, 0, 0},
                                   {200, 0.5, 0, 0},
                                   {300, 0.5, 0, 0},
                                   {404, 0.5, 0, 0},
                                   {505, 0.01, 0, 0}};
  HarmonicOptions options;
  options.max_harmonic = 4;
  EXPECT_NEAR(estimate_f0(peaks, options), (200 + 101 * 0.5) / 2.5, 1e-9);
}

TEST(Tracker, TheFundamentalIsTheMeanOfThePeaksNearItsHarmonics) {
  // 100 Hz and its harmonics, and a peak 3% above the fundamental: within
  // 3% of a harmonic, so it counts in the weighted mean of f / n.
  std::vector<Peak> peaks = {
      {100, 1, 0, 0}, {200, 0.5, 0, 0}, {300, 0.5, 0, 0}, {103, 0.1, 0, 0}};
  EXPECT_NEAR(estimate_f0(peaks, {}), (200 + 103 * 0.1) / 2.1, 1e-9);
  // Further off it does not.
  peaks.back().frequency_hz = 103.01;
  EXPECT_NEAR(estimate_f0(peaks, {}), 100, 1e-9);
}

TEST(Tracker, InharmonicityIsTheMedianOverTheTrack) {
  // A fundamental of 100 Hz and a partial near 200 Hz whose distance from it
  // changes from frame to frame: the median of 4 values is the mean of the
  // middle two, of 5 the middle one.
  struct Case {
    std::vector<double> cents;
    double median;
  };
  const Case cases[] = {{{10, 0, 30, 20}, 15}, {{10, 0, 40, 30, 20}, 20}};
  for (const Case& c : cases) {
    std::vector<PeakFrame> frames;
    for (std::size_t k = 0; k < c.cents.size(); ++k) {
      frames.push_back(
          {k * kHop, {{200 * std::exp2(c.cents[k] / 1200), 0.5, 0, 0}}});
    }
    HarmonicOptions harmonic;
    harmonic.enabled = true;
    harmonic.f0_hz.assign(frames.size(), 100);
    const TrackSet set = track_peaks(frames, {}, harmonic);
    ASSERT_EQ(set.tracks.size(), 1U);
    EXPECT_EQ(set.tracks[0].harmonic, 2);
    EXPECT_NEAR(set.tracks[0].inharmonicity_cents, c.median, 1e-9);
  }
}

TEST(Tracker, EveryDivisorProposesACandidate) {
  // One proposing peak, the eighth harmonic: only 800 / 8 is the
  // fundamental.
  std::vector<Peak> peaks;
  for (int h = 1; h <= 8; ++h)
    peaks.push_back({100.0 * h, h == 8 ? 1 : 0.5, 0, 0});
  HarmonicOptions options;
  options.candidate_peaks = 1;
  EXPECT_NEAR(estimate_f0(peaks, options), 100, 1e-9);
  // And the first divisor: the proposing peak is the fundamental itself.
  peaks[0].magnitude = 2;
  EXPECT_NEAR(estimate_f0(peaks, options), 100, 1e-9);
}

TEST(Tracker, OnePeakOffTheSeriesDoesNotHalveTheFundamental) {
  // Harmonics 1, 4, 6, 7 and 8 of 100 Hz and a strong stray 250 Hz: 50 Hz
  // would explain the stray peak but predicts many harmonics that are not
  // there. Two-way mismatch weighs the peaks' side at a third of the
  // predictions' and keeps 100 Hz (at 1.33 times, 50 Hz would win).
  const std::vector<Peak> peaks = {{100, 1, 0, 0},    {400, 0.5, 0, 0},
                                   {600, 0.25, 0, 0}, {700, 0.25, 0, 0},
                                   {800, 0.25, 0, 0}, {250, 1, 0, 0}};
  EXPECT_NEAR(estimate_f0(peaks, {}), 100, 1e-9);
}

TEST(Tracker, FundamentalAnOctaveDownIsAskedForTheWholeBand) {
  // Harmonics 1 to 10 of 220 Hz and a weak 36th, at 7920 Hz, as a church
  // organ's frame has them: 220 Hz predicts 36 harmonics up to there,
  // mostly missing; 110 Hz, cut at 40 harmonics, would be asked for none
  // above 4400 Hz and win. Both are held to the same band.
  std::vector<Peak> peaks = {{7920, 0.05, 0, 0}};
  for (int h = 1; h <= 10; ++h) peaks.push_back({220.0 * h, 1.0 / h, 0, 0});
  EXPECT_NEAR(estimate_f0(peaks, {}), 220, 1e-9);
}

TEST(Tracker, WeakPeaksBetweenTheHarmonicsDoNotHalveTheFundamental) {
  // Four harmonics of 784 Hz and, 48 dB down, the breath of a flute's
  // frame: peaks that 392 Hz explains better. They need no explaining.
  std::vector<Peak> peaks = {{784, 1, 0, 0},
                             {1568, 0.5, 0, 0},
                             {2352, 0.15, 0, 0},
                             {3136, 0.05, 0, 0}};
  for (const double f : {111.0, 379.0, 404.0, 436.0, 1107.0, 1166.0, 1207.0,
                         1253.0, 1350.0, 1969.0, 1997.0, 2031.0}) {
    peaks.push_back({f, 0.004, 0, 0});
  }
  EXPECT_NEAR(estimate_f0(peaks, {}), 784, 1e-9);
  // Within the floor they must be explained, and 392 Hz wins; so it does
  // with no floor at all.
  for (const double db :
       {50.0, 1000.0, std::numeric_limits<double>::quiet_NaN()}) {
    HarmonicOptions all;
    all.explained_floor_db = db;
    EXPECT_NEAR(estimate_f0(peaks, all), 392, 1) << db;
  }
  // By default the floor is 25 dB: just above it they are explained, just
  // below they are not.
  for (const auto& [db, f0] : {std::pair{-24.99, 392.0}, {-25.01, 784.0}}) {
    for (std::size_t i = 4; i < peaks.size(); ++i) {
      peaks[i].magnitude = std::pow(10, db / 20);
    }
    EXPECT_NEAR(estimate_f0(peaks, {}), f0, 1) << db;
  }
}

// Two-way mismatch weighs each peak by its magnitude relative to the
// strongest, so the fundamental is the same whatever the scale of the
// magnitudes: a quiet recording, or magnitudes above 1.
TEST(Tracker, TheFundamentalDoesNotDependOnTheScaleOfTheMagnitudes) {
  const auto scaled = [](std::vector<Peak> peaks, double factor) {
    for (Peak& p : peaks) p.magnitude *= factor;
    return peaks;
  };
  const double factors[] = {1e-3, 0.1, 10, 1e3, 0x1p-10, 0x1p10};
  // Harmonics 1, 3, 4, 6, 7 and 8 of 359.6 Hz and a stray peak at 539 Hz,
  // which 179.8 Hz would explain as its third.
  const std::vector<Peak> frame = {
      {359.743, 0.1365, 0, 0},  {1078.719, 0.3358, 0, 0},
      {1437.154, 0.1448, 0, 0}, {2156.659, 0.0171, 0, 0},
      {2517.351, 0.1492, 0, 0}, {2874.450, 0.0367, 0, 0},
      {539.259, 0.0289, 0, 0}};
  const double f0 = estimate_f0(frame, {});
  EXPECT_NEAR(f0, 359.55, 0.01);
  for (const double factor : factors) {
    EXPECT_NEAR(estimate_f0(scaled(frame, factor), {}), f0, 1e-9 * f0)
        << factor;
  }
  // Sets of harmonics, some missing, with a stray peak or two, from a
  // generator whose numbers are the same everywhere.
  std::mt19937 random(2024);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(random()) / 4294967296.0);
  };
  for (int set = 0; set < 400; ++set) {
    const double fundamental = uniform(80, 600);
    std::vector<Peak> peaks;
    for (int h = 1; h <= 10; ++h) {
      if (uniform(0, 1) < 0.3) continue;
      peaks.push_back({fundamental * h * uniform(0.998, 1.002),
                       uniform(0.01, 0.9) / h, 0, 0});
    }
    for (int stray = static_cast<int>(uniform(0, 3)); stray > 0; --stray) {
      peaks.push_back({uniform(60, 5000), uniform(0.005, 0.3), 0, 0});
    }
    const double found = estimate_f0(peaks, {});
    for (const double factor : factors) {
      ASSERT_NEAR(estimate_f0(scaled(peaks, factor), {}), found, 1e-9 * found)
          << "set " << set << " times " << factor;
    }
  }
}

TEST(Tracker, StrongestPeaksWinWhenThereAreTooMany) {
  std::vector<Partial> partials;
  for (int i = 0; i < 6; ++i) {
    partials.push_back({constant(300.0 + 200 * i), constant(0.1 * (i + 1))});
  }
  TrackOptions options;
  options.max_tracks = 4;
  const TrackSet set = track_peaks(frames_of(partials, 0.1), options);
  ASSERT_EQ(set.tracks.size(), 4U);
  // The four strongest, in frequency order among the births of one frame.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(set.tracks[i].points[0].frequency_hz, 700.0 + 200 * i);
  }
}

TEST(Tracker, ShortTracksAreDropped) {
  const std::vector<Partial> partials = {
      {constant(440), between(0, 0.5, 0.5)},
      {constant(1500), between(0.2, 0.22, 0.5)},  // 20 ms: dropped
      {constant(2500), between(0.2, 0.23, 0.5)},  // 30 ms: kept
  };
  const TrackSet set = track_peaks(frames_of(partials, 0.5));
  ASSERT_EQ(set.tracks.size(), 2U);
  EXPECT_EQ(set.tracks[1].points[0].frequency_hz, 2500);
  TrackOptions keep_all;
  keep_all.min_duration_ms = 0;
  EXPECT_EQ(track_peaks(frames_of(partials, 0.5), keep_all).tracks.size(), 3U);
  // Just short of 25 ms is short; 25 ms, as decimals give it, is not.
  for (const auto& [last_s, kept] : {std::pair{0.02499, 0U}, {0.025, 1U}}) {
    std::vector<PeakFrame> frames;
    for (const double t : {0.0, 0.01, last_s}) {
      frames.push_back({t, {{440, 0.5, 0, 0}}});
    }
    EXPECT_EQ(track_peaks(frames).tracks.size(), kept) << last_s;
  }
}

// A caller's flag, once set, stops the tracker with nothing; unset, it
// changes nothing.
TEST(Tracker, ASetCancelFlagStopsWithNoTracks) {
  const std::vector<PeakFrame> frames = frames_of(
      {{constant(220), constant(0.5)}, {constant(440), constant(0.25)}}, 0.5);
  HarmonicOptions harmonic;
  harmonic.enabled = true;
  const TrackSet plain = track_peaks(frames, {}, harmonic);
  ASSERT_EQ(plain.tracks.size(), 2U);
  std::atomic<bool> cancel{false};
  TrackOptions options;
  options.cancel = &cancel;
  const TrackSet same = track_peaks(frames, options, harmonic);
  ASSERT_EQ(same.tracks.size(), 2U);
  EXPECT_EQ(same.tracks[1].points.size(), plain.tracks[1].points.size());
  EXPECT_EQ(same.f0_hz, plain.f0_hz);
  cancel = true;
  const TrackSet stopped = track_peaks(frames, options, harmonic);
  EXPECT_TRUE(stopped.tracks.empty());
  EXPECT_TRUE(stopped.frame_time_s.empty());
  EXPECT_TRUE(stopped.f0_hz.empty());
}

TEST(Tracker, JumpLimitSeparatesTracks) {
  // 1000 Hz then 1040 Hz (68 cents, 40 Hz): beyond 50 cents at 1 kHz and
  // beyond the 6 Hz floor, so the first dies and a second is born.
  const Partial step{[](double t) { return t < 0.1 ? 1000.0 : 1040.0; },
                     constant(0.5)};
  EXPECT_EQ(track_peaks(frames_of({step}, 0.3)).tracks.size(), 2U);
  TrackOptions wide;
  wide.max_jump_cents = 70;
  EXPECT_EQ(track_peaks(frames_of({step}, 0.3), wide).tracks.size(), 1U);
  // At 4 kHz the allowance has grown to 100 cents: 4000 -> 4200 Hz (84
  // cents) goes on; at 100 Hz the floor of 6 Hz lets 100 -> 105 Hz (84
  // cents) go on too.
  for (const double f : {4000.0, 100.0}) {
    const Partial up{[f](double t) { return t < 0.1 ? f : f * 1.05; },
                     constant(0.5)};
    EXPECT_EQ(track_peaks(frames_of({up}, 0.3)).tracks.size(), 1U) << f;
  }
  // So is a jump of max_jump_cents itself, at the reference frequency.
  TrackOptions at_1024;
  at_1024.jump_reference_hz = 1024;
  const double up_50_cents = 1024 * ratio_of_cents(50);
  for (const auto& [to, tracks] : {std::pair{up_50_cents, 1U},
                                   {std::nextafter(up_50_cents, 2000.0), 2U}}) {
    // A copy: clang 14 captures no structured binding.
    const double f = to;
    const Partial up{[f](double t) { return t < 0.1 ? 1024 : f; },
                     constant(0.5)};
    EXPECT_EQ(track_peaks(frames_of({up}, 0.3), at_1024).tracks.size(), tracks)
        << to;
  }
  // The floor itself is within reach: 100 -> 106 Hz goes on, 106.01 not.
  for (const auto& [to, tracks] : {std::pair{106.0, 1U}, {106.01, 2U}}) {
    const double f = to;
    const Partial up{[f](double t) { return t < 0.1 ? 100 : f; },
                     constant(0.5)};
    EXPECT_EQ(track_peaks(frames_of({up}, 0.3)).tracks.size(), tracks) << to;
  }
}

TEST(Tracker, OfTwoPeaksAtOneFrequencyTheStrongerGoesOn) {
  std::vector<PeakFrame> frames;
  for (int k = 0; k < 5; ++k) frames.push_back({k * kHop, {{440, 0.5, 0, 0}}});
  frames.push_back({5 * kHop, {{440, 0.1, 0, 0}, {440, 0.4, 0, 0}}});
  TrackOptions options;
  options.min_duration_ms = 0;
  const TrackSet set = track_peaks(frames, options);
  ASSERT_EQ(set.tracks.size(), 2U);
  EXPECT_EQ(set.tracks[0].points.back().magnitude, 0.4);
  EXPECT_EQ(set.tracks[1].points.front().magnitude, 0.1);
}

TEST(Tracker, NearerTrackTakesTheContestedPeak) {
  // Two tracks at 500 and 520 Hz; next frame only 512 Hz: the 520 Hz track
  // (8 Hz away) takes it, the 500 Hz one waits.
  std::vector<PeakFrame> frames;
  for (int k = 0; k < 5; ++k) {
    frames.push_back({k * kHop, {{500, 0.5, 0, 0}, {520, 0.5, 0, 0}}});
  }
  frames.push_back({5 * kHop, {{512, 0.5, 0, 0}}});
  TrackOptions options;
  options.min_duration_ms = 0;
  const TrackSet set = track_peaks(frames, options);
  ASSERT_EQ(set.tracks.size(), 2U);
  EXPECT_EQ(set.tracks[0].points.size(), 5U);
  ASSERT_EQ(set.tracks[1].points.size(), 6U);
  EXPECT_EQ(set.tracks[1].points.back().frequency_hz, 512);
  // At equal distance the earlier track (the lower) wins: 420 Hz is 5% above
  // 400 Hz and 5% below 441 Hz.
  for (PeakFrame& f : frames) f.peaks = {{400, 0.5, 0, 0}, {441, 0.5, 0, 0}};
  frames.back().peaks = {{420, 0.5, 0, 0}};
  options.max_jump_cents = 200;
  const TrackSet tie = track_peaks(frames, options);
  ASSERT_EQ(tie.tracks.size(), 2U);
  EXPECT_EQ(tie.tracks[0].points.size(), 6U);
  EXPECT_EQ(tie.tracks[1].points.size(), 5U);
}

TEST(Tracker, UnusablePeaksAreIgnored) {
  std::vector<PeakFrame> frames;
  for (int k = 0; k < 5; ++k) {
    frames.push_back({k * kHop,
                      {{0, 1, 0, 0},
                       {-5, 1, 0, 0},
                       {NAN, 1, 0, 0},
                       {INFINITY, 1, 0, 0},
                       {300, 0.5, 0, 0}}});
  }
  const TrackSet set = track_peaks(frames);
  ASSERT_EQ(set.tracks.size(), 1U);
  EXPECT_EQ(set.tracks[0].points.size(), 5U);
  EXPECT_EQ(set.tracks[0].points[0].frequency_hz, 300);
  // Any frequency above 0 is usable, however low.
  for (PeakFrame& f : frames) f.peaks = {{0.75, 0.5, 0, 0}};
  ASSERT_EQ(track_peaks(frames).tracks.size(), 1U);
}

TEST(Tracker, CentsAgreeWithTheLibrary) {
  for (const double c : {-4800.0, -1200.0, -50.0, -0.01, 0.0, 1.0, 33.3, 600.0,
                         1199.0, 1200.0, 2400.5, 9600.0}) {
    const double r = ratio_of_cents(c);
    EXPECT_NEAR(r, std::exp2(c / 1200), 4e-16 * r) << c;
    if (c != 0) {
      EXPECT_NEAR(cents_of_ratio(r), c, 1e-12 * std::fabs(c) + 1e-12) << c;
    }
  }
  for (const double r : {0.001, 0.5, 0.70710678, 0.9999, 1.0, 1.5, 3.7, 1e6}) {
    EXPECT_NEAR(cents_of_ratio(r), 1200 * std::log2(r), 1e-11) << r;
  }
}

}  // namespace
}  // namespace dodudov::tracks
