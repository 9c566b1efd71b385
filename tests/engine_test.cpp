// Every compiled target, at several thread counts, against the scalar
// reference (and, on short inputs, the literal rules).
#include "analysis/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "tests/literal_reference.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

namespace dodudov {
namespace {

using engine::Target;

std::vector<std::int64_t> reference(const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  testing::scalar_coefficients(s.data(), static_cast<std::int64_t>(s.size()),
                               c.data());
  return c;
}

std::vector<std::int64_t> engine_result(Target target, int threads,
                                        const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  engine::compute(target, threads, s.data(),
                  static_cast<std::int64_t>(s.size()), c.data());
  return c;
}

struct Config {
  Target target;
  int threads;
};

std::vector<Config> configs() {
  std::vector<Config> all;
  for (const Target t : engine::available_targets()) {
    for (const int threads : {1, 2, 3, 7}) all.push_back({t, threads});
  }
  return all;
}

class EngineTest : public ::testing::TestWithParam<Config> {};

std::string name(const ::testing::TestParamInfo<Config>& info) {
  return std::string(engine::target_name(info.param.target)) + "_" +
         std::to_string(info.param.threads) + "threads";
}

TEST_P(EngineTest, QuadratureMatchesScalarReference) {
  for (const std::int64_t n : {0, 1, 2, 17, 1025}) {
    const auto s = testing::to_samples(
        testing::noise_bytes(n, static_cast<std::uint32_t>(n) + 7, true));
    std::vector<std::int64_t> sine(kEntryCount, -1);
    std::vector<std::int64_t> quadrature(kEntryCount, -1);
    engine::compute(GetParam().target, GetParam().threads, s.data(),
                    static_cast<std::int64_t>(s.size()), sine.data(),
                    quadrature.data());
    std::vector<std::int64_t> want(kEntryCount, -1);
    testing::scalar_quadratures(s.data(), static_cast<std::int64_t>(s.size()),
                                want.data());
    ASSERT_EQ(sine, reference(s)) << "n=" << n;
    ASSERT_EQ(quadrature, want) << "n=" << n;
  }
}

TEST_P(EngineTest, NoiseOfLengthsAroundVectorAndBlockSizes) {
  for (const std::int64_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 1000,
                               1023, 1024, 1025, 2049, 22051}) {
    const auto s = testing::to_samples(
        testing::noise_bytes(n, static_cast<std::uint32_t>(n), n % 2 == 0));
    ASSERT_EQ(engine_result(GetParam().target, GetParam().threads, s),
              reference(s))
        << "n=" << n;
  }
}

TEST_P(EngineTest, RunsOfSilenceAreSkippedExactly) {
  // Silence of many lengths, at the start, inside and at the end, including
  // runs just under and over the skipped length, and odd offsets.
  std::string bytes;
  std::uint32_t seed = 10;
  for (const int run : {0, 1, 255, 256, 257, 3, 1000, 511, 4097}) {
    bytes += std::string(static_cast<std::size_t>(run), '\x80');
    bytes += testing::noise_bytes(37 + run % 13, seed++, false);
  }
  bytes += std::string(3000, '\x80');
  const auto s = testing::to_samples(bytes);
  EXPECT_EQ(engine_result(GetParam().target, GetParam().threads, s),
            reference(s));
  const std::vector<std::int8_t> silent(5000, 0);
  EXPECT_EQ(engine_result(GetParam().target, GetParam().threads, silent),
            std::vector<std::int64_t>(kEntryCount, 0));
}

TEST_P(EngineTest, ShortInputsMatchTheLiteralRules) {
  for (const std::int64_t n : {2, 9, 40}) {
    const auto s = testing::to_samples(
        testing::noise_bytes(n, static_cast<std::uint32_t>(100 + n), true));
    ASSERT_EQ(engine_result(GetParam().target, GetParam().threads, s),
              testing::literal_coefficients(s, 20, 11025))
        << "n=" << n;
  }
}

TEST_P(EngineTest, ToneOfOneSecond) {
  const auto s =
      testing::to_samples(testing::tone_bytes(1000, 100, 22050, false));
  const auto c = engine_result(GetParam().target, GetParam().threads, s);
  EXPECT_EQ(c[1000 - 20], 22337900);
  EXPECT_EQ(c, reference(s));
}

// Ties the scalar reference, against which every target is held above, to the
// literal rules on the same noise lengths (all but 22051, whose literal
// evaluation would take a minute).
TEST(ScalarReference, MatchesTheLiteralRulesOnTheTestedLengths) {
  for (const std::int64_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 1000}) {
    const auto s = testing::to_samples(
        testing::noise_bytes(n, static_cast<std::uint32_t>(n), n % 2 == 0));
    ASSERT_EQ(reference(s), testing::literal_coefficients(s, 20, 11025))
        << "n=" << n;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, EngineTest, ::testing::ValuesIn(configs()),
                         name);

// DODUDOV_TARGET picks the target that runs; unset, unknown or not runnable
// here, the best one runs.
TEST(TargetChoice, EnvironmentChoosesTheTargetThatRuns) {
  const std::vector<Target> targets = engine::available_targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), Target::kScalar);
  EXPECT_EQ(engine::best_target(), targets.back());
  const auto s = testing::to_samples(testing::noise_bytes(300, 5, false));
  const auto run_with = [&](const char* value) {
    if (value == nullptr) {
      unsetenv("DODUDOV_TARGET");
    } else {
      setenv("DODUDOV_TARGET", value, 1);
    }
    std::vector<std::int64_t> c(kEntryCount, -1);
    NullSink sink;
    compute_coefficients(s.data(), static_cast<std::int64_t>(s.size()),
                         c.data(), sink);
    EXPECT_EQ(c, reference(s)) << (value ? value : "unset");
    return engine::last_target();
  };
  for (const Target t : targets) {
    EXPECT_EQ(run_with(engine::target_name(t)), t) << engine::target_name(t);
    EXPECT_EQ(engine::selected_target(), t);
  }
  // Unknown names, a known one in the wrong case, and (on x86, where no CPU
  // has it) NEON fall back to the best.
  for (const char* unknown : {"avx9", "", "AVX2", "scalar ", "neon"}) {
    if (engine::find_target(unknown)) continue;
    EXPECT_EQ(run_with(unknown), targets.back()) << unknown;
  }
  EXPECT_EQ(run_with(nullptr), targets.back());
  EXPECT_EQ(engine::selected_target(), targets.back());
}

TEST(TargetChoice, FindTargetByName) {
  for (const Target t : engine::available_targets()) {
    EXPECT_EQ(engine::find_target(engine::target_name(t)), t);
  }
  EXPECT_EQ(engine::find_target("scalar"), Target::kScalar);
  EXPECT_EQ(engine::find_target("best"), std::nullopt);
  EXPECT_EQ(engine::find_target("ssse3"), std::nullopt);  // left out: slow
}

TEST(Engine, Avx2IsAvailableOnThisKindOfMachine) {
#if defined(__x86_64__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "CPU without AVX2";
  EXPECT_EQ(engine::available_targets().back(), Target::kAvx2);
#else
  GTEST_SKIP() << "not x86-64";
#endif
}

// A loud tone held long enough drives 32-bit sums out of range; the engine
// goes on in 64 bits. Checked on a band of frequencies around the tone.
TEST(Engine, SumsBeyondThirtyTwoBits) {
  const std::int64_t n = 1800000;
  const auto s = testing::to_samples(testing::tone_bytes(1000, 127, n, false));
  std::vector<std::int64_t> expected(kEntryCount, 0);
  // Reference on a band only: a full one would cost 2e10 steps.
  for (const int f : {999, 1000, 1001, 11025 - 1000}) {
    expected[f - 20] = testing::scalar_coefficient(s.data(), n, f);
  }
  EXPECT_GT(expected[1000 - 20], std::int64_t{1} << 31);
  for (const Target t : engine::available_targets()) {
    const auto c = engine_result(t, 0, s);
    for (const int f : {999, 1000, 1001, 11025 - 1000}) {
      EXPECT_EQ(c[f - 20], expected[f - 20])
          << engine::target_name(t) << " " << f;
    }
  }
}

}  // namespace
}  // namespace dodudov
