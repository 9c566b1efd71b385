// The magnitude mode: the windowed linear sums against a plain reference,
// the average of a long input, the refinement on each window's shape, the
// side lobes, the dB scale and its options. Built with -ffp-contract=off,
// as the code under test is.
#include "spectrum/magnitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"

namespace dodudov::testing {
namespace {

constexpr int kRate = 22050;

// The reference's own rules: the tables and weights as written, from the
// C library's sin and cos.
// Half away from zero of the true value: where it is exactly +-16383.5
// (cos = +-1/2) the library's value may fall an ulp short of the tie.
std::int64_t rounded(double v) {
  if (std::fabs(std::fabs(v) - 16383.5) < 1e-6) return v < 0 ? -16384 : 16384;
  return std::lround(v);
}

struct ReferenceTables {
  std::vector<std::int64_t> sine = std::vector<std::int64_t>(kRate);
  std::vector<std::int64_t> cosine = std::vector<std::int64_t>(kRate);
  ReferenceTables() {
    for (int r = 0; r < kRate; ++r) {
      const double a = 2 * M_PI * r / kRate;
      sine[static_cast<std::size_t>(r)] = rounded(32767 * std::sin(a));
      cosine[static_cast<std::size_t>(r)] = rounded(32767 * std::cos(a));
    }
  }
};
const ReferenceTables& tables() {
  static const ReferenceTables t;
  return t;
}
std::int64_t reference_sine(std::int64_t r) {
  return tables().sine[static_cast<std::size_t>(r)];
}
std::int64_t reference_cosine(std::int64_t r) {
  return tables().cosine[static_cast<std::size_t>(r)];
}
std::int64_t reference_weight(Window w, std::int64_t j, std::int64_t n) {
  const double a = 2 * M_PI * static_cast<double>(j) / static_cast<double>(n);
  double h = 1;
  if (w == Window::kHann) h = 0.5 - 0.5 * std::cos(a);
  if (w == Window::kBlackmanHarris) {
    h = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
        0.01168 * std::cos(3 * a);
  }
  return std::lround(32768 * h);
}

// The amplitude in full scale of |S + iC| over n samples: a sine of
// amplitude A gives 32768 A 32767 (sum of the weights) / 2.
double amplitude_scale(Window w, std::int64_t n) {
  double sum = 0;
  for (std::int64_t j = 0; j < n; ++j)
    sum += static_cast<double>(reference_weight(w, j, n));
  return 2.0 / (32768.0 * 32767.0 * sum);
}

// S and C of bin f over samples [start, start + n).
void reference_sums(const std::vector<std::int16_t>& x, std::int64_t start,
                    std::int64_t n, Window w, int f, std::int64_t* s,
                    std::int64_t* c) {
  *s = 0;
  *c = 0;
  static std::vector<std::int64_t> weights;
  static std::pair<Window, std::int64_t> made{Window::kRect, -1};
  if (made != std::make_pair(w, n)) {
    weights.resize(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) weights[j] = reference_weight(w, j, n);
    made = {w, n};
  }
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t y = weights[static_cast<std::size_t>(j)] * x[start + j];
    const std::int64_t r = (j * f) % kRate;
    *s += y * reference_sine(r);
    *c += y * reference_cosine(r);
  }
}

struct Tone {
  double hz;
  double db;  // below full scale
  double phase_deg = 0;
  double decay_per_s = 0;    // amplitude e^(-decay t)
  double vibrato_cents = 0;  // depth
  double vibrato_hz = 0;
};

// 16-bit samples of a sum of tones at 0.9 of full scale and below.
std::vector<std::int16_t> sound(const std::vector<Tone>& tones,
                                std::int64_t n) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  std::vector<double> phase(tones.size(), 0.0);
  // Never clipped: the amplitudes sum to 0.9 at most.
  double total = 0;
  for (const Tone& tone : tones) total += std::pow(10.0, tone.db / 20);
  total = std::max(total, 1.0);
  for (std::int64_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / kRate;
    double v = 0;
    for (std::size_t i = 0; i < tones.size(); ++i) {
      const Tone& tone = tones[i];
      const double a = 0.9 * std::pow(10.0, tone.db / 20) / total *
                       std::exp(-tone.decay_per_s * t);
      double hz = tone.hz;
      if (tone.vibrato_hz > 0) {
        hz *= std::pow(2.0, tone.vibrato_cents / 1200 *
                                std::sin(2 * M_PI * tone.vibrato_hz * t));
        v += a * std::sin(phase[i] + tone.phase_deg * M_PI / 180);
        phase[i] += 2 * M_PI * hz / kRate;
      } else {
        v += a * std::sin(2 * M_PI * hz * t + tone.phase_deg * M_PI / 180);
      }
    }
    s[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(
        std::clamp(std::lround(v * 32768), -32768L, 32767L));
  }
  return s;
}

SpectrumOptions peak_options(double min_db = -90, int frame_ms = 0) {
  SpectrumOptions o;
  o.peaks = true;
  o.min_db = min_db;
  o.frame_ms = frame_ms;
  return o;
}

Spectrum analyse(const std::vector<std::int16_t>& s, const SpectrumOptions& o) {
  NullSink sink;
  return analyse_spectrum(s.data(), static_cast<std::int64_t>(s.size()), o,
                          sink);
}

TEST(MagnitudeSums, FramesAreTheWindowedLinearSumsOfTheReference) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<std::int16_t> x(700);
  for (std::int16_t& v : x) v = static_cast<std::int16_t>(value(random));
  // Full scale of both signs at the end: the widest products.
  std::fill(x.begin() + 600, x.begin() + 650, std::int16_t{32767});
  std::fill(x.begin() + 650, x.end(), std::int16_t{-32768});
  for (const Window w :
       {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
    SCOPED_TRACE(static_cast<int>(w));
    SpectrumOptions o;
    o.window = w;
    o.frame_ms = 10;  // 221 samples
    o.hop_ms = 7;     // 154
    o.min_db = -1000;
    o.threads = 3;
    const Spectrum spectrum = analyse(x, o);
    ASSERT_EQ(spectrum.frames.size(), 4U);
    double maximum = 0;
    for (const SpectrumFrame& frame : spectrum.frames) {
      ASSERT_EQ(frame.entries.size(), static_cast<std::size_t>(kEntryCount));
      for (const SpectrumEntry& e : frame.entries) {
        std::int64_t s = 0;
        std::int64_t c = 0;
        reference_sums(x, frame.start, 221, w, e.bin, &s, &c);
        ASSERT_EQ(e.sine, s) << frame.start << " " << e.bin;
        ASSERT_EQ(e.quadrature, c) << frame.start << " " << e.bin;
        const double m =
            std::hypot(static_cast<double>(s), static_cast<double>(c)) *
            amplitude_scale(w, 221);
        ASSERT_NEAR(e.magnitude / m, 1, 1e-14);
        maximum = std::max(maximum, e.magnitude);
      }
    }
    EXPECT_EQ(spectrum.maximum, maximum);
    for (const SpectrumFrame& frame : spectrum.frames) {
      for (const SpectrumEntry& e : frame.entries) {
        ASSERT_EQ(e.level, static_cast<int>(
                               std::floor(127 * e.magnitude / maximum + 0.5)));
        ASSERT_NEAR(e.magnitude_db, 20 * std::log10(e.magnitude / maximum),
                    1e-12);
      }
    }
  }
}

TEST(MagnitudeSums, AWholeFileAveragesThePowerOfOneSecondFrames) {
  struct Case {
    std::int64_t n;
    std::vector<std::int64_t> starts;
  };
  const std::vector<Case> cases = {
      {1000, {0}},
      {22050, {0}},
      {22051, {0, 1}},
      {33075, {0, 11025}},
      {40000, {0, 11025, 17950}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(averaged_frame_starts(c.n, 22050), c.starts) << c.n;
  }
  // The average over 0, 11025 and 17950 of a few bins, against the sums.
  const std::vector<std::int16_t> x = sound({{440, -3}, {3000.3, -20}}, 40000);
  SpectrumOptions o;
  o.min_db = -1000;
  o.threads = 2;
  const Spectrum spectrum = analyse(x, o);
  EXPECT_EQ(spectrum.frames_averaged, 3);
  EXPECT_EQ(spectrum.frame_length, 22050);
  ASSERT_EQ(spectrum.frames.size(), 1U);
  const std::vector<SpectrumEntry>& entries = spectrum.frames[0].entries;
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kEntryCount));
  for (const int f : {20, 439, 440, 441, 3000, 11025}) {
    double power = 0;
    for (const std::int64_t start : {0, 11025, 17950}) {
      std::int64_t s = 0;
      std::int64_t c = 0;
      reference_sums(x, start, 22050, Window::kHann, f, &s, &c);
      power += static_cast<double>(s) * static_cast<double>(s) +
               static_cast<double>(c) * static_cast<double>(c);
    }
    const SpectrumEntry& e = entries[static_cast<std::size_t>(f - 20)];
    EXPECT_NEAR(e.magnitude / (std::sqrt(power / 3) *
                               amplitude_scale(Window::kHann, 22050)),
                1, 1e-14)
        << f;
    EXPECT_EQ(e.sine, 0);
    EXPECT_EQ(e.quadrature, 0);
  }
}

TEST(WindowShape, IsTheTransformOfTheWeights) {
  // The model the refinement and the side-lobe test use, against the DTFT
  // of the weights themselves, on and off the main lobe.
  for (const Window w :
       {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
    for (const std::int64_t n : {2205, 22050}) {
      double w0 = 0;
      for (std::int64_t j = 0; j < n; ++j) w0 += reference_weight(w, j, n);
      for (const double u : {0.1, 0.5, 0.99, 1.7, 2.5, 3.3, 6.5}) {
        double re = 0;
        double im = 0;
        for (std::int64_t j = 0; j < n; ++j) {
          const double a = 2 * M_PI * u *
                           (static_cast<double>(j) -
                            (w == Window::kRect ? (n - 1) / 2.0 : n / 2.0)) /
                           static_cast<double>(n);
          re += reference_weight(w, j, n) * std::cos(a);
          im += reference_weight(w, j, n) * std::sin(a);
        }
        const double shape = window_shape(w, u);
        SCOPED_TRACE(std::to_string(static_cast<int>(w)) + " n " +
                     std::to_string(n) + " u " + std::to_string(u));
        EXPECT_NEAR(shape, re / w0, 2e-4);
        EXPECT_NEAR(im / w0, 0, 2e-4);
        if (u >= main_lobe_half_width(w)) {
          EXPECT_LE(std::fabs(shape), side_lobe_envelope(w, u) + 1e-12);
        }
      }
    }
  }
}

TEST(MagnitudePeaks, SyntheticTonesComeOutWithinTheirTolerances) {
  // Worst cases: between bins, near the band's ends, short frames, a tone
  // 70 dB below another, decay, vibrato.
  struct Case {
    const char* what;
    std::vector<Tone> tones;
    std::int64_t n;
    int frame_ms;
    double hz_tolerance;
    double db_tolerance;
    double phase_tolerance;
  };
  const std::vector<Case> cases = {
      {"halfway between bins", {{1000.5, 0, 10}}, 22050, 0, 0.001, 0.01, 0.5},
      {"a third of a bin", {{3000.33, 0, -120}}, 22050, 0, 0.001, 0.01, 0.5},
      {"chord",
       {{261.63, 0}, {329.63, -6}, {392, -12}},
       22050,
       0,
       0.002,
       0.05,
       1},
      {"-70 dB beside full scale",
       {{1000, 0}, {3333.3, -70, 40}},
       22050,
       0,
       0.1,
       0.5,
       5},
      {"high", {{10500.25, 0, 45}}, 22050, 0, 0.001, 0.01, 0.5},
      {"low", {{45.4, 0, 45}}, 22050, 0, 0.05, 0.1, 5},
      {"100 ms", {{500.25, 0}, {2000.75, -10, 170}}, 2205, 100, 0.05, 0.1, 2},
      {"half a second", {{8000.3, 0, 45}}, 11025, 500, 0.005, 0.02, 1},
      {"5 s averaged", {{440.2, 0}, {880.4, -20}}, 110250, 0, 0.001, 0.01, 360},
      {"decaying, 1 s", {{659.26, 0, 0, 3.0}}, 22050, 0, 0.05, 1.0, 360},
      {"vibrato, 1 s", {{440, 0, 0, 0, 20, 5.5}}, 22050, 0, 2.0, 1.0, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Spectrum spectrum =
        analyse(sound(c.tones, c.n), peak_options(-90, c.frame_ms));
    ASSERT_FALSE(spectrum.frames.empty());
    const std::vector<SpectrumEntry>& peaks = spectrum.frames[0].entries;
    ASSERT_EQ(peaks.size(), c.tones.size()) << [&] {
      std::string all;
      for (const SpectrumEntry& e : peaks) {
        all += std::to_string(e.frequency_hz) + "@" +
               std::to_string(e.magnitude_db) + " ";
      }
      return all;
    }();
    const double loudest = c.tones[0].db;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      SCOPED_TRACE(c.tones[i].hz);
      EXPECT_TRUE(peaks[i].refined);
      EXPECT_NEAR(peaks[i].frequency_hz, c.tones[i].hz, c.hz_tolerance);
      EXPECT_NEAR(peaks[i].magnitude_db, c.tones[i].db - loudest,
                  c.db_tolerance);
      // The magnitude is the amplitude itself, in full scale.
      if (c.tones[i].decay_per_s == 0 && c.tones[i].vibrato_hz == 0) {
        double total = 0;
        for (const Tone& t : c.tones) total += std::pow(10.0, t.db / 20);
        const double amplitude =
            0.9 * std::pow(10.0, c.tones[i].db / 20) / std::max(total, 1.0);
        EXPECT_NEAR(20 * std::log10(peaks[i].magnitude / amplitude), 0,
                    c.db_tolerance);
      }
      EXPECT_NEAR(
          std::remainder(peaks[i].phase_deg - c.tones[i].phase_deg, 360.0), 0,
          c.phase_tolerance);
    }
  }
}

TEST(MagnitudePeaks, NoRefinedMagnitudeExceedsTheWindowsScalloping) {
  // Over tones everywhere between two bins and noise, every window: the
  // refined magnitude is never more than the bin's over the shape at half
  // a bin, and an estimate the shape cannot give keeps the bin.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> hz(100, 10000);
  for (const Window w :
       {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
    for (const int ms : {0, 50, 300}) {
      std::vector<Tone> tones;
      for (int i = 0; i < 12; ++i) tones.push_back({hz(random), -3.0 * i});
      std::vector<std::int16_t> x = sound(tones, 22050);
      for (std::int16_t& v : x)
        v = static_cast<std::int16_t>(v / 2 +
                                      static_cast<int>(random() % 2001) - 1000);
      SpectrumOptions o = peak_options(-1000, ms);
      o.window = w;
      o.threads = 2;
      const Spectrum spectrum = analyse(x, o);
      const std::int64_t n =
          ms == 0 ? 22050 : milliseconds_to_samples(ms, 22050);
      const double bound =
          1 / std::fabs(window_shape(w, 0.5 * static_cast<double>(n) / kRate));
      std::vector<double> bins(kEntryCount);
      o.peaks = false;
      const Spectrum all = analyse(x, o);
      for (std::size_t f = 0; f < spectrum.frames.size(); ++f) {
        for (const SpectrumEntry& e : all.frames[f].entries)
          bins[static_cast<std::size_t>(e.bin - 20)] = e.magnitude;
        for (const SpectrumEntry& e : spectrum.frames[f].entries) {
          const double bin = bins[static_cast<std::size_t>(e.bin - 20)];
          ASSERT_LE(e.magnitude, bin * bound * (1 + 1e-12)) << e.bin;
          ASSERT_GE(e.magnitude, bin) << e.bin;
          ASSERT_LE(std::fabs(e.frequency_hz - e.bin), 0.5) << e.bin;
          if (!e.refined) {
            ASSERT_EQ(e.frequency_hz, e.bin);
            ASSERT_EQ(e.magnitude, bin);
          }
        }
      }
    }
  }
}

TEST(MagnitudePeaks, ARatioTheWindowCannotGiveKeepsTheBin) {
  std::vector<double> m(kEntryCount, 0.0);
  std::vector<std::int64_t> s(kEntryCount, 0);
  std::vector<std::int64_t> c(kEntryCount, 0);
  // One second, Hann: the bins beside a tone are at most half its bin
  // apart in ratio; 0.99 above and nothing below is no tone.
  m[500] = 1.0;
  m[501] = 0.99;
  s[500] = 7;
  c[500] = 7;
  const PeakEstimate bad =
      refine_peak(m.data(), kEntryCount, s.data(), c.data(), 500, 22050, 22050,
                  Window::kHann);
  EXPECT_FALSE(bad.refined);
  EXPECT_EQ(bad.frequency_hz, 520);
  EXPECT_EQ(bad.magnitude, 1.0);
  EXPECT_EQ(bad.phase_deg, 45);
  // A tone halfway between two bins is at the very end of the range.
  // (Hann at 1.5 over Hann at 0.5: 1/5 with the continuous transform.)
  m[501] = 1.0;
  m[499] = 0.2;
  m[502] = 0.2;
  const PeakEstimate half =
      refine_peak(m.data(), kEntryCount, s.data(), c.data(), 500, 22050, 22050,
                  Window::kHann);
  EXPECT_TRUE(half.refined);
  EXPECT_NEAR(half.frequency_hz, 520.5, 1e-9);
  // Bins a reach (5 at 2205 samples) away past either end: never refined,
  // never read; a value past the last bin, which would let one be, is there
  // only to show that it is not read.
  std::vector<double> edge(kEntryCount + 1, 1.0);
  for (const int k : {0, 4, kEntryCount - 5, kEntryCount - 1}) {
    EXPECT_FALSE(refine_peak(edge.data(), kEntryCount, nullptr, nullptr, k,
                             2205, 22050, Window::kHann)
                     .refined)
        << k;
  }
}

// The shared model's kept values are the bits the bisection computes
// afresh: many peaks of made-up bins (every offset, both windows that
// matter, short and long frames), refined alone and through one model from
// several threads at once; a model of another length, rate or window is
// not used.
TEST(MagnitudePeaks, ThreadsSharingTheModelRefineAsAlone) {
  struct Case {
    Window window;
    std::int64_t n;
  };
  for (const Case c :
       {Case{Window::kHann, 2051}, Case{Window::kHann, 22050},
        Case{Window::kBlackmanHarris, 4410}, Case{Window::kRect, 1000}}) {
    const int s = peak_neighbourhood(c.n, 22050);
    // Bins at 500 +- s from a tone at each offset, as the model has them,
    // then nudged: the ratios cover the range and its ends.
    std::vector<std::vector<double>> bins;
    std::mt19937 random(5);
    const PeakModel plain(c.window, c.n, 22050, 0);
    for (int i = 0; i <= 400; ++i) {
      const double d = -0.5 + i / 400.0;
      std::vector<double> m(kEntryCount, 0.0);
      m[500] = 1.0;
      const double r =
          plain.ratio(d) * (1 + 1e-9 * (static_cast<int>(random() % 3) - 1));
      m[500 + s] = std::max(0.0, r) + 0.1;
      m[500 - s] = m[500 + s] - r;
      bins.push_back(m);
    }
    std::vector<PeakEstimate> alone;
    for (const auto& m : bins) {
      alone.push_back(refine_peak(m.data(), kEntryCount, nullptr, nullptr, 500,
                                  c.n, 22050, c.window));
    }
    const PeakModel shared(c.window, c.n, 22050, 16);
    const PeakModel other_length(c.window, c.n + 1, 22050, 16);
    const PeakModel other_rate(c.window, c.n, 44100, 16);
    const PeakModel other_window(
        c.window == Window::kHann ? Window::kRect : Window::kHann, c.n, 22050,
        16);
    std::vector<std::vector<PeakEstimate>> got(5);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
      threads.emplace_back([&, t] {
        const PeakModel* model = t == 2   ? &other_length
                                 : t == 3 ? &other_window
                                 : t == 4 ? &other_rate
                                          : &shared;
        for (const auto& m : bins) {
          got[t].push_back(refine_peak(m.data(), kEntryCount, nullptr, nullptr,
                                       500, c.n, 22050, c.window, model));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    int refined = 0;
    for (std::size_t t = 0; t < got.size(); ++t) {
      for (std::size_t i = 0; i < bins.size(); ++i) {
        const PeakEstimate& a = alone[i];
        const PeakEstimate& b = got[t][i];
        ASSERT_EQ(a.refined, b.refined) << i;
        ASSERT_EQ(a.frequency_hz, b.frequency_hz) << i << " thread " << t;
        ASSERT_EQ(a.magnitude, b.magnitude) << i << " thread " << t;
        refined += a.refined ? 1 : 0;
      }
    }
    EXPECT_GT(refined, 4 * 390);
  }
}

TEST(MagnitudePeaks, SideLobesAreNotPartials) {
  // A lone tone in each window and frame length: its side lobes are local
  // maxima of the bins, and none is listed, down to -100 dB (the 16-bit
  // rounding of the tone leaves a few peaks near -115 dB).
  for (const Window w :
       {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
    for (const int ms : {0, 93, 250}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(w)) + " " +
                   std::to_string(ms));
      SpectrumOptions o = peak_options(-100, ms);
      o.window = w;
      const Spectrum spectrum = analyse(sound({{2345.67, 0}}, 22050), o);
      for (const SpectrumFrame& frame : spectrum.frames) {
        std::string all;
        for (const SpectrumEntry& e : frame.entries) {
          all += std::to_string(e.frequency_hz) + "@" +
                 std::to_string(e.magnitude_db) + " ";
        }
        ASSERT_EQ(frame.entries.size(), 1U) << all;
      }
    }
  }
  // Two tones of which the weaker stands beyond the stronger's side lobes
  // stay two, however weak.
  const Spectrum two =
      analyse(sound({{1000, 0}, {1012.5, -50}}, 22050), peak_options(-100));
  ASSERT_EQ(two.frames[0].entries.size(), 2U);
}

TEST(MagnitudePeaks, KeepDistinctPeaksUsesTheEnvelopeAndTheMainLobe) {
  const auto entry = [](double hz, double m) {
    SpectrumEntry e;
    e.bin = static_cast<int>(std::lround(hz));
    e.frequency_hz = hz;
    e.magnitude = m;
    return e;
  };
  // One second, hann: main lobe 2 Hz; at 10 Hz the envelope is
  // 1/(pi 10 99).
  const double at10 = kSideLobeMargin / (M_PI * 10 * 99);
  std::vector<SpectrumEntry> peaks = {
      entry(90, at10 * 1.001),             // not explained
      entry(100, 1.0), entry(101.9, 0.9),  // within the main lobe
      entry(106, 0.5),                     // within 8 Hz: one partial with 100
      entry(110, at10 * 0.999),            // explained
      // 200 Hz off the envelope is 4e-8: below it explained, above not.
      entry(300, 3e-7), entry(301, 5e-7)};
  keep_distinct_peaks(peaks, 22050, 22050, Window::kHann);
  std::vector<double> kept;
  for (const SpectrumEntry& e : peaks) kept.push_back(e.frequency_hz);
  EXPECT_EQ(kept, (std::vector<double>{90, 100, 301}));
}

TEST(MagnitudeLevels, MinDbTopAndThresholdChooseTheEntries) {
  const std::vector<std::int16_t> x = sound(
      {{300, 0}, {600, -10}, {900, -25}, {1200, -45}, {1500, -65}}, 22050);
  struct Case {
    double min_db;
    int top;
    std::optional<int> threshold;
    std::vector<int> bins;
  };
  const std::vector<Case> cases = {
      {-90, 0, std::nullopt, {300, 600, 900, 1200, 1500}},
      {-60, 0, std::nullopt, {300, 600, 900, 1200}},
      {-25.5, 0, std::nullopt, {300, 600, 900}},
      {-90, 2, std::nullopt, {300, 600}},
      {-90, 0, 10, {300, 600}},  // level 7 (-25 dB) is not above 10
      {-90, 0, 126, {300}},
      {0, 0, std::nullopt, {300}},
  };
  for (const Case& c : cases) {
    SpectrumOptions o = peak_options(c.min_db);
    o.top = c.top;
    o.threshold = c.threshold;
    const Spectrum spectrum = analyse(x, o);
    std::vector<int> bins;
    for (const SpectrumEntry& e : spectrum.frames[0].entries)
      bins.push_back(e.bin);
    EXPECT_EQ(bins, c.bins) << c.min_db << " " << c.top;
    EXPECT_EQ(spectrum.frames[0].entries[0].magnitude_db, 0);
    EXPECT_EQ(spectrum.frames[0].entries[0].level, 127);
  }
}

// Energy below 20 Hz (rumble, an offset) makes the 20 Hz bin the strongest,
// and an end bin is never a peak: the peaks' floor and scale are the
// strongest peak's. A listing of every bin keeps the strongest bin.
// A peak on the lowest bin that has a neighbourhood below it is refined
// too: bin 21 Hz, whose neighbour is the 20 Hz end bin.
TEST(MagnitudePeaks, APeakBesideTheLowestBinIsRefined) {
  const std::vector<std::int16_t> s = sound({{21.3, -6}}, kRate);
  for (const Window window :
       {Window::kRect, Window::kHann, Window::kBlackmanHarris}) {
    SCOPED_TRACE(static_cast<int>(window));
    SpectrumOptions o = peak_options(-60, 1000);
    o.window = window;
    const Spectrum spectrum = analyse(s, o);
    ASSERT_EQ(spectrum.frames.size(), 1U);
    ASSERT_FALSE(spectrum.frames[0].entries.empty());
    const SpectrumEntry& e = spectrum.frames[0].entries.front();
    EXPECT_TRUE(e.refined);
    EXPECT_NEAR(e.frequency_hz, 21.3, 0.01);
  }
}

// Every bin's phase, not only a peak's: a tone on a whole frequency has
// its own phase at its bin, in frames and in the whole-file listing, for
// both the rectangular and the Hann window.
TEST(MagnitudeLevels, EveryBinListsItsPhase) {
  const std::vector<Tone> tones = {{440, -6, 30}, {1000, -12, -120}};
  const std::vector<std::int16_t> s = sound(tones, kRate);
  for (const Window window : {Window::kRect, Window::kHann}) {
    for (const int frame_ms : {0, 1000}) {
      SCOPED_TRACE(std::to_string(frame_ms) + " ms, window " +
                   std::to_string(static_cast<int>(window)));
      SpectrumOptions o;
      o.window = window;
      o.frame_ms = frame_ms;
      o.min_db = -std::numeric_limits<double>::infinity();
      const Spectrum spectrum = analyse(s, o);
      ASSERT_EQ(spectrum.frames.size(), 1U);
      const std::vector<SpectrumEntry>& entries = spectrum.frames[0].entries;
      for (const Tone& tone : tones) {
        const auto at = std::find_if(
            entries.begin(), entries.end(),
            [&](const SpectrumEntry& e) { return e.bin == tone.hz; });
        ASSERT_NE(at, entries.end()) << tone.hz;
        EXPECT_NEAR(at->phase_deg, tone.phase_deg, 0.01) << tone.hz;
      }
    }
  }
}

TEST(MagnitudeLevels, TheFloorOfPeaksIsTheStrongestPeakNotAnEndBin) {
  // Samples of a + b: 19 Hz at amplitude a, 1 kHz at b.
  const auto rumble = [](double a, double b, std::int64_t n) {
    std::vector<std::int16_t> x(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
      const double t = static_cast<double>(j) / kRate;
      x[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(
          std::lround(32767 * (a * std::sin(2 * M_PI * 19 * t) +
                               b * std::sin(2 * M_PI * 1000 * t))));
    }
    return x;
  };
  const auto near_1000 = [](const SpectrumFrame& f) {
    for (const SpectrumEntry& e : f.entries) {
      if (std::fabs(e.frequency_hz - 1000) < 0.1) return &e;
    }
    return static_cast<const SpectrumEntry*>(nullptr);
  };
  const std::vector<std::int16_t> x = rumble(0.5, 1e-4, kRate);
  for (const int frame_ms : {0, 250, 500, 1000}) {
    SCOPED_TRACE(frame_ms);
    const Spectrum s = analyse(x, peak_options(-60, frame_ms));
    ASSERT_FALSE(s.frames.empty());
    for (const SpectrumFrame& f : s.frames) {
      const SpectrumEntry* e = near_1000(f);
      ASSERT_NE(e, nullptr) << f.time_s;
      EXPECT_NEAR(e->magnitude, 1e-4, 2e-6);
      if (frame_ms == 0) {
        EXPECT_EQ(e->magnitude_db, 0);
        EXPECT_EQ(e->level, 127);
      }
    }
  }
  // A block of the Vamp plugin, analysed as a whole input.
  const Spectrum block =
      analyse(std::vector<std::int16_t>(x.begin(), x.begin() + 4096),
              peak_options(-60));
  ASSERT_EQ(block.frames.size(), 1U);
  EXPECT_NE(near_1000(block.frames[0]), nullptr);
  SpectrumOptions every = peak_options(-60);
  every.peaks = false;
  EXPECT_EQ(near_1000(analyse(x, every).frames[0]), nullptr);
  // Frames: a clean half second whose 1 kHz sets the scale, then one with
  // rumble, whose strongest bin (20 Hz) is far above its strongest peak.
  std::vector<std::int16_t> y = rumble(0, 0.05, kRate / 2);
  const std::vector<std::int16_t> loud = rumble(0.5, 1e-4, kRate / 2);
  y.insert(y.end(), loud.begin(), loud.end());
  const Spectrum s = analyse(y, peak_options(-60, 500));
  ASSERT_EQ(s.frames.size(), 2U);
  const SpectrumEntry* e = near_1000(s.frames[1]);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->magnitude_db, 20 * std::log10(1e-4 / 0.05), 0.3);
}

TEST(MagnitudeLevels, SilenceListsNothing) {
  const Spectrum silent =
      analyse(std::vector<std::int16_t>(30000, 0), peak_options());
  EXPECT_EQ(silent.maximum, 0);
  ASSERT_EQ(silent.frames.size(), 1U);
  EXPECT_TRUE(silent.frames[0].entries.empty());
  EXPECT_EQ(decibels(0, 1), -std::numeric_limits<double>::infinity());
  // No samples at all: one frame, and nothing in it, even where every bin
  // of a silence would be listed.
  SpectrumOptions every;
  every.min_db = -std::numeric_limits<double>::infinity();
  const Spectrum none = analyse({}, every);
  EXPECT_EQ(none.maximum, 0);
  ASSERT_EQ(none.frames.size(), 1U);
  EXPECT_TRUE(none.frames[0].entries.empty());
}

TEST(MagnitudeLevels, DecibelsAgreeWithTheLibrary) {
  for (double r = 1; r > 1e-300; r /= 3.7) {
    ASSERT_NEAR(decibels(r, 1), 20 * std::log10(r),
                1e-12 * (1 + std::fabs(std::log10(r))))
        << r;
  }
  EXPECT_EQ(decibels(5, 5), 0);
  EXPECT_NEAR(decibels(1, 10), -20, 1e-13);
}

TEST(MagnitudeFrames, LongerThanASecondOrTheInputAreRefused) {
  SpectrumOptions o;
  o.frame_ms = 1000;
  EXPECT_EQ(frames_problem(22050, o), "");
  o.frame_ms = 1001;
  EXPECT_NE(frames_problem(1000000, o), "");
  o.mode = SpectrumMode::kSine;
  EXPECT_EQ(frames_problem(1000000, o), "");
  EXPECT_NE(frames_problem(22000, o), "");
  o.frame_ms = 0;
  EXPECT_EQ(frames_problem(0, o), "");
}

}  // namespace
// Frames of a second or so have peaks a bin apart, so fewer of them have
// their peaks found at once than a batch of sums holds: the frames at the
// end of a batch, where the two counts part, are each what that frame
// analysed alone gives.
TEST(MagnitudePeaks, LongFramesAtTheEndOfABatchAreThoseFramesAlone) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 2000);
  std::vector<std::int16_t> x(13230 + 139 * 110);
  for (std::int16_t& v : x)
    v = static_cast<std::int16_t>(std::lround(noise(random)));
  SpectrumOptions o;
  o.peaks = true;
  o.frame_ms = 600;  // 13230 samples: peaks reach one bin either side
  o.hop_ms = 5;      // 110 or 111 samples: a batch of sums and more
  o.threads = 2;
  const Spectrum all = analyse(x, o);
  ASSERT_GT(all.frames.size(), 130U);
  for (std::size_t i = 120; i < all.frames.size(); ++i) {
    SCOPED_TRACE(i);
    const auto start = static_cast<std::ptrdiff_t>(all.frames[i].start);
    const std::vector<std::int16_t> alone(x.begin() + start,
                                          x.begin() + start + 13230);
    const Spectrum one = analyse(alone, o);
    ASSERT_EQ(one.frames.size(), 1U);
    const auto& a = one.frames[0].entries;
    const auto& b = all.frames[i].entries;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].frequency_hz, b[k].frequency_hz) << k;
      ASSERT_EQ(a[k].magnitude, b[k].magnitude) << k;
      ASSERT_EQ(a[k].phase_deg, b[k].phase_deg) << k;
    }
  }
}

}  // namespace dodudov::testing

// Phases are given in (-180, 180]: a half turn either way is +180, whole
// turns go, and the reduction is exact for the angles a phase can be.
TEST(Phase, WrapsIntoTheHalfOpenHalfTurn) {
  const struct {
    double in, out;
  } cases[] = {{0, 0},      {180, 180},     {-180, 180},      {540, 180},
               {-540, 180}, {179.5, 179.5}, {-179.5, -179.5}, {359, -1},
               {-359, 1},   {720.25, 0.25}, {-1e-9, -1e-9}};
  for (const auto& c : cases) {
    EXPECT_EQ(dodudov::wrap_degrees(c.in), c.out) << c.in;
  }
}

namespace dodudov::testing {

// Peaks of many frames are found by several threads at once: the same
// frames, entry for entry and bit for bit, on one thread or many, for
// frame counts that split the batches unevenly, with and without a top.
TEST(MagnitudePeaks, FramesGiveTheSameBitsOnAnyNumberOfThreads) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 300);
  std::vector<std::int16_t> x(22050 + 977);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double t = static_cast<double>(j) / 22050;
    const double v = 9000 * std::sin(2 * 3.141592653589793 * 440.3 * t) +
                     4000 * std::sin(2 * 3.141592653589793 * 1234.5 * t) +
                     noise(random);
    x[j] = static_cast<std::int16_t>(std::lround(v));
  }
  for (const int top : {0, 3}) {
    SpectrumOptions o;
    o.peaks = true;
    o.top = top;
    o.frame_ms = 10;
    o.hop_ms = 3;  // 349 frames: two full batches and a part
    o.threads = 1;
    const Spectrum one = analyse(x, o);
    ASSERT_GT(one.frames.size(), 300U);
    for (const int threads : {2, 7}) {
      SCOPED_TRACE(::testing::Message() << top << " " << threads);
      o.threads = threads;
      const Spectrum many = analyse(x, o);
      ASSERT_EQ(many.frames.size(), one.frames.size());
      EXPECT_EQ(std::memcmp(&many.maximum, &one.maximum, sizeof one.maximum),
                0);
      for (std::size_t i = 0; i < one.frames.size(); ++i) {
        const auto& a = one.frames[i].entries;
        const auto& b = many.frames[i].entries;
        ASSERT_EQ(a.size(), b.size()) << i;
        ASSERT_EQ(many.frames[i].start, one.frames[i].start);
        for (std::size_t k = 0; k < a.size(); ++k) {
          ASSERT_EQ(std::memcmp(&a[k].frequency_hz, &b[k].frequency_hz, 8), 0);
          ASSERT_EQ(std::memcmp(&a[k].magnitude, &b[k].magnitude, 8), 0);
          ASSERT_EQ(std::memcmp(&a[k].phase_deg, &b[k].phase_deg, 8), 0);
        }
      }
    }
  }
}

}  // namespace dodudov::testing
