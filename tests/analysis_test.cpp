#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/progress.h"
#include "engine/step.h"
#include "engine/tables.h"
#include "sound/raw_input.h"
#include "tests/literal_reference.h"
#include "tests/test_support.h"

namespace dodudov {
namespace {

using testing::literal_coefficients;
using testing::literal_sine_entry;
using testing::literal_step;
using testing::to_samples;
using testing::tone_bytes;

// The literal reference's tests need its x87 extended precision.
#define DODUDOV_NEED_LITERAL_REFERENCE()                                     \
  do {                                                                       \
    if (!testing::kLiteralReference) {                                       \
      GTEST_SKIP() << "no x87 extended precision for the literal reference"; \
    }                                                                        \
  } while (false)

// ---- The constants ----

// The shared header's constants are the rules' literal ones, which the
// literal reference writes out for itself.
TEST(Constants, SharedHeaderAgreesWithTheLiteralRules) {
  EXPECT_EQ(kTwoPi, testing::kLiteralTwoPi);
  EXPECT_EQ(kInvTwoPi, testing::kLiteralInvTwoPi);
  EXPECT_EQ(kSineScale, testing::kLiteralSineScale);
  EXPECT_EQ(kSampleRate, testing::kLiteralSampleRate);
  EXPECT_EQ(kLowestFrequency, 20);
  EXPECT_EQ(kHighestFrequency, 11025);
  EXPECT_EQ(kEntryCount, 11006);
}

// The literals are the doubles nearest 2 pi and 1/(2 pi).
TEST(Constants, LiteralsAreTheNearestDoubles) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const long double two_pi = 6.283185307179586476925286766559L;
  const long double inv_two_pi = 0.159154943091895335768883763372514L;
  for (const auto& [value, exact] :
       {std::pair{testing::kLiteralTwoPi, two_pi},
        std::pair{testing::kLiteralInvTwoPi, inv_two_pi}}) {
    const long double error = std::fabs(value - exact);
    EXPECT_LE(error, std::fabs(std::nextafter(value, 0.0) - exact)) << value;
    EXPECT_LE(error, std::fabs(std::nextafter(value, 1e9) - exact)) << value;
  }
}

// ---- The two facts the engine is built on ----

TEST(SineTable, EntryDependsOnlyOnTheRemainderOfJTimesF) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const std::int8_t* sine = quantised_sine_table();
  std::mt19937_64 gen(1);
  std::uniform_int_distribution<std::int64_t> any_j(
      0, (std::int64_t{1} << 31) - 1);
  std::uniform_int_distribution<int> any_f(kLowestFrequency, kHighestFrequency);
  for (int i = 0; i < 200000; ++i) {
    // Half the pairs from the top of the range, where the argument is largest.
    const std::int64_t j = i % 2 ? any_j(gen) : (std::int64_t{1} << 31) - 1 - i;
    const int f = i % 3 ? any_f(gen) : kHighestFrequency - i % 50;
    ASSERT_EQ(literal_sine_entry(j, f), sine[(j * f) % kSampleRate])
        << "j=" << j << " f=" << f;
  }
}

TEST(SineTable, EveryEntryIsTheLiteralValue) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const std::int8_t* sine = quantised_sine_table();
  for (int r = 0; r < kSampleRate; ++r) {
    ASSERT_EQ(sine[r], literal_sine_entry(r, 1)) << "r=" << r;
  }
  EXPECT_EQ(sine[1000 % kSampleRate], 35);
  EXPECT_EQ(sine[28], 1);
  EXPECT_EQ(sine[20], 0);
  EXPECT_EQ(sine[5512], 127);
  EXPECT_EQ(sine[5513], 127);
  EXPECT_EQ(sine[16537], -127);
}

// The symmetries that let the kernel keep rows 0..5512 of odd frequencies
// only, and the padding that its four-byte gathers read.
TEST(SineTable, HalfPeriodSymmetriesAndPeriodicPadding) {
  const std::int8_t* sine = quantised_sine_table();
  for (int r = 0; r <= kSampleRate / 2; ++r) {
    ASSERT_EQ(sine[kSampleRate / 2 - r], sine[r]) << "r=" << r;
    ASSERT_EQ(sine[(r + kSampleRate / 2) % kSampleRate], -sine[r]) << "r=" << r;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(sine[kSampleRate + k], sine[k]);
}

TEST(AccumulationStep, IntegerStepEqualsTheLiteralStepForEveryProduct) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const std::int32_t* floor_table = step_floor_table() + kMaxStepProduct;
  for (std::int32_t p = -kMaxStepProduct; p <= kMaxStepProduct; ++p) {
    const std::int64_t fl = floor_table[p];
    const std::int64_t sums[] = {
        0,   1,       -1,      2,      -2,      -fl - 2,    -fl - 1,
        -fl, -fl + 1, -fl + 2, 123456, -123456, 2147480000, -2147480000};
    for (const std::int64_t sum : sums) {
      ASSERT_EQ(accumulate_step(sum, p, floor_table[p]), literal_step(sum, p))
          << "sum=" << sum << " p=" << p;
    }
  }
}

TEST(AccumulationStep, FixedPointFloorIsExactForEveryProduct) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const std::int32_t* floor_table = step_floor_table() + kMaxStepProduct;
  for (std::int32_t p = -kMaxStepProduct; p <= kMaxStepProduct; ++p) {
    const long double exact =
        std::floor(static_cast<long double>(p) *
                   static_cast<long double>(testing::kLiteralInvTwoPi));
    ASSERT_EQ(floor_table[p], exact) << p;
    ASSERT_EQ((p * kInvTwoPiQ32) >> 32, floor_table[p]) << p;
  }
}

// The vector kernel's step, from one product p = a * Y[x]: g = p >> 16 is
// floor(a x / (2 pi)) and n = min(p, 1) unsigned tells whether that is not a
// whole number. trunc(s + q) is t = s + g, plus n where t is negative;
// trunc(s - q) is t = s - g - n, or s - g where t is negative. Every sample
// and entry, on sums around each point where the truncation turns.
TEST(AccumulationStep, OneMultiplyShiftAndBlendEqualsTheLiteralStep) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  for (int x = -128; x <= 127; ++x) {
    for (int a = -127; a <= 127; ++a) {
      const std::int32_t p = a * step_multiplier(x);
      const std::int64_t g = p >> kStepShift;
      const std::int64_t n =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(p), 1);
      const std::int64_t sums[] = {
          0,     1, -1,    -g - 2, -g - 1,     -g,         -g + 1,
          g - 1, g, g + 1, g + 2,  2147480000, -2147480000};
      for (const std::int64_t s : sums) {
        const std::int64_t t = s + g;
        ASSERT_EQ(t < 0 ? t + n : t, literal_step(s, a * x))
            << "x=" << x << " a=" << a << " sum=" << s;
        const std::int64_t u = s - g;
        ASSERT_EQ(u - n < 0 ? u : u - n, literal_step(s, -a * x))
            << "x=" << x << " a=" << a << " sum=" << s << " (negated)";
      }
    }
  }
}

// ---- Loading ----

std::vector<std::int8_t> load_bytes(const std::string& bytes,
                                    LoadStatus expected = LoadStatus::kOk) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  LoadResult result = load_samples(file);  // closes the file
  EXPECT_EQ(result.status, expected);
  // As samples x = byte - 128.
  std::vector<std::int8_t> samples;
  for (const std::uint8_t b : result.samples) {
    samples.push_back(static_cast<std::int8_t>(b - 128));
  }
  return samples;
}

TEST(LoadSamples, EveryByteIsASampleWithoutTranslation) {
  EXPECT_EQ(load_bytes(std::string("\x00\xff\x7f\x80\r\n\x1a", 7)),
            (std::vector<std::int8_t>{-128, 127, -1, 0, -115, -118, -102}));
  EXPECT_TRUE(load_bytes("").empty());
  EXPECT_EQ(load_bytes("\x80"), std::vector<std::int8_t>{0});
}

TEST(LoadSamples, LongFileKeepsItsLengthAndLastByte) {
  const std::string bytes = testing::noise_bytes(200001, 7, true);
  const std::vector<std::int8_t> samples = load_bytes(bytes);
  EXPECT_EQ(samples, to_samples(bytes));
}

TEST(LoadSamples, ReadErrorIsReported) {
  std::FILE* dir = std::fopen("/", "rb");
  ASSERT_NE(dir, nullptr);
  LoadResult result = load_samples(dir);
  EXPECT_EQ(result.status, LoadStatus::kReadError);
  EXPECT_TRUE(result.samples.empty());
}

// ---- Coefficients ----

std::vector<std::int64_t> coefficients_of(const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  NullSink sink;
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  compute_coefficients(engine::best_target(), 0, bytes.data(),
                       static_cast<std::int64_t>(bytes.size()), c.data(), sink);
  return c;
}

std::int64_t at(const std::vector<std::int64_t>& c, int hz) {
  return c[hz - kLowestFrequency];
}

TEST(Coefficients, EmptyAndSingleSampleAndSilenceGiveZeros) {
  const std::vector<std::int64_t> zeros(kEntryCount, 0);
  EXPECT_EQ(coefficients_of({}), zeros);
  EXPECT_EQ(coefficients_of({127}), zeros);
  EXPECT_EQ(coefficients_of({-128}), zeros);
  EXPECT_EQ(coefficients_of(std::vector<std::int8_t>(500, 0)), zeros);
}

TEST(Coefficients, ReportsInitialisedThenProgress) {
  struct Sink final : ProgressSink {
    std::vector<std::pair<Progress, std::int64_t>> events;
    void report(Progress e, std::int64_t v) override {
      events.emplace_back(e, v);
    }
  } sink;
  std::vector<std::int64_t> c(kEntryCount);
  compute_coefficients(engine::best_target(), 0, nullptr, 0, c.data(), sink);
  const std::vector<std::pair<Progress, std::int64_t>> expected = {
      {Progress::kCoefficientsInitialised, 0},
      {Progress::kComputing, 0},
      {Progress::kComputing, 1000}};
  EXPECT_EQ(sink.events, expected);
}

TEST(Coefficients, TwoByteFile) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const auto c = coefficients_of(to_samples("\x80\xff"));
  EXPECT_EQ(c, literal_coefficients(to_samples("\x80\xff"), 20, 11025));
  for (int hz = 20; hz <= 27; ++hz) EXPECT_EQ(at(c, hz), 0);
  for (int hz = 10998; hz <= 11025; ++hz) EXPECT_EQ(at(c, hz), 0);
  EXPECT_EQ(at(c, 28), 20);
  EXPECT_EQ(at(c, 1000), 707);
  for (int hz = 5074; hz <= 5951; ++hz) EXPECT_EQ(at(c, hz), 2567);
}

TEST(Coefficients, ThreeByteFileTruncatesEveryStep) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const auto c = coefficients_of(to_samples("\x80\x81\x81"));
  EXPECT_EQ(at(c, 85), 0);
  EXPECT_EQ(c, literal_coefficients(to_samples("\x80\x81\x81"), 20, 11025));
}

TEST(Coefficients, RandomFilesMatchTheLiteralRules) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  for (const std::uint32_t seed : {1U, 2U, 3U}) {
    const auto samples =
        to_samples(testing::noise_bytes(150 + 97 * seed, seed, seed == 3));
    ASSERT_EQ(coefficients_of(samples),
              literal_coefficients(samples, 20, 11025))
        << "seed " << seed;
  }
}

// A tenth of a second of a 1000 Hz tone, one case per phase; each costs the
// literal reference some seconds, so the cases run as tests of their own.
struct TenthCase {
  const char* phase;
  bool cosine;
  std::vector<std::pair<int, std::int64_t>> at_hz;
  std::int64_t bound;  // of every magnitude, 0 for none
};

void PrintTo(const TenthCase& c, std::ostream* os) { *os << c.phase; }

class TenthOfASecondTone : public ::testing::TestWithParam<TenthCase> {};

TEST_P(TenthOfASecondTone, MatchesTheLiteralRules) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  const TenthCase& c = GetParam();
  const auto samples = to_samples(tone_bytes(1000, 100, 2205, c.cosine));
  const auto coefficients = coefficients_of(samples);
  EXPECT_EQ(coefficients, literal_coefficients(samples, 20, 11025));
  for (const auto& [hz, value] : c.at_hz) {
    EXPECT_EQ(at(coefficients, hz), value) << hz;
  }
  for (int hz = 20; c.bound != 0 && hz <= 11025; ++hz) {
    EXPECT_LE(std::abs(at(coefficients, hz)), c.bound);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Coefficients, TenthOfASecondTone,
    ::testing::Values(
        TenthCase{"sine",
                  false,
                  {{1000, 2233790}, {999, 2090499}, {1001, 2088344}},
                  2233790},
        TenthCase{"cosine",
                  true,
                  {{1000, -657}, {1004, 1609516}, {996, -1603511}},
                  0}),
    [](const ::testing::TestParamInfo<TenthCase>& info) {
      return std::string(info.param.phase);
    });

TEST(Coefficients, OneSecondTone) {
  DODUDOV_NEED_LITERAL_REFERENCE();
  for (const bool cosine : {false, true}) {
    const auto samples = to_samples(tone_bytes(1000, 100, 22050, cosine));
    const auto c = coefficients_of(samples);
    // The literal reference costs 22050 sines per frequency: check a band
    // around the tone and a spread of others.
    const auto band = literal_coefficients(samples, 990, 1010);
    for (int hz = 990; hz <= 1010; ++hz) EXPECT_EQ(at(c, hz), band[hz - 990]);
    for (int hz = 20; hz <= 11025; hz += 997) {
      EXPECT_EQ(at(c, hz), literal_coefficients(samples, hz, hz)[0]) << hz;
    }
    if (!cosine) {
      EXPECT_EQ(at(c, 1000), 22337900);
    }
  }
}

// ---- Normalisation ----

std::vector<std::int8_t> levels_of(const std::vector<std::int64_t>& c,
                                   std::int64_t* maximum = nullptr) {
  std::vector<std::int8_t> levels(kEntryCount, 99);
  struct Sink final : ProgressSink {
    std::int64_t reported = -1;
    void report(Progress e, std::int64_t v) override {
      EXPECT_EQ(e, Progress::kMaximumFound);
      reported = v;
    }
  } sink;
  const std::int64_t m = normalise_coefficients(c.data(), levels.data(), sink);
  EXPECT_EQ(sink.reported, m);
  if (maximum != nullptr) *maximum = m;
  return levels;
}

// Coefficients with a single nonzero entry per (index, value) pair.
std::vector<std::int64_t> sparse(
    const std::vector<std::pair<int, std::int64_t>>& entries) {
  std::vector<std::int64_t> c(kEntryCount, 0);
  for (const auto& [k, value] : entries) c[k] = value;
  return c;
}

TEST(Normalise, LevelsScaleTowardZeroKeepingTheSign) {
  constexpr int kAny = 1000;
  struct Range {
    int first;  // entry index
    int last;
    int level;
  };
  struct Case {
    const char* what;
    std::vector<std::int64_t> coefficients;
    std::int64_t maximum;
    std::vector<Range> levels;
    int others;  // level of every entry not listed, or kAny
  };
  const std::vector<Case> cases = {
      {"two-byte file",
       coefficients_of(to_samples("\x80\xff")),
       2567,
       {{5074 - 20, 5951 - 20, 127},
        {980, 980, 34},
        {8, 8, 0},
        {11005, 11005, 0}},
       kAny},
      // 157480 * 127 / 2e7 = 0.99999..., -157481 gives -1.0000043.
      {"toward zero",
       sparse({{0, 20000000},
               {1, -10000000},
               {2, 10000000},
               {3, -20000000},
               {4, 157480},
               {5, -157481}}),
       20000000,
       {{0, 0, 127},
        {1, 1, -63},
        {2, 2, 63},
        {3, 3, -127},
        {4, 4, 0},
        {5, 5, -1}},
       0},
      {"tenth of a second tone",
       coefficients_of(to_samples(tone_bytes(1000, 100, 2205, false))),
       2233790,
       {{980, 980, 127},
        {979, 979, 118},
        {981, 981, 118},
        {978, 978, 96},
        {982, 982, 95}},
       kAny},
      // 22337900 * 127 overflows 32 bits.
      {"one second tone",
       coefficients_of(to_samples(tone_bytes(1000, 100, 22050, false))),
       22337900,
       {{980, 980, 127}},
       0},
      {"all zero", sparse({}), 0, {}, 0},
      {"unit maximum",
       sparse({{10, 1}, {11, -1}}),
       1,
       {{10, 10, 127}, {11, 11, -127}},
       0},
      {"beyond 32 bits",
       sparse({{0, std::int64_t{1} << 40}, {1, -(std::int64_t{1} << 39)}}),
       std::int64_t{1} << 40,
       {{0, 0, 127}, {1, 1, -63}},
       0},
      // The magnitude of INT64_MIN is 2^63, reported as INT64_MAX;
      // (2^63 - 1) * 127 / 2^63 = 126.99999...
      {"most negative",
       sparse({{0, INT64_MIN}, {1, INT64_MAX}, {2, -(INT64_MAX / 2)}}),
       INT64_MAX,
       {{0, 0, -127}, {1, 1, 126}, {2, 2, -63}},
       0},
      // (2^62 - 1) * 127 / (2^63 - 1) = 63.4999...
      {"largest",
       sparse({{0, INT64_MAX}, {1, INT64_MAX / 2}, {2, -1}}),
       INT64_MAX,
       {{0, 0, 127}, {1, 1, 63}, {2, 2, 0}},
       0},
      // Just past where c * 127 still fits 64 bits.
      {"beyond 64 bits times 127",
       sparse({{0, INT64_MAX / 127 + 1}, {1, -(INT64_MAX / 254)}}),
       INT64_MAX / 127 + 1,
       {{0, 0, 127}, {1, 1, -63}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t maximum = -1;
    const auto levels = levels_of(c.coefficients, &maximum);
    EXPECT_EQ(maximum, c.maximum);
    std::vector<bool> listed(kEntryCount, false);
    for (const Range& r : c.levels) {
      for (int k = r.first; k <= r.last; ++k) {
        EXPECT_EQ(levels[k], r.level) << k + 20 << " Hz";
        listed[k] = true;
      }
    }
    for (int k = 0; c.others != kAny && k < kEntryCount; ++k) {
      if (!listed[k]) {
        EXPECT_EQ(levels[k], c.others) << k + 20 << " Hz";
      }
    }
  }
}

}  // namespace
}  // namespace dodudov
