// dodudov-partials --tracks on sounds made here whose tracks are known: a
// glide, a vibrato, two overlapping notes, a tone with a gap and a decaying
// harmonic tone. The CSV is read back by a reader of its own, after
// docs/tracks.md, and every expectation is worked out here from the sound
// and the analysis frames (93 ms Hann every 10 ms, a point at a frame's
// middle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

constexpr int kRate = 22050;
// 93 ms is 2050.65 samples: frames of 2051, starting at 10 ms steps rounded
// to the nearest sample on their own.
constexpr int kFrame = 2051;
constexpr double kHopS = 0.01;
constexpr double kDbPerNeper = 8.685889638065035;  // 20 / ln 10

double cents(double f, double reference) {
  return 1200 * std::log2(f / reference);
}

struct Point {
  double time_s = 0;
  double frequency_hz = 0;
  double magnitude = 0;
  double magnitude_db = 0;
};

struct Track {
  std::vector<Point> points;
  int harmonic = -1;  // -1 without the harmonic column
  double start() const { return points.front().time_s; }
  double end() const { return points.back().time_s; }
};

// The CSV as docs/tracks.md has it: the header, then one row per point,
// tracks numbered 0, 1, 2, ... in order.
std::vector<Track> read_tracks(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  const std::string plain =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg";
  const bool harmonic = line == plain + ",harmonic";
  EXPECT_TRUE(harmonic || line == plain) << line;
  std::vector<Track> tracks;
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      v.push_back(std::strtod(field.c_str(), nullptr));
    }
    if (v.size() != (harmonic ? 7U : 6U)) {
      ADD_FAILURE() << "bad row: " << line;
      return {};
    }
    const auto number = static_cast<std::size_t>(v[0]);
    if (number == tracks.size()) tracks.emplace_back();
    if (number + 1 != tracks.size()) {
      ADD_FAILURE() << "track out of order: " << line;
      return {};
    }
    tracks.back().points.push_back({v[1], v[2], v[3], v[4]});
    if (harmonic) tracks.back().harmonic = static_cast<int>(v[6]);
  }
  return tracks;
}

// Writes the samples as a 32-bit float WAV at 22050/s, so that the program
// reads them without resampling, and returns the tracks of its CSV.
std::vector<Track> tracks_of(const std::vector<double>& samples,
                             const std::vector<std::string>& options) {
  TempDir dir;
  std::vector<float> data(samples.begin(), samples.end());
  write_file(dir.file("in.wav"), wav(3, 32, 1, kRate, float32(data)));
  std::vector<std::string> args = {"-q", "--tracks", "--no-normalize"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dir.file("in.wav"));
  const ProgramResult r = run_program(DODUDOV_PARTIALS, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_tracks(r.out);
}

// The frames' first samples for a sound of n samples: every hop_ms,
// rounded half up, while a whole frame fits.
std::vector<long> frame_starts(long n, int frame, int hop_ms) {
  std::vector<long> starts;
  for (long i = 0;; ++i) {
    const long start = (i * hop_ms * kRate + 500) / 1000;
    if (start + frame > n) return starts;
    starts.push_back(start);
  }
}

double middle_s(long start, int frame) { return (start + frame / 2.0) / kRate; }

// A Hann-weighted mean of f about centre, over a window of frame samples,
// by the midpoint rule (the window as a continuous function).
double hann_mean(const std::function<double(double)>& f, double centre,
                 int frame, const std::function<double(double)>& weight) {
  constexpr int kSteps = 2000;
  const double length = static_cast<double>(frame) / kRate;
  double sum = 0;
  double total = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double u = ((i + 0.5) / kSteps - 0.5) * length;
    const double w = weight(u / length);
    sum += w * f(centre + u);
    total += w;
  }
  return sum / total;
}

// The Hann window at x in [-1/2, 1/2] of its length.
double hann(double x) { return 0.5 + 0.5 * std::cos(2 * M_PI * x); }

// A sine of instantaneous frequency f(t) and amplitude a(t), its phase
// summed at each sample's middle.
std::vector<double> sine(double seconds, const std::function<double(double)>& f,
                         const std::function<double(double)>& a) {
  const long n = std::lround(seconds * kRate);
  std::vector<double> x(static_cast<std::size_t>(n));
  double phase = 0;
  for (long j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / kRate;
    x[static_cast<std::size_t>(j)] = a(t) * std::sin(phase);
    phase += 2 * M_PI * f(t + 0.5 / kRate) / kRate;
  }
  return x;
}

// 0 before from, rising over ramp_s (raised cosine) to 1, back to 0 at to.
// A hard edge splashes peaks over the spectrum of every frame that holds
// it, which make short tracks of their own; a ramp of 10 ms leaves none.
std::function<double(double)> note(double from, double to, double ramp_s) {
  return [=](double t) {
    const double e = std::clamp(std::min(t - from, to - t) / ramp_s, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(M_PI * e);
  };
}

std::function<double(double)> constant(double v) {
  return [v](double) { return v; };
}

TEST(TracksOfSounds, ExponentialGlideIsOneTrackOnItsFrequency) {
  // 440 Hz to 880 Hz in one second, exponentially: 440 * 2^t.
  const auto f = [](double t) { return 440 * std::exp2(t); };
  const std::vector<Track> tracks = tracks_of(sine(1, f, constant(0.5)), {});
  ASSERT_EQ(tracks.size(), 1U);
  const Track& glide = tracks[0];
  // From the first whole frame's middle to the last's, within a hop.
  const double half = kFrame / 2.0 / kRate;
  EXPECT_NEAR(glide.start(), half, kHopS);
  EXPECT_NEAR(glide.end(), 1 - half, kHopS);
  for (std::size_t i = 1; i < glide.points.size(); ++i) {
    EXPECT_LT(glide.points[i].time_s - glide.points[i - 1].time_s, 1.5 * kHopS);
  }
  // Within 1 cent of the instantaneous frequency at the point's time: the
  // window's mean of 2^t lies about 0.2 cent above it, and the peak's estimate
  // adds a few tenths.
  for (const Point& p : glide.points) {
    EXPECT_NEAR(cents(p.frequency_hz, f(p.time_s)), 0, 1) << p.time_s;
  }
}

TEST(TracksOfSounds, VibratoIsFollowedAsTheWindowSmoothsIt) {
  // 6 Hz, 50 cents either way about 440 Hz.
  const auto f = [](double t) {
    return 440 * std::exp2(50 * std::sin(2 * M_PI * 6 * t) / 1200);
  };
  const std::vector<Track> tracks = tracks_of(sine(1, f, constant(0.5)), {});
  ASSERT_EQ(tracks.size(), 1U);
  // To first order (the phase straight across the window) the peak of a
  // Hann-windowed sine lies at the mean of its instantaneous frequency
  // weighted by g(u), the integral from u to the window's end of v w(v):
  // 85% of a 6 Hz vibrato is left, 42.5 cents.
  const auto g = [](double x) {
    // x w(x) integrated from x to 1/2, for w the Hann window.
    const double c = std::cos(2 * M_PI * x);
    const double s = std::sin(2 * M_PI * x);
    return 0.5 * (0.125 - x * x / 2) -
           0.5 * (x * s / (2 * M_PI) + c / (4 * M_PI * M_PI)) -
           0.5 / (4 * M_PI * M_PI);
  };
  const auto seen = [&](double t) { return hann_mean(f, t, kFrame, g); };
  double seen_top = 0;
  for (int i = 0; i < 1000; ++i) {
    seen_top = std::max(seen_top, cents(seen(0.2 + i / 6000.0), 440));
  }
  ASSERT_NEAR(seen_top, 42.49, 0.01);
  // The vibrato bends the phase by up to 3 radians across the window,
  // which the first order leaves out: 1 cent on the extremes, 2.5 on
  // every point (seen: 0.3 and 1.9).
  double top = -100;
  double bottom = 100;
  for (const Point& p : tracks[0].points) {
    const double c = cents(p.frequency_hz, 440);
    top = std::max(top, c);
    bottom = std::min(bottom, c);
    EXPECT_NEAR(c, cents(seen(p.time_s), 440), 2.5) << p.time_s;
  }
  EXPECT_NEAR(top, seen_top, 1);
  EXPECT_NEAR(bottom, -seen_top, 1);
}

// Whether a frame sees a note of envelope e (of the largest amplitude
// anywhere): its windowed amplitude reaches -60 dB, the default floor.
bool sees(const std::function<double(double)>& e, double centre, int frame) {
  return hann_mean(e, centre, frame, hann) >= 1e-3;
}

TEST(TracksOfSounds, OverlappingNotesAreTwoTracksWithTheirOwnSpans) {
  struct Note {
    double hz, from, to;
  };
  const std::vector<Note> notes = {{440, 0, 0.6}, {660, 0.4, 1.0}};
  std::vector<double> x(kRate, 0.0);
  for (const Note& n : notes) {
    const std::vector<double> one =
        sine(1, constant(n.hz), note(n.from, n.to, 0.01));
    for (std::size_t j = 0; j < x.size(); ++j) x[j] += 0.3 * one[j];
  }
  const std::vector<Track> tracks = tracks_of(x, {});
  ASSERT_EQ(tracks.size(), notes.size());
  const std::vector<long> starts = frame_starts(kRate, kFrame, 10);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    SCOPED_TRACE(notes[k].hz);
    // Born in the first frame that sees the note, dead after the last;
    // the peak of a frame that holds an edge is not quite the window's
    // mean, so within a frame.
    const auto e = note(notes[k].from, notes[k].to, 0.01);
    double first = -1;
    double last = -1;
    for (const long s : starts) {
      if (!sees(e, middle_s(s, kFrame), kFrame)) continue;
      if (first < 0) first = middle_s(s, kFrame);
      last = middle_s(s, kFrame);
    }
    const Track& t = tracks[k];
    EXPECT_NEAR(t.start(), first, kHopS * 1.01);
    EXPECT_NEAR(t.end(), last, kHopS * 1.01);
    // A frame wholly within the note finds it within 0.02 Hz (seen:
    // 0.005).
    const double half = kFrame / 2.0 / kRate;
    for (const Point& p : t.points) {
      if (p.time_s - half < notes[k].from + 0.01 ||
          p.time_s + half > notes[k].to - 0.01) {
        continue;
      }
      EXPECT_NEAR(p.frequency_hz, notes[k].hz, 0.02) << p.time_s;
    }
  }
}

// 440 Hz stopping at 0.5 s and starting again 30 ms later, 5 ms fades.
std::function<double(double)> gapped() {
  return [](double t) {
    return std::max(note(-1, 0.5, 0.005)(t), note(0.53, 2, 0.005)(t));
  };
}

TEST(TracksOfSounds, NinetyThreeMillisecondsNeverLoseAThirtyMillisecondGap) {
  const auto e = gapped();
  const std::vector<double> x =
      sine(1, constant(440), [&](double t) { return 0.5 * e(t); });
  const std::vector<long> starts = frame_starts(kRate, kFrame, 10);
  // The window holding the gap and its fades at its middle still sees a
  // third of the tone (-9.6 dB): every frame has the peak, so no --max-gap
  // matters.
  double least = 1;
  for (const long s : starts) {
    least = std::min(least, hann_mean(e, middle_s(s, kFrame), kFrame, hann));
  }
  ASSERT_NEAR(least, 0.33, 0.01);
  const double half = kFrame / 2.0 / kRate;
  for (const char* gap : {"0", "25", "1000"}) {
    SCOPED_TRACE(gap);
    const std::vector<Track> tracks = tracks_of(x, {"--max-gap", gap});
    ASSERT_FALSE(tracks.empty());
    // The tone: the first track, a point in every frame, its magnitude the
    // window's mean of the envelope within 0.02 dB (seen: 0.001; the
    // envelope changes slowly beside a cycle of 440 Hz).
    const Track& tone = tracks[0];
    ASSERT_EQ(tone.points.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Point& p = tone.points[i];
      EXPECT_NEAR(p.time_s, middle_s(starts[i], kFrame), 1e-6);
      EXPECT_NEAR(p.frequency_hz, 440, 0.01) << p.time_s;
      const double seen = 0.5 * hann_mean(e, p.time_s, kFrame, hann);
      EXPECT_NEAR(kDbPerNeper * std::log(p.magnitude / seen), 0, 0.02)
          << p.time_s;
    }
    // The rest are what the window makes of the gap, a short notch in the
    // tone, with side lobes of its own: only in frames that hold it.
    for (std::size_t k = 1; k < tracks.size(); ++k) {
      EXPECT_GT(tracks[k].start() + half, 0.495) << k;
      EXPECT_LT(tracks[k].end() - half, 0.535) << k;
    }
  }
}

TEST(TracksOfSounds, ShortFramesBridgeAThirtyMillisecondGapAsMaxGapSays) {
  // Frames of 10 ms (221 samples) every 5 ms: those wholly in the silence
  // hold no sample but 0, and every other one sees the tone well above the
  // floor.
  constexpr int kShort = 221;
  const auto e = gapped();
  const std::vector<double> x =
      sine(1, constant(440), [&](double t) { return 0.5 * e(t); });
  const std::vector<long> starts = frame_starts(kRate, kShort, 5);
  std::vector<std::size_t> silent;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    double loudest = 0;
    for (long j = starts[i]; j < starts[i] + kShort; ++j) {
      loudest = std::max(loudest, e(static_cast<double>(j) / kRate));
    }
    if (loudest == 0) {
      silent.push_back(i);
    } else {
      EXPECT_GT(hann_mean(e, middle_s(starts[i], kShort), kShort, hann), 1e-2)
          << i;
    }
  }
  ASSERT_EQ(silent.size(), 5U);
  ASSERT_EQ(silent.back() - silent.front() + 1, silent.size());
  const std::size_t before = silent.front() - 1;
  const std::size_t after = silent.back() + 1;
  // From the first missing frame to the one that continues: 551 samples,
  // 24.99 ms.
  const double wait_ms =
      1000.0 * static_cast<double>(starts[after] - starts[silent.front()]) /
      kRate;
  ASSERT_NEAR(wait_ms, 24.99, 0.01);
  struct Case {
    const char* max_gap;
    bool bridged;
  };
  for (const Case& c : {Case{"0", false}, Case{"24", false}, Case{"25", true},
                        Case{"1000", true}}) {
    SCOPED_TRACE(c.max_gap);
    std::vector<Track> tone;
    for (const Track& t : tracks_of(
             x, {"--frames", "10", "--hop", "5", "--max-gap", c.max_gap})) {
      // The fades make short tracks of their own about the gap.
      if (t.end() - t.start() > 0.1) tone.push_back(t);
    }
    const double first = middle_s(starts.front(), kShort);
    const double last = middle_s(starts.back(), kShort);
    if (c.bridged) {
      ASSERT_EQ(tone.size(), 1U);
      EXPECT_NEAR(tone[0].start(), first, 1e-6);
      EXPECT_NEAR(tone[0].end(), last, 1e-6);
      // No point in the gap: nothing padded.
      EXPECT_EQ(tone[0].points.size(), starts.size() - silent.size());
    } else {
      ASSERT_EQ(tone.size(), 2U);
      EXPECT_NEAR(tone[0].start(), first, 1e-6);
      EXPECT_NEAR(tone[0].end(), middle_s(starts[before], kShort), 1e-6);
      EXPECT_NEAR(tone[1].start(), middle_s(starts[after], kShort), 1e-6);
      EXPECT_NEAR(tone[1].end(), last, 1e-6);
    }
  }
}

TEST(TracksOfSounds, DecayingHarmonicsAreTenLabelledTracksEndingInTurn) {
  // Partial k of 220 Hz: amplitude 0.3 / k, falling by e every 0.5 / k s.
  constexpr int kPartials = 10;
  const auto amplitude = [](int k) {
    return [k](double t) { return 0.3 / k * std::exp(-2.0 * k * t); };
  };
  std::vector<double> x(kRate, 0.0);
  for (int k = 1; k <= kPartials; ++k) {
    const std::vector<double> one = sine(1, constant(220.0 * k), amplitude(k));
    for (std::size_t j = 0; j < x.size(); ++j) x[j] += one[j];
  }
  // Where each track should end: the last frame whose window sees its
  // partial at -60 dB or more below the loudest of all (partial 1 in the
  // first frame).
  const std::vector<long> starts = frame_starts(kRate, kFrame, 10);
  const auto seen = [&](int k, long start) {
    return hann_mean(amplitude(k), middle_s(start, kFrame), kFrame, hann);
  };
  std::vector<double> end(kPartials + 1, 0.0);
  for (int k = 1; k <= kPartials; ++k) {
    for (const long s : starts) {
      if (seen(k, s) >= 1e-3 * seen(1, starts.front())) {
        end[k] = middle_s(s, kFrame);
      }
    }
  }
  for (const char* fundamental : {"auto", "220"}) {
    SCOPED_TRACE(fundamental);
    const std::vector<Track> tracks =
        tracks_of(x, {"--fundamental", fundamental});
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kPartials));
    for (int k = 1; k <= kPartials; ++k) {
      SCOPED_TRACE(k);
      const Track& t = tracks[k - 1];
      EXPECT_EQ(t.harmonic, k);
      EXPECT_NEAR(t.start(), middle_s(starts.front(), kFrame), 1e-6);
      EXPECT_NEAR(t.end(), end[k], kHopS * 1.01);
      if (k > 1) {
        EXPECT_LE(t.end(), tracks[k - 2].end());
      }
      // An exponential decay comes through the window as the same decay,
      // scaled: 17.4 k dB a second along the track, within 0.1 dB (seen:
      // 0.05 at most); the frequency within 0.05 Hz (seen: 0.02).
      const Point& p0 = t.points.front();
      for (const Point& p : t.points) {
        EXPECT_NEAR(p.magnitude_db - p0.magnitude_db,
                    -kDbPerNeper * 2.0 * k * (p.time_s - p0.time_s), 0.1)
            << p.time_s;
        EXPECT_NEAR(p.frequency_hz, 220.0 * k, 0.05) << p.time_s;
      }
    }
  }
}

}  // namespace
}  // namespace dodudov::testing
