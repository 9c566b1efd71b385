// The spectrum views: the level threshold, the classic levels, peak
// picking, frames, and the portable trigonometry (the magnitude mode's sums,
// refinement and dB are magnitude_test's). Built with -ffp-contract=off, as the
// code under test is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/progress.h"
#include "spectrum/magnitude.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

// Samples of a sum of tones (Hz, amplitude, phase in degrees), rounded.
struct Tone {
  double hz;
  double amplitude;
  double phase_deg = 0;
};

std::vector<std::int8_t> sound(const std::vector<Tone>& tones, std::int64_t n,
                               std::int64_t from = 0) {
  std::vector<std::int8_t> s(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    double v = 0;
    for (const Tone& t : tones) {
      v += t.amplitude *
           std::sin(2 * M_PI * t.hz * static_cast<double>(j + from) / 22050.0 +
                    t.phase_deg * M_PI / 180);
    }
    s[static_cast<std::size_t>(j)] =
        static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L));
  }
  return s;
}

Spectrum analyse(const std::vector<std::int8_t>& s, SpectrumOptions o) {
  NullSink sink;
  const std::vector<std::uint8_t> bytes = to_bytes(s);
  return analyse_spectrum(bytes.data(), static_cast<std::int64_t>(bytes.size()),
                          o, sink);
}

// The level threshold alone chooses the entries: no dB floor.
SpectrumOptions magnitude_options(int threshold, bool peaks = false) {
  SpectrumOptions o;
  o.mode = SpectrumMode::kMagnitude;
  o.threshold = threshold;
  o.min_db = -1000;
  o.peaks = peaks;
  return o;
}

TEST(Magnitude, ThresholdKeepsLevelsStrictlyAbove) {
  const std::vector<std::int8_t> s =
      sound({{300, 60}, {1200, 30}, {2500, 15}}, 4410);
  const Spectrum all = analyse(s, magnitude_options(-1));
  for (const int t : {-128, -1, 0, 14, 15, 40, 126, 127}) {
    SCOPED_TRACE(t);
    const Spectrum some = analyse(s, magnitude_options(t));
    std::vector<int> expected;
    for (const SpectrumEntry& e : all.frames[0].entries) {
      if (e.level > t) expected.push_back(e.bin);
    }
    std::vector<int> got;
    for (const SpectrumEntry& e : some.frames[0].entries) got.push_back(e.bin);
    EXPECT_EQ(got, expected);
  }
}

TEST(Sine, LevelsAreTheClassicOnesAndNoQuadratureIsKept) {
  const std::vector<std::int8_t> s = to_samples(noise_bytes(900, 11, true));
  std::vector<std::int64_t> c(kEntryCount);
  std::vector<std::int8_t> levels(kEntryCount);
  NullSink sink;
  const std::vector<std::uint8_t> bytes = to_bytes(s);
  compute_coefficients(engine::best_target(), 0, bytes.data(), 900, c.data(),
                       sink);
  const std::int64_t maximum =
      normalise_coefficients(c.data(), levels.data(), sink);
  SpectrumOptions o;
  o.mode = SpectrumMode::kSine;
  o.threshold = 20;
  const Spectrum spectrum = analyse(s, o);
  EXPECT_EQ(spectrum.maximum, static_cast<double>(maximum));
  std::size_t i = 0;
  for (int k = 0; k < kEntryCount; ++k) {
    if (std::abs(levels[k]) <= 20) continue;
    ASSERT_LT(i, spectrum.frames[0].entries.size());
    const SpectrumEntry& e = spectrum.frames[0].entries[i++];
    EXPECT_EQ(e.bin, kLowestFrequency + k);
    EXPECT_EQ(e.level, levels[k]);
    EXPECT_EQ(e.sine, c[k]);
    EXPECT_EQ(e.quadrature, 0);
  }
  EXPECT_EQ(i, spectrum.frames[0].entries.size());
}

// The peaks above level 40 of one frame.
std::vector<SpectrumEntry> strong_peaks(const SpectrumFrame& frame) {
  std::vector<SpectrumEntry> peaks;
  for (const SpectrumEntry& e : frame.entries) {
    if (e.level > 40) peaks.push_back(e);
  }
  return peaks;
}

TEST(Peaks, APeakExceedsItsLowerNeighbourAndIsNotBelowTheUpper) {
  std::vector<double> m(kEntryCount, 0.0);
  m[100] = 5;
  m[101] = 5;  // a flat top of two: one peak, the lower
  m[300] = 3;
  m[299] = 3;
  m[0] = 9;  // the ends lack a neighbour
  m[kEntryCount - 1] = 9;
  m[500] = 4;  // beside a stronger one within a reach of 2 and more
  m[502] = 4.5;
  const auto peaks_with = [&](int reach) {
    std::vector<int> peaks;
    for (int k = 0; k < kEntryCount; ++k) {
      if (is_peak(m.data(), kEntryCount, k, reach)) peaks.push_back(k);
    }
    return peaks;
  };
  EXPECT_EQ(peaks_with(1), (std::vector<int>{100, 299, 500, 502}));
  EXPECT_EQ(peaks_with(2), (std::vector<int>{100, 299, 502}));
  // Next to the ends: the first and last bins that have both neighbours.
  std::fill(m.begin(), m.end(), 0.0);
  m[1] = 2;
  m[kEntryCount - 2] = 2;
  EXPECT_EQ(peaks_with(1), (std::vector<int>{1, kEntryCount - 2}));
  EXPECT_EQ(peaks_with(2), (std::vector<int>{1, kEntryCount - 2}));
  // The last bin is an upper neighbour like any other.
  m[kEntryCount - 1] = 3;
  EXPECT_EQ(peaks_with(1), (std::vector<int>{1}));
  m[kEntryCount - 1] = 0;
  // Against the rule read literally, on spectra of few values (many ties)
  // and reaches up to a short frame's.
  std::mt19937 random(3);
  for (const int reach : {1, 2, 3, 7, 50, 600}) {
    for (double& v : m) v = static_cast<double>(random() % 4);
    for (int k = 0; k < kEntryCount; ++k) {
      bool peak = k >= 1 && k <= kEntryCount - 2;
      for (int i = k - reach; peak && i <= k + reach; ++i) {
        if (i >= 0 && i < kEntryCount && i != k) {
          peak = i < k ? m[k] > m[i] : m[k] >= m[i];
        }
      }
      ASSERT_EQ(is_peak(m.data(), kEntryCount, k, reach), peak)
          << k << " reach " << reach;
    }
  }
  // A quarter of the main lobe, rate / (2 n) bins; 2 past a second.
  struct Reach {
    std::int64_t n;
    int rate;
    int half_width;
  };
  for (const Reach r :
       {Reach{22051, 22050, 2}, Reach{220500, 22050, 2}, Reach{22050, 22050, 1},
        Reach{11025, 22050, 1}, Reach{5512, 22050, 2}, Reach{221, 22050, 49},
        Reach{4096, 44100, 5}, Reach{44100, 44100, 1}, Reach{44101, 44100, 2},
        Reach{4800, 48000, 5}, Reach{192000, 192000, 1},
        Reach{1000, 8000, 4}}) {
    EXPECT_EQ(peak_neighbourhood(r.n, r.rate), r.half_width)
        << r.n << " at " << r.rate;
  }
}

TEST(Frames, StartsAreRoundedOneByOneAndFramesLieInside) {
  struct Case {
    std::int64_t n;
    int ms;
    int hop;
    std::vector<std::int64_t> starts;
  };
  for (const Case& c : std::vector<Case>{
           {22050, 0, 0, {0}},
           {22050, 250, 0, {0, 5513, 11025}},
           {22051, 250, 0, {0, 5513, 11025, 16538}},
           {3000, 50, 30, {0, 662, 1323}},
           {1102, 50, 0, {}},
           {1103, 50, 0, {0}},
           {0, 0, 0, {0}},
           {100, 2, 1, {0, 22, 44}},
       }) {
    SpectrumOptions o;
    o.frame_ms = c.ms;
    o.hop_ms = c.hop;
    EXPECT_EQ(frame_starts(c.n, o), c.starts) << c.n << " " << c.ms;
  }
  EXPECT_EQ(milliseconds_to_samples(50, 22050), 1103);
  EXPECT_EQ(milliseconds_to_samples(1000, 22050), 22050);
  EXPECT_EQ(milliseconds_to_samples(93, 44100), 4101);  // 4101.3
  EXPECT_EQ(milliseconds_to_samples(1, 44100), 44);     // 44.1
  EXPECT_EQ(milliseconds_to_samples(1, 22050), 22);     // 22.05
  EXPECT_EQ(milliseconds_to_samples(1, 11025), 11);     // 11.025
  EXPECT_EQ(milliseconds_to_samples(3, 8500), 26);      // 25.5, half up
  EXPECT_EQ(milliseconds_to_samples(1000, 192000), 192000);
  // Starts round half up on their own: at 8001/s frame 499 of a 1 ms hop
  // starts at 3992.499, frame 500 at 4000.5.
  SpectrumOptions odd;
  odd.rate = 8001;
  odd.frame_ms = 1;
  const std::vector<std::int64_t> starts = frame_starts(4100, odd);
  ASSERT_GT(starts.size(), 500U);
  EXPECT_EQ(starts[499], 3992);
  EXPECT_EQ(starts[500], 4001);
}

TEST(Frames, AToneThatChangesHalfwayShowsTheChangeOnOneScale) {
  std::vector<std::int8_t> s = sound({{440, 50}}, 11025);
  const std::vector<std::int8_t> second = sound({{660.5, 100}}, 11025, 11025);
  s.insert(s.end(), second.begin(), second.end());
  SpectrumOptions o = magnitude_options(20, true);
  o.frame_ms = 100;
  o.hop_ms = 50;
  const Spectrum spectrum = analyse(s, o);
  ASSERT_EQ(spectrum.frames.size(), 19U);
  for (const SpectrumFrame& frame : spectrum.frames) {
    SCOPED_TRACE(frame.time_s);
    const std::vector<SpectrumEntry> peaks = strong_peaks(frame);
    EXPECT_DOUBLE_EQ(frame.time_s, static_cast<double>(frame.start) / 22050);
    if (frame.start + 2205 <= 11025) {
      ASSERT_EQ(peaks.size(), 1U);
      EXPECT_NEAR(peaks[0].frequency_hz, 440, 0.05);
      EXPECT_NEAR(peaks[0].level, 64, 2);  // half the later tone
    } else if (frame.start >= 11025) {
      ASSERT_EQ(peaks.size(), 1U);
      EXPECT_NEAR(peaks[0].frequency_hz, 660.5, 0.05);
      EXPECT_GE(peaks[0].level, 126);
    }
  }
}

class Recorder final : public ProgressSink {
 public:
  void report(Progress event, std::int64_t value) override {
    ASSERT_EQ(event, Progress::kComputing);
    values.push_back(value);
  }
  std::vector<std::int64_t> values;
};

TEST(Frames, ProgressRisesToOneThousandOverAllFrames) {
  const std::vector<std::int8_t> s = sound({{440, 100}}, 4410);
  for (const int ms : {0, 50, 100, -50}) {
    SCOPED_TRACE(ms);
    SpectrumOptions o = magnitude_options(0);
    o.frame_ms = std::abs(ms);
    // Frames are computed in batches, which report as they go; a single
    // frame, the whole input in the sine mode, reports each frame's end.
    const bool each_frame = ms == 0;
    if (ms > 0) o.mode = SpectrumMode::kSine;
    Recorder r;
    analyse_spectrum(to_bytes(s).data(), 4410, o, r);
    ASSERT_FALSE(r.values.empty());
    EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
    EXPECT_GE(r.values.front(), 0);
    EXPECT_EQ(r.values.back(), 1000);
    if (!each_frame) continue;
    // Each frame's end is reached on the way.
    const std::size_t frames = 1;
    for (std::size_t i = 1; i <= frames; ++i) {
      const std::int64_t end = static_cast<std::int64_t>(i * 1000 / frames);
      EXPECT_NE(std::find(r.values.begin(), r.values.end(), end),
                r.values.end())
          << end;
    }
  }
}

// Frames handed over one by one, whatever memory the analysis may keep
// them in (none: every frame computed twice; some; all), are the frames of
// the whole analysis. The sound grows louder at its end, so that the scale
// rises at the last frame and the entries kept on the earlier, smaller
// scales must be pruned again; the progress still rises to 1000.
TEST(Frames, HandedOverOneByOneTheyAreTheWholeAnalysisFrames) {
  std::vector<std::int8_t> s = sound({{440, 20}, {3000, 10}}, 2205);
  const std::vector<std::int8_t> loud = sound({{1000, 120}}, 441);
  s.insert(s.end(), loud.begin(), loud.end());
  const std::vector<std::uint8_t> bytes = to_bytes(s);
  const auto n = static_cast<std::int64_t>(bytes.size());
  class Keep final : public FrameConsumer {
   public:
    void begin(const Spectrum& header) override {
      EXPECT_TRUE(spectrum.frames.empty());
      spectrum.maximum = header.maximum;
      spectrum.frame_length = header.frame_length;
    }
    void frame(const SpectrumFrame& frame) override {
      spectrum.frames.push_back(frame);
    }
    void end() override { ended = true; }
    Spectrum spectrum;
    bool ended = false;
  };
  SpectrumOptions sine;
  sine.mode = SpectrumMode::kSine;
  sine.threshold = 3;
  for (SpectrumOptions o :
       {magnitude_options(2), magnitude_options(0, true), sine}) {
    o.frame_ms = 10;
    o.hop_ms = 5;
    NullSink none;
    const Spectrum whole = analyse_spectrum(bytes.data(), n, o, none);
    ASSERT_GT(whole.frames.size(), 10U);
    // Just the first frame's entries, pruned on its own maximum: the
    // second frame is the first one computed twice.
    const Spectrum first =
        analyse_spectrum(bytes.data(), whole.frame_length, o, none);
    const std::size_t one_frame =
        sizeof(SpectrumFrame) +
        first.frames.at(0).entries.size() * sizeof(SpectrumEntry);
    for (const std::size_t budget :
         {std::size_t{0}, one_frame, std::numeric_limits<std::size_t>::max()}) {
      SCOPED_TRACE(budget);
      Keep keep;
      Recorder progress;
      stream_spectrum(bytes.data(), n, o, progress, keep, budget);
      EXPECT_TRUE(keep.ended);
      EXPECT_EQ(keep.spectrum.maximum, whole.maximum);
      EXPECT_EQ(keep.spectrum.frame_length, whole.frame_length);
      ASSERT_EQ(keep.spectrum.frames.size(), whole.frames.size());
      for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        const SpectrumFrame& a = keep.spectrum.frames[i];
        const SpectrumFrame& b = whole.frames[i];
        EXPECT_EQ(a.start, b.start);
        ASSERT_EQ(a.entries.size(), b.entries.size()) << i;
        for (std::size_t j = 0; j < a.entries.size(); ++j) {
          const SpectrumEntry& x = a.entries[j];
          const SpectrumEntry& y = b.entries[j];
          EXPECT_TRUE(x.bin == y.bin && x.level == y.level &&
                      x.sine == y.sine && x.quadrature == y.quadrature &&
                      x.frequency_hz == y.frequency_hz &&
                      x.magnitude == y.magnitude && x.phase_deg == y.phase_deg)
              << "frame " << i << " entry " << j;
        }
      }
      ASSERT_FALSE(progress.values.empty());
      EXPECT_TRUE(
          std::is_sorted(progress.values.begin(), progress.values.end()));
      EXPECT_EQ(progress.values.back(), 1000);
    }
  }
}

// Frames beyond what memory keeps are computed again, and the progress
// counts that work as it is done: 1200 frames of silence (entries none,
// each kept frame its header alone) with room for 200, so that 1000 are
// computed twice. When a frame of the second pass is handed over, no more
// than a batch (here at most 256 frames) is computed ahead of it.
TEST(Frames, ProgressCountsTheFramesComputedAgainAsTheyAreDone) {
  const std::vector<std::uint8_t> silence(26460, 128);
  SpectrumOptions o;
  o.mode = SpectrumMode::kSine;
  o.frame_ms = 1;
  class Seen final : public FrameConsumer {
   public:
    explicit Seen(const Recorder& progress) : progress_(progress) {}
    void begin(const Spectrum&) override {}
    void frame(const SpectrumFrame&) override {
      at.push_back(progress_.values.empty() ? -1 : progress_.values.back());
    }
    std::vector<std::int64_t> at;  // the progress as each frame came

   private:
    const Recorder& progress_;
  };
  Recorder progress;
  Seen seen(progress);
  stream_spectrum(silence.data(), static_cast<std::int64_t>(silence.size()), o,
                  progress, seen, 200 * sizeof(SpectrumFrame));
  const auto count = static_cast<std::int64_t>(seen.at.size());
  ASSERT_EQ(count, 1200);
  const std::int64_t total = 2 * count - 200;
  // The kept frames come when every frame has been computed once.
  for (std::int64_t i = 0; i < 200; ++i) {
    ASSERT_EQ(seen.at[static_cast<std::size_t>(i)], 1000 * count / total);
  }
  for (std::int64_t i = 200; i < count; ++i) {
    const std::int64_t computed = std::min(total, count + i - 200 + 1 + 256);
    ASSERT_LE(seen.at[static_cast<std::size_t>(i)], 1000 * computed / total)
        << i;
  }
  EXPECT_EQ(progress.values.back(), 1000);
}

// Cancelled at the end of the first frame (from its last progress report),
// no further frame is analysed.
TEST(Frames, NoFrameStartsOnceCancelled) {
  const std::vector<std::int8_t> s = sound({{440, 100}}, 4410);
  std::atomic<bool> cancel{false};
  struct CancelAfterFirst final : ProgressSink {
    std::atomic<bool>* flag;
    std::int64_t first_end;
    void report(Progress /*event*/, std::int64_t value) override {
      if (value >= first_end) *flag = true;
    }
  } sink;
  SpectrumOptions o = magnitude_options(0);
  o.frame_ms = 50;  // three frames of 1103 samples
  o.cancel = &cancel;
  sink.flag = &cancel;
  sink.first_end = 1000 / 3;
  const Spectrum got = analyse_spectrum(to_bytes(s).data(), 4410, o, sink);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(got.frames.size(), 1U);
}

TEST(PortableTrigonometry, AgreesWithTheLibrary) {
  for (int i = -4000; i <= 4000; ++i) {
    const double x = i / 997.0;
    const double r = std::remainder(x, 2.0);
    ASSERT_NEAR(portable_sin_pi(x), std::sin(M_PI * r), 1e-15) << x;
    ASSERT_NEAR(portable_cos_pi(x), std::cos(M_PI * r), 1e-15) << x;
  }
  EXPECT_EQ(portable_sin_pi(1.0), 0.0);
  EXPECT_EQ(portable_cos_pi(0.5), 0.0);
  EXPECT_EQ(portable_cos_pi(2.0), 1.0);
  for (int y = -50; y <= 50; y += 3) {
    for (int x = -50; x <= 50; x += 7) {
      ASSERT_NEAR(portable_atan2_degrees(y, x), std::atan2(y, x) * 180 / M_PI,
                  1e-12)
          << y << " " << x;
    }
  }
  EXPECT_EQ(portable_atan2_degrees(0, 0), 0.0);
  EXPECT_EQ(portable_atan2_degrees(0, -5), 180.0);
  EXPECT_EQ(portable_atan2_degrees(0, 5), 0.0);
  EXPECT_NEAR(portable_atan2_degrees(1e6, 1), 90 - 180 / M_PI * 1e-6, 1e-12);
  EXPECT_NEAR(portable_atan2_degrees(-3, 0), -90.0, 1e-12);
}

}  // namespace
}  // namespace dodudov::testing
