// The linear, windowed sums against a plain int64 loop over tables and
// weights of the test's own (from libm, checked entry for entry against the
// engine's), the team of threads, the portable logarithm against libm's.
#include "engine/linear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/portable_math.h"
#include "engine/progress.h"
#include "engine/team.h"

namespace dodudov {
namespace {

using engine::LinearFrames;
using engine::Target;

constexpr int kRate = 22050;
constexpr int kEntries = 11006;  // 20..11025 Hz
constexpr double kTwoPi = 2 * M_PI;
// The rates tested: the lowest and highest, an odd one, the classic one and
// those of studios, 44100, 48000, 96000 and 192000 holding whole twelfths
// (where sin and cos are exactly +-1/2).
constexpr int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};

// Frequencies 20..rate/2.
int entries_of(int rate) { return rate / 2 - 19; }

// The reference tables of a rate, rounded half away from zero (llroundl)
// from long double sines. sin and cos are rational only at multiples of 30
// degrees (Niven), where 12r/rate is whole: there the exact values are
// taken, since +-1/2 gives an exact half that a rounded argument could tip
// either way.
struct Tables {
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> cosine;
  explicit Tables(int rate) {
    // sin(k 30 degrees), k = 0..11; 2 marks an irrational value.
    const long double twelfths[] = {0, 0.5L,  2, 1,  2, 0.5L,
                                    0, -0.5L, 2, -1, 2, -0.5L};
    for (int r = 0; r < rate; ++r) {
      const long double a = 2 * 3.14159265358979323846264338327950288L * r /
                            static_cast<long double>(rate);
      long double s = sinl(a);
      long double c = cosl(a);
      if (std::int64_t{12} * r % rate == 0) {
        const std::int64_t k = std::int64_t{12} * r / rate;
        s = twelfths[k] == 2 ? s : twelfths[k];
        c = twelfths[(k + 3) % 12] == 2 ? c : twelfths[(k + 3) % 12];
      }
      sine.push_back(llroundl(32767 * s));
      cosine.push_back(llroundl(32767 * c));
    }
  }
};

const Tables& tables(int rate = kRate) {
  static std::mutex lock;
  static std::map<int, Tables> built;
  const std::lock_guard<std::mutex> hold(lock);
  auto it = built.find(rate);
  if (it == built.end()) it = built.emplace(rate, Tables(rate)).first;
  return it->second;
}

std::vector<std::int32_t> literal_weights(Window window, std::int64_t n) {
  std::vector<std::int32_t> w;
  for (std::int64_t j = 0; j < n; ++j) {
    const double a = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
    double h = 1;
    if (window == Window::kHann) h = 0.5 - 0.5 * std::cos(a);
    if (window == Window::kBlackmanHarris) {
      h = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
          0.01168 * std::cos(3 * a);
    }
    w.push_back(static_cast<std::int32_t>(std::lround(32768 * h)));
  }
  return w;
}

// The plain loop, for one frame and one frequency.
void reference(const std::int16_t* x, const std::vector<std::int32_t>& w, int f,
               int rate, std::int64_t* s, std::int64_t* c) {
  const Tables& t = tables(rate);
  *s = 0;
  *c = 0;
  for (std::size_t j = 0; j < w.size(); ++j) {
    const std::int64_t r = static_cast<std::int64_t>(j) * f % rate;
    const std::int64_t wx = std::int64_t{w[j]} * x[j];
    *s += wx * t.sine[r];
    *c += wx * t.cosine[r];
  }
}

struct Output {
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> cosine;
};

Output run(const std::vector<std::int16_t>& samples,
           const std::vector<std::int64_t>& starts,
           const std::vector<std::int32_t>& weights, int threads,
           ProgressSink* sink = nullptr,
           const std::atomic<bool>* cancel = nullptr, int start_limit = -1,
           Target target = Target::kScalar, int rate = kRate) {
  const LinearFrames frames{samples.data(),
                            starts.data(),
                            static_cast<std::int64_t>(starts.size()),
                            static_cast<std::int64_t>(weights.size()),
                            weights.data(),
                            rate};
  const std::size_t n =
      starts.size() * static_cast<std::size_t>(entries_of(rate));
  Output out{std::vector<std::int64_t>(n, -7),
             std::vector<std::int64_t>(n, -7)};
  EXPECT_EQ(
      engine::compute_linear(target, threads, frames, out.sine.data(),
                             out.cosine.data(), sink, cancel, start_limit),
      target);
  return out;
}

// Every frequency where the plain loop is cheap (frames of up to 100
// samples at 22050); on longer frames every 7th, 97th or 997th, and the ends of
// the halves that the engine pairs, with the frequencies given.
std::vector<int> frequencies(std::int64_t length, int rate = kRate,
                             const std::vector<int>& more = {}) {
  const int entries = entries_of(rate);
  const std::int64_t terms = length * entries;
  const std::int64_t every = terms <= 1'200'000     ? 1
                             : terms <= 25'000'000  ? 7
                             : terms <= 250'000'000 ? 97
                                                    : 997;
  std::set<int> f(more.begin(), more.end());
  for (int k = 0; k < entries; k += static_cast<int>(every)) f.insert(20 + k);
  const int half = rate / 2;
  for (const int e : {20, 21, half / 2 - 1, half / 2, half / 2 + 1,
                      (half + 1) / 2, half - 21, half - 20, half - 1, half}) {
    f.insert(e);
  }
  return {f.begin(), f.end()};
}

// The plain loop's sums at the frequencies() of the frames' length, in
// frame order.
Output reference_sums(const std::vector<std::int16_t>& samples,
                      const std::vector<std::int64_t>& starts,
                      const std::vector<std::int32_t>& weights,
                      int rate = kRate, const std::vector<int>& more = {}) {
  Output out;
  const std::vector<int> f =
      frequencies(static_cast<std::int64_t>(weights.size()), rate, more);
  for (const std::int64_t start : starts) {
    for (const int k : f) {
      std::int64_t s = 0;
      std::int64_t c = 0;
      reference(samples.data() + start, weights, k, rate, &s, &c);
      out.sine.push_back(s);
      out.cosine.push_back(c);
    }
  }
  return out;
}

void expect_sums(const Output& want, std::int64_t length, const Output& out,
                 int rate = kRate, const std::vector<int>& more = {}) {
  const std::vector<int> f = frequencies(length, rate, more);
  const auto entries = static_cast<std::size_t>(entries_of(rate));
  ASSERT_EQ(out.sine.size(), want.sine.size() / f.size() * entries);
  for (std::size_t k = 0; k < want.sine.size(); ++k) {
    const std::size_t i = k / f.size();
    const std::size_t at =
        i * entries + static_cast<std::size_t>(f[k % f.size()] - 20);
    ASSERT_EQ(out.sine[at], want.sine[k])
        << "frame " << i << " f " << f[k % f.size()];
    ASSERT_EQ(out.cosine[at], want.cosine[k])
        << "frame " << i << " f " << f[k % f.size()];
  }
}

void expect_reference(const std::vector<std::int16_t>& samples,
                      const std::vector<std::int64_t>& starts,
                      const std::vector<std::int32_t>& weights,
                      const Output& out) {
  expect_sums(reference_sums(samples, starts, weights),
              static_cast<std::int64_t>(weights.size()), out);
}

std::vector<std::int16_t> noise(std::size_t n, int low, int high,
                                unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> value(low, high);
  std::vector<std::int16_t> x(n);
  for (auto& v : x) v = static_cast<std::int16_t>(value(gen));
  return x;
}

TEST(ReferenceTables, EqualTheTrueValuesRoundedAndKeepTheirSymmetries) {
  for (const int rate : kRates) {
    SCOPED_TRACE(rate);
    const std::int16_t* s = reference_sine_table(rate);
    const std::int16_t* c = reference_cosine_table(rate);
    const Tables& want = tables(rate);
    for (int r = 0; r < rate; ++r) {
      ASSERT_EQ(s[r], want.sine[r]) << r;
      ASSERT_EQ(c[r], want.cosine[r]) << r;
      // The engine pairs f with rate/2 - f on these at an even rate.
      const int minus = (rate - r) % rate;
      ASSERT_EQ(s[minus], -s[r]) << r;
      ASSERT_EQ(c[minus], c[r]) << r;
      if (rate % 2 == 0) {
        const int half = (r + rate / 2) % rate;
        ASSERT_EQ(s[half], -s[r]) << r;
        ASSERT_EQ(c[half], -c[r]) << r;
      }
    }
    EXPECT_EQ(c[0], kReferenceScale);
    EXPECT_EQ(s[0], 0);
    // Built once: the same tables again.
    EXPECT_EQ(reference_sine_table(rate), s);
  }
  // sin or cos = +-1/2 exactly: 16383.5 rounds away from zero.
  struct Half {
    int rate;
    bool sine;
    int r;
    int entry;
  };
  const Half halves[] = {
      {22050, false, 3675, 16384},   {22050, false, 7350, -16384},
      {22050, false, 14700, -16384}, {22050, false, 18375, 16384},
      {11025, false, 3675, -16384},  {11025, false, 7350, -16384},
      {44100, true, 3675, 16384},    {44100, true, 18375, 16384},
      {44100, true, 25725, -16384},  {44100, true, 40425, -16384},
      {44100, false, 7350, 16384},   {44100, false, 14700, -16384},
      {44100, false, 29400, -16384}, {44100, false, 36750, 16384},
      {48000, true, 4000, 16384},    {48000, true, 20000, 16384},
      {48000, true, 28000, -16384},  {48000, true, 44000, -16384},
      {48000, false, 8000, 16384},   {48000, false, 16000, -16384},
      {48000, false, 32000, -16384}, {48000, false, 40000, 16384},
      {96000, true, 8000, 16384},    {192000, false, 64000, -16384}};
  for (const Half& h : halves) {
    const std::int16_t* t =
        h.sine ? reference_sine_table(h.rate) : reference_cosine_table(h.rate);
    EXPECT_EQ(t[h.r], h.entry) << h.rate << " " << h.sine << " " << h.r;
  }
  EXPECT_EQ(reference_sine_table(22050)[5512], 32767);  // 0.99999999
  for (const int rate : {0, 7999, 192001}) {
    EXPECT_THROW(reference_sine_table(rate), std::invalid_argument) << rate;
    EXPECT_THROW(reference_cosine_table(rate), std::invalid_argument) << rate;
  }
}

// Callers on several threads asking for a rate's tables at once all get the
// one set built, whole.
TEST(ReferenceTables, AreBuiltOnceForCallersOnManyThreads) {
  constexpr int kFresh = 16000;  // asked for by no other test
  std::vector<const std::int16_t*> got(4);
  std::vector<std::thread> callers;
  for (std::size_t k = 0; k < got.size(); ++k) {
    callers.emplace_back([&got, k] {
      got[k] = k % 2 == 0 ? reference_sine_table(kFresh)
                          : reference_cosine_table(kFresh);
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1], got[3]);
  EXPECT_EQ(got[0][kFresh / 4], 32767);
  EXPECT_EQ(got[1][kFresh / 2], -32767);
}

TEST(WindowWeights, EqualTheLiteralFormulas) {
  for (const std::int64_t n : {1, 2, 3, 7, 100, 2205, 4410, 22050}) {
    for (const Window window :
         {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
      const std::vector<std::int32_t> w = window_weights(window, n);
      ASSERT_EQ(w, literal_weights(window, n))
          << n << " " << static_cast<int>(window);
    }
  }
  EXPECT_TRUE(window_weights(Window::kHann, 0).empty());
  EXPECT_TRUE(window_weights(Window::kRect, -3).empty());
  // Periodic: the peak at n/2 is exactly 1.0.
  EXPECT_EQ(window_weights(Window::kHann, 100)[50], kWindowScale);
  EXPECT_EQ(window_weights(Window::kBlackmanHarris, 100)[50], kWindowScale);
  EXPECT_EQ(window_weights(Window::kHann, 100)[0], 0);
  EXPECT_EQ(window_weights(Window::kBlackmanHarris, 100)[0], 2);  // 6e-5
}

// Noise, then +32767 and -32768 everywhere (the largest products), each frame
// at an odd start; under every window and under odd weights, whose products
// the doubles of a longer chunk could no longer hold exactly.
TEST(LinearEngine, EqualsThePlainLoop) {
  const int thread_counts[] = {1, 2, 3, 7};
  int run_index = 0;
  for (const std::int64_t length : {1, 2, 7, 100, 2205, 22050}) {
    const auto n = static_cast<std::size_t>(length);
    std::vector<std::int16_t> x = noise(n + 1, -32768, 32767, 5);
    x.insert(x.end(), n + 2, 32767);
    x.insert(x.end(), n + 2, -32768);
    const std::vector<std::int64_t> starts = {1, length + 2, 2 * length + 3};
    std::vector<std::vector<std::int32_t>> weight_sets;
    for (const Window window :
         {Window::kHann, Window::kBlackmanHarris, Window::kRect}) {
      weight_sets.push_back(literal_weights(window, length));
    }
    weight_sets.emplace_back(n, 32767);
    for (const auto& w : weight_sets) {
      const int threads = thread_counts[run_index++ % 4];
      SCOPED_TRACE(testing::Message() << "length " << length << " threads "
                                      << threads << " run " << run_index);
      const Output out = run(x, starts, w, threads);
      expect_reference(x, starts, w, out);
    }
  }
}

// Every target this CPU runs, on noise and on full-scale samples of both
// signs (the largest products, |w x R| up to 2^30 * 32767 under the
// rectangular window), at odd starts, under every window; frame counts that
// leave a part of a register block of frames and, for short frames, cross
// from one group of frames to the next; 1, 2, 3 and 7 threads. The odd
// lengths (1, 7, and 2051 = 4 * 512 + 3) end a frame's last chunk of
// samples on an odd count, which the sweeps finish with one even sample:
// the portable sweep's tail, for whole register blocks of frames and for
// the part of one, which GCC's builds run as their scalar target.
TEST(LinearEngine, EveryTargetEqualsThePlainLoop) {
  const int thread_counts[] = {1, 2, 3, 7};
  int run_index = 0;
  for (const std::int64_t length : {1, 2, 7, 100, 2051, 22050}) {
    const auto n = static_cast<std::size_t>(length);
    std::vector<std::int16_t> x = noise(n + 1, -32768, 32767, 8);
    x.insert(x.end(), n + 2, 32767);
    x.insert(x.end(), n + 2, -32768);
    // Frames at odd starts over the noise, the highs and the lows.
    const std::int64_t regions[] = {1, length + 2, 2 * length + 3};
    // 131 frames: more than one group of the engine's (128 frames).
    const std::int64_t count = length <= 7 ? 131 : length <= 2051 ? 7 : 3;
    std::vector<std::int64_t> starts;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t region = regions[(i + i / 3) % 3];
      starts.push_back(region + (length > 1 ? i % 2 : 0));
    }
    // Every window, and odd weights: with +32767 samples their products
    // are odd, so that a sum past 2^53 would lose its last bit.
    std::vector<std::vector<std::int32_t>> weight_sets;
    for (const Window window :
         {Window::kRect, Window::kHann, Window::kBlackmanHarris}) {
      weight_sets.push_back(literal_weights(window, length));
    }
    weight_sets.emplace_back(n, 32767);
    for (std::size_t set = 0; set < weight_sets.size(); ++set) {
      const std::vector<std::int32_t>& w = weight_sets[set];
      const Output want = reference_sums(x, starts, w);
      for (const Target target : engine::available_targets()) {
        // The longest frames: the largest products (rectangular) and odd
        // weights on every target, the other windows by turns.
        if (length == 22050 && (set == 1 || set == 2) &&
            static_cast<std::size_t>(target) % 2 != set % 2) {
          continue;
        }
        const int threads = thread_counts[run_index++ % 4];
        SCOPED_TRACE(testing::Message()
                     << "length " << length << " weights " << set << " target "
                     << engine::target_name(target) << " threads " << threads);
        const Output out =
            run(x, starts, w, threads, nullptr, nullptr, -1, target);
        expect_sums(want, length, out);
      }
    }
  }
}

// A lone frame, which some targets sweep straight over the table instead of
// packing rows, and a lone frame at a batch's end: lengths about the
// vectors' and the running sums' spans, full scale of both signs with odd
// weights (a sum past 2^53 would lose its last bit), and noise.
TEST(LinearEngine, EveryTargetEqualsThePlainLoopForALoneFrame) {
  struct Case {
    std::int64_t length;
    std::int16_t level;  // 0: noise
    std::int64_t count;
  };
  const Case cases[] = {{1, 32767, 1},     {15, -32768, 1},   {16, 0, 1},
                        {17, 32767, 129},  {2047, 0, 1},      {2049, -32768, 1},
                        {4095, 32767, 1},  {4097, 0, 1},      {8193, -32768, 1},
                        {22050, 32767, 1}, {22050, -32768, 1}};
  int run_index = 0;
  for (const Case& c : cases) {
    const auto n = static_cast<std::size_t>(c.length);
    const std::vector<std::int16_t> x =
        c.level == 0 ? noise(n + 200, -32768, 32767, 21)
                     : std::vector<std::int16_t>(n + 200, c.level);
    std::vector<std::int64_t> starts;
    for (std::int64_t i = 0; i < c.count; ++i) starts.push_back(1 + i % 200);
    const std::vector<std::int32_t> w =
        c.level == 0 ? literal_weights(Window::kHann, c.length)
                     : std::vector<std::int32_t>(n, 32767);
    const Output want = reference_sums(x, starts, w);
    for (const Target target : engine::available_targets()) {
      const int threads = 1 + run_index++ % 3;
      SCOPED_TRACE(testing::Message()
                   << "length " << c.length << " level " << c.level
                   << " frames " << c.count << " target "
                   << engine::target_name(target) << " threads " << threads);
      expect_sums(want, c.length,
                  run(x, starts, w, threads, nullptr, nullptr, -1, target));
    }
  }
}

// Full scale of both signs, +32767 where the test's table at frequency f is
// positive and -32768 elsewhere: the largest sums, near 2^62.5 at f for the
// longest frame at 192000 under the rectangular window.
std::vector<std::int16_t> signs_of(const std::vector<std::int64_t>& table,
                                   int rate, int f, std::size_t n) {
  std::vector<std::int16_t> x;
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t r = static_cast<std::int64_t>(j) * f % rate;
    x.push_back(static_cast<std::int16_t>(
        table[static_cast<std::size_t>(r)] > 0 ? 32767 : -32768));
  }
  return x;
}

// At every rate, on the targets this CPU runs with 1 and 3 threads by
// turns, against the plain loop:
// - on every target, short frames (1, 2 and odd lengths) of noise and full
//   scale under every window, at every frequency: the rows of an odd rate's
//   unpaired bases, the Nyquist bin of an even one (rate/2, from base 0)
//   and the base rate/4 that is its own partner where it is whole (44100:
//   11025), which a pair's second formula would overwrite; a lone frame of
//   4099 samples (swept straight over the table, in stretches, on some
//   targets) and three of 1031 (packed rows, chunks and an odd last one);
// - the longest frames (one second of the rate), lone and (below 96000)
//   three together: full scale with the signs of
//   the sine at rate/4 and of the cosine at rate/2 (the largest sums of
//   either, near 2^62.5 at 192000) and -32768 throughout, under a weight of
//   1.0 (|w x| = 2^30) or odd weights (odd products, whose last bit a double
//   sum past 2^53 would lose).
TEST(LinearEngine, EveryTargetEqualsThePlainLoopAtEveryRate) {
  const std::vector<Target> available = engine::available_targets();
  int run_index = 0;
  // Each target under one of the weight sets, by turns.
  const auto check = [&](int rate, const std::vector<std::int16_t>& x,
                         const std::vector<std::int64_t>& starts,
                         const std::vector<std::vector<std::int32_t>>& sets,
                         const std::vector<Target>& targets, int threads = -1,
                         const std::vector<int>& more = {}) {
    std::map<std::size_t, Output> want;
    for (std::size_t k = 0; k < targets.size(); ++k) {
      const std::size_t set =
          (k + static_cast<std::size_t>(run_index)) % sets.size();
      const std::vector<std::int32_t>& w = sets[set];
      const auto length = static_cast<std::int64_t>(w.size());
      if (want.count(set) == 0) {
        want[set] = reference_sums(x, starts, w, rate, more);
      }
      const int members = threads >= 0 ? threads : run_index % 2 == 0 ? 1 : 3;
      ++run_index;
      SCOPED_TRACE(testing::Message()
                   << "rate " << rate << " length " << length << " frames "
                   << starts.size() << " weights " << set << " target "
                   << engine::target_name(targets[k]) << " threads "
                   << members);
      expect_sums(
          want[set], length,
          run(x, starts, w, members, nullptr, nullptr, -1, targets[k], rate),
          rate, more);
    }
  };
  int rate_index = 0;
  for (const int rate : kRates) {
    const int half = rate / 2;
    const Tables& t = tables(rate);
    // Frames over noise, then +32767 and -32768; 131 frames cross from one
    // group of the engine's (128 frames) to the next.
    struct Frames {
      std::int64_t length;
      std::int64_t count;
    };
    for (const Frames c :
         {Frames{1, rate <= 11025 ? 131 : 3}, Frames{2, 1}, Frames{7, 3},
          Frames{33, 1}, Frames{4099, 1}, Frames{1031, 3}}) {
      const auto n = static_cast<std::size_t>(c.length);
      std::vector<std::int16_t> x = noise(n + 1, -32768, 32767, 31);
      x.insert(x.end(), n + 2, 32767);
      x.insert(x.end(), n + 2, -32768);
      const std::int64_t regions[] = {1, c.length + 2, 2 * c.length + 3};
      std::vector<std::int64_t> starts;
      for (std::int64_t i = 0; i < c.count; ++i) {
        starts.push_back(regions[(i + i / 3) % 3] + (c.length > 1 ? i % 2 : 0));
      }
      std::vector<std::vector<std::int32_t>> weight_sets = {
          std::vector<std::int32_t>(n, 32767)};
      for (const Window window :
           {Window::kRect, Window::kHann, Window::kBlackmanHarris}) {
        weight_sets.push_back(literal_weights(window, c.length));
      }
      check(rate, x, starts, weight_sets, available);
    }
    // The longest frames.
    const auto n = static_cast<std::size_t>(rate);
    std::vector<std::int16_t> x = signs_of(t.sine, rate, half / 2, n + 1);
    const std::vector<std::int16_t> nyquist = signs_of(t.cosine, rate, half, n);
    x.insert(x.end(), nyquist.begin(), nyquist.end());
    x.insert(x.end(), n + 1, -32768);
    const std::vector<int> more = {half / 2, half - half / 2, half};
    // Each on one target in turn at the lower rates; above 22050, whose cost
    // grows as the rate's square, on the best target with three threads, and
    // from 96000 on with every core.
    const std::size_t turn = static_cast<std::size_t>(rate_index);
    const bool high = rate > 22050;
    const int threads = !high ? -1 : rate < 96000 ? 3 : 0;
    const std::vector<Target> lone_target = {
        high ? engine::best_target() : available[turn % available.size()]};
    const std::vector<Target> three_target = {
        high ? engine::best_target()
             : available[(turn + 1) % available.size()]};
    check(rate, x, {1}, {std::vector<std::int32_t>(n, 32767)}, lone_target,
          threads, more);
    // Three seconds from 96000 on would take long: the lone frame at 192000
    // holds the largest sums.
    if (rate < 96000) {
      check(rate, x, {1, rate + 1, 2 * rate + 1},
            {std::vector<std::int32_t>(n, 32768)}, three_target, threads, more);
    }
    ++rate_index;
  }
}

// A target the CPU cannot run gives way to the portable kernel, and says so.
TEST(LinearEngine, FallsBackToScalarForAnUnavailableTarget) {
  const std::vector<std::int16_t> x = noise(300, -32768, 32767, 12);
  const std::vector<std::int64_t> starts = {3, 150};
  const auto w = window_weights(Window::kHann, 100);
  const Output want = run(x, starts, w, 1);
  const std::vector<Target> available = engine::available_targets();
  for (const Target target : {Target::kSse4, Target::kAvx2, Target::kAvx3,
                              Target::kAvx3Dl, Target::kNeon, Target::kWasm}) {
    if (std::find(available.begin(), available.end(), target) !=
        available.end()) {
      continue;
    }
    const LinearFrames frames{x.data(), starts.data(), 2, 100, w.data()};
    Output out{std::vector<std::int64_t>(2 * kEntries),
               std::vector<std::int64_t>(2 * kEntries)};
    EXPECT_EQ(engine::compute_linear(target, 2, frames, out.sine.data(),
                                     out.cosine.data(), nullptr),
              Target::kScalar)
        << engine::target_name(target);
    EXPECT_EQ(out.sine, want.sine);
    EXPECT_EQ(out.cosine, want.cosine);
  }
}

TEST(LinearEngine, GivesTheSameBitsForAnyThreadCount) {
  const std::vector<std::int16_t> x = noise(30000, -32768, 32767, 9);
  const std::vector<std::int64_t> starts = {0, 3, 1001, 7777, 7778, 4095};
  const auto w = window_weights(Window::kBlackmanHarris, 4410);
  const Output one = run(x, starts, w, 1);
  for (const int threads : {2, 3, 7, 0}) {
    const Output many = run(x, starts, w, threads);
    EXPECT_EQ(many.sine, one.sine) << threads;
    EXPECT_EQ(many.cosine, one.cosine) << threads;
  }
}

TEST(LinearEngine, IsExactlyLinear) {
  const std::size_t n = 2205;
  const std::vector<std::int16_t> a = noise(n + 3, -16384, 16383, 1);
  const std::vector<std::int16_t> b = noise(n + 3, -16384, 16384, 2);
  std::vector<std::int16_t> sum(n + 3);
  for (std::size_t j = 0; j < sum.size(); ++j) {
    sum[j] = static_cast<std::int16_t>(a[j] + b[j]);
  }
  const std::vector<std::int64_t> starts = {0, 3};
  const auto w = window_weights(Window::kHann, 2205);
  const Output oa = run(a, starts, w, 2);
  const Output ob = run(b, starts, w, 3);
  const Output os = run(sum, starts, w, 1);
  for (std::size_t k = 0; k < os.sine.size(); ++k) {
    ASSERT_EQ(os.sine[k], oa.sine[k] + ob.sine[k]) << k;
    ASSERT_EQ(os.cosine[k], oa.cosine[k] + ob.cosine[k]) << k;
  }
}

// x = A sin(2 pi f t + phi) at a whole f over one second: atan2(C, S) = phi.
TEST(LinearEngine, GivesThePhaseOfAWholeFrequencyTone) {
  const double phases[] = {0.0, 0.7, -2.5, 3.0};
  std::vector<std::int16_t> x;
  std::vector<std::int64_t> starts;
  for (const double phi : phases) {
    starts.push_back(static_cast<std::int64_t>(x.size()));
    for (int j = 0; j < kRate; ++j) {
      x.push_back(static_cast<std::int16_t>(
          std::lround(20000 * std::sin(kTwoPi * 1000 * j / kRate + phi))));
    }
  }
  for (const Window window : {Window::kRect, Window::kHann}) {
    const Output out = run(x, starts, window_weights(window, kRate), 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t at = i * kEntries + (1000 - 20);
      const double phase = std::atan2(static_cast<double>(out.cosine[at]),
                                      static_cast<double>(out.sine[at]));
      EXPECT_NEAR(phase, phases[i], 1e-4) << i;
      // The tone dwarfs its neighbours.
      EXPECT_GT(std::hypot(out.sine[at], out.cosine[at]),
                1000 * std::hypot(out.sine[at + 7], out.cosine[at + 7]));
    }
  }
}

struct RecordingSink final : ProgressSink {
  std::vector<std::int64_t> values;
  std::vector<std::thread::id> threads;
  std::atomic<bool>* cancel_at_first_step = nullptr;
  void report(Progress event, std::int64_t value) override {
    EXPECT_EQ(event, Progress::kComputing);
    values.push_back(value);
    threads.push_back(std::this_thread::get_id());
    if (cancel_at_first_step != nullptr && value > 0) {
      cancel_at_first_step->store(true);
    }
  }
};

TEST(LinearEngine, ReportsProgressFromTheCallingThreadOnly) {
  const std::vector<std::int16_t> x = noise(5000, -32768, 32767, 3);
  const std::vector<std::int64_t> starts = {0, 1, 2, 3, 4, 5, 6, 7};
  const auto w = window_weights(Window::kRect, 2205);
  RecordingSink sink;
  run(x, starts, w, 3, &sink);
  ASSERT_GE(sink.values.size(), 2U);
  EXPECT_EQ(sink.values.front(), 0);
  EXPECT_EQ(sink.values.back(), 1000);
  for (std::size_t i = 1; i < sink.values.size(); ++i) {
    EXPECT_GT(sink.values[i], sink.values[i - 1]);
  }
  for (const std::thread::id id : sink.threads) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST(LinearEngine, StopsOnCancel) {
  const std::vector<std::int16_t> x = noise(5000, -32768, 32767, 4);
  const std::vector<std::int64_t> starts(20, 11);
  const auto w = window_weights(Window::kHann, 2205);
  // Set before the call: nothing is computed.
  {
    std::atomic<bool> cancel{true};
    RecordingSink sink;
    const Output out = run(x, starts, w, 2, &sink, &cancel);
    for (const std::int64_t v : out.sine) ASSERT_EQ(v, -7);
    for (const std::int64_t v : out.cosine) ASSERT_EQ(v, -7);
    for (const std::int64_t v : sink.values) EXPECT_LT(v, 1000);
  }
  // Set once the first piece is done, on the calling thread alone: the
  // later frames are never reached, and no 1000 is reported.
  {
    std::atomic<bool> cancel{false};
    RecordingSink sink;
    sink.cancel_at_first_step = &cancel;
    const Output out = run(x, starts, w, 1, &sink, &cancel);
    EXPECT_TRUE(cancel.load());
    for (const std::int64_t v : sink.values) EXPECT_LT(v, 1000);
    EXPECT_EQ(out.sine.back(), -7);
    EXPECT_EQ(out.cosine.back(), -7);
  }
}

// Workers the system refuses leave their share to those that started, down
// to the calling thread alone: the results are whole and the same.
TEST(LinearEngine, FinishesWhenThreadsCannotStart) {
  const std::vector<std::int16_t> x = noise(3000, -32768, 32767, 6);
  const std::vector<std::int64_t> starts = {0, 99, 501};
  const auto w = window_weights(Window::kBlackmanHarris, 2205);
  const Output whole = run(x, starts, w, 1);
  expect_reference(x, starts, w, whole);
  for (const int limit : {0, 1, 2}) {
    RecordingSink sink;
    const Output out = run(x, starts, w, 7, &sink, nullptr, limit);
    EXPECT_EQ(out.sine, whole.sine) << limit;
    EXPECT_EQ(out.cosine, whole.cosine) << limit;
    ASSERT_FALSE(sink.values.empty());
    EXPECT_EQ(sink.values.back(), 1000);
  }
}

TEST(LinearEngine, RefusesRatesAndLengthsOutOfRange) {
  const std::vector<std::int16_t> x(192002, 1);
  const std::vector<std::int64_t> starts = {0};
  std::vector<std::int64_t> s(kEntries);
  std::vector<std::int64_t> c(kEntries);
  const std::vector<std::int32_t> w(192002, 32768);
  struct Case {
    int rate;
    std::int64_t length;
  };
  // Frames of more than one second of their rate, none at all, and rates
  // that are no analysis rate.
  for (const Case& k :
       {Case{kRate, 0}, Case{kRate, -1}, Case{kRate, 22051}, Case{8000, 8001},
        Case{11025, 11026}, Case{192000, 192001}, Case{7999, 10},
        Case{192001, 10}, Case{0, 10}, Case{-22050, 10}}) {
    const LinearFrames frames{x.data(), starts.data(), 1,
                              k.length, w.data(),      k.rate};
    EXPECT_THROW(engine::compute_linear(Target::kScalar, 1, frames, s.data(),
                                        c.data(), nullptr),
                 std::invalid_argument)
        << k.rate << " " << k.length;
  }
  const LinearFrames negative{x.data(), starts.data(), -1, 10, w.data()};
  EXPECT_THROW(engine::compute_linear(Target::kScalar, 1, negative, s.data(),
                                      c.data(), nullptr),
               std::invalid_argument);
  // More pieces than one call can number: refused before anything is read.
  const LinearFrames too_many{x.data(), starts.data(), std::int64_t{1} << 40,
                              10, w.data()};
  EXPECT_THROW(engine::compute_linear(Target::kScalar, 1, too_many, s.data(),
                                      c.data(), nullptr),
               std::length_error);
  const LinearFrames none{x.data(), starts.data(), 0, 10, w.data()};
  RecordingSink sink;
  EXPECT_EQ(engine::compute_linear(Target::kScalar, 3, none, s.data(), c.data(),
                                   &sink),
            Target::kScalar);
}

// The team the computations share: no more members than asked for, nor
// than the work is worth starting (kWorkPerThread a member). The groups take
// long enough that any extra member would surely take some.
TEST(EngineTeam, HasNoMoreMembersThanAskedForOrWorthStarting) {
  struct Case {
    int threads;
    std::int64_t work;
    std::size_t most;
  };
  const std::int64_t lots = engine::kWorkPerThread * 100;
  for (const Case& c :
       {Case{1, lots, 1}, Case{3, 1, 1},
        Case{7, engine::kWorkPerThread * 2 - 1, 1}, Case{2, lots, 2}}) {
    std::mutex m;
    std::set<std::thread::id> members;
    engine::run_team(
        c.threads, -1, 40, c.work, 1, nullptr, nullptr,
        [&](int /*group*/, std::int8_t* /*scratch*/) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const std::lock_guard<std::mutex> lock(m);
          members.insert(std::this_thread::get_id());
        });
    EXPECT_LE(members.size(), c.most) << c.threads << " " << c.work;
    EXPECT_EQ(members.count(std::this_thread::get_id()), 1U);
  }
}

TEST(PortableLog10, IsWithin1e15OfLibm) {
  std::vector<double> xs = {1.0,
                            10.0,
                            0.1,
                            2.0,
                            0.5,
                            std::sqrt(0.5),
                            std::nextafter(std::sqrt(0.5), 0.0),
                            std::nextafter(1.0, 0.0),
                            std::nextafter(1.0, 2.0),
                            1 + 1e-12,
                            1 - 1e-9,
                            1e300,
                            1e-300,
                            DBL_MAX,
                            DBL_MIN,
                            std::numeric_limits<double>::denorm_min(),
                            3 * std::numeric_limits<double>::denorm_min(),
                            1e-310,
                            32767.0 * 32767 * 32768 * 22050};
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> exponent(-1074, 1024);
  std::uniform_real_distribution<double> near_one(-0.35, 0.35);
  for (int i = 0; i < 200000; ++i) {
    xs.push_back(std::exp2(exponent(gen)));
    xs.push_back(1 + near_one(gen));
  }
  for (const double x : xs) {
    if (!(x > 0) || std::isinf(x)) continue;
    const double want = std::log10(x);
    const double got = portable_log10(x);
    if (want == 0) {
      ASSERT_EQ(got, 0) << x;
    } else {
      ASSERT_LT(std::fabs(got - want), 1e-15 * std::fabs(want)) << x;
    }
  }
  EXPECT_EQ(portable_log10(1.0), 0.0);
}

}  // namespace
}  // namespace dodudov
