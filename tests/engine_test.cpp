// Every compiled target, at several thread counts, against the scalar
// reference (and, on short inputs, the literal rules).
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/cpu_targets.h"
#include "engine/progress.h"
#include "engine/tables.h"
#include "hwy/targets.h"
#include "tests/literal_reference.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#endif

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace dodudov {
namespace {

using engine::Target;

std::vector<std::int64_t> reference(const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  testing::scalar_coefficients(s.data(), static_cast<std::int64_t>(s.size()),
                               c.data());
  return c;
}

std::vector<std::int64_t> reference_quadrature(
    const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  testing::scalar_quadratures(s.data(), static_cast<std::int64_t>(s.size()),
                              c.data());
  return c;
}

std::vector<std::int64_t> engine_result(Target target, int threads,
                                        const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(kEntryCount, -1);
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  engine::compute(target, threads, bytes.data(),
                  static_cast<std::int64_t>(bytes.size()), c.data());
  return c;
}

// Whether the engine runs target t on this CPU.
bool runs(Target t) {
  const std::vector<Target> available = engine::available_targets();
  return std::find(available.begin(), available.end(), t) != available.end();
}

struct Both {
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> quadrature;
};

// start_limit: worker starts after that many fail (-1: none do).
Both engine_both(Target target, int threads, const std::vector<std::int8_t>& s,
                 int start_limit = -1) {
  Both r{std::vector<std::int64_t>(kEntryCount, -1),
         std::vector<std::int64_t>(kEntryCount, -1)};
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  engine::compute(target, threads, bytes.data(),
                  static_cast<std::int64_t>(bytes.size()), r.sine.data(),
                  r.quadrature.data(), nullptr, nullptr, start_limit);
  return r;
}

// Noise lengths around the vector widths, the 1024-sample blocks and the
// period; the reference is tied to the literal rules on those up to 1000.
constexpr std::int64_t kNoiseLengths[] = {0,    1,    2,    3,    7,    8,
                                          9,    15,   16,   17,   31,   33,
                                          1000, 1023, 1024, 1025, 2049, 22051};
constexpr std::int64_t kLiteralLengthLimit = 1000;

std::vector<std::int8_t> noise_of_length(std::int64_t n) {
  return testing::to_samples(
      testing::noise_bytes(n, static_cast<std::uint32_t>(n), n % 2 == 0));
}

// Inputs where a slip shows: sums that change sign often, entries at the
// quarter and half periods, the extremes of the sample range, silences of
// every length around the skipped one.
struct HardCase {
  const char* name;
  std::vector<std::int8_t> samples;
};

std::vector<std::int8_t> silences_between_noise() {
  std::string bytes;
  std::uint32_t seed = 10;
  for (const int run : {0, 1, 255, 256, 257, 3, 1000, 511, 4097}) {
    bytes += std::string(static_cast<std::size_t>(run), '\x80');
    bytes += testing::noise_bytes(37 + run % 13, seed++, false);
  }
  bytes += std::string(3000, '\x80');
  return testing::to_samples(bytes);
}

std::vector<HardCase> hard_cases() {
  std::vector<HardCase> cases;
  std::mt19937 gen(3);
  std::vector<std::int8_t> ternary(4099);
  for (auto& x : ternary) x = static_cast<std::int8_t>(gen() % 3) - 1;
  cases.push_back({"noise of -1, 0 and 1", ternary});
  for (const int hz : {20, 5512, 5513, 11024}) {
    cases.push_back({"full-scale tone", testing::to_samples(testing::tone_bytes(
                                            hz, 127, 2500, hz == 5513))});
  }
  cases.push_back(
      {"full-scale 11025 Hz",
       testing::to_samples(testing::tone_bytes(11025, 127, 2500, true))});
  std::vector<std::int8_t> extremes(2001);
  for (std::size_t j = 0; j < extremes.size(); ++j) {
    extremes[j] = static_cast<std::int8_t>(j % 2 ? -128 : 127);
  }
  cases.push_back({"alternating extremes", extremes});
  cases.push_back({"DC at 127", std::vector<std::int8_t>(2000, 127)});
  cases.push_back({"DC at -128", std::vector<std::int8_t>(1999, -128)});
  cases.push_back({"silences between noise", silences_between_noise()});
  // A skipped silence that ends at an odd sample, so that the run after it
  // starts exactly at the last row of the third quarter, v = 16537.
  std::string late = std::string(16537, '\x80');
  late += testing::noise_bytes(3000, 16537, false);
  cases.push_back({"noise from v = 16537", testing::to_samples(late)});
  return cases;
}

struct Config {
  Target target;
  int threads;
};

std::vector<Config> configs() {
  std::vector<Config> all;
  // The teams are the same code on every target: two sizes on each, four
  // on the best.
  const std::vector<Target> targets = engine::available_targets();
  for (const Target t : targets) {
    for (const int threads : {1, 3}) all.push_back({t, threads});
  }
  for (const int threads : {2, 7}) all.push_back({targets.back(), threads});
  return all;
}

class EngineTest : public ::testing::TestWithParam<Config> {};

std::string name(const ::testing::TestParamInfo<Config>& info) {
  return std::string(engine::target_name(info.param.target)) + "_" +
         std::to_string(info.param.threads) + "threads";
}

TEST_P(EngineTest, NoiseOfManyLengths) {
  for (const std::int64_t n : kNoiseLengths) {
    const auto s = noise_of_length(n);
    const Both got = engine_both(GetParam().target, GetParam().threads, s);
    ASSERT_EQ(got.sine, reference(s)) << "n=" << n;
    ASSERT_EQ(got.quadrature, reference_quadrature(s)) << "n=" << n;
    ASSERT_EQ(engine_result(GetParam().target, GetParam().threads, s), got.sine)
        << "n=" << n;
  }
}

TEST_P(EngineTest, HardCases) {
  for (const HardCase& c : hard_cases()) {
    const Both got =
        engine_both(GetParam().target, GetParam().threads, c.samples);
    EXPECT_EQ(got.sine, reference(c.samples)) << c.name;
    EXPECT_EQ(got.quadrature, reference_quadrature(c.samples)) << c.name;
    // The sine-only layout has rows of its own.
    EXPECT_EQ(engine_result(GetParam().target, GetParam().threads, c.samples),
              got.sine)
        << c.name << ", sine only";
  }
  const std::vector<std::int8_t> silent(5000, 0);
  const Both got = engine_both(GetParam().target, GetParam().threads, silent);
  EXPECT_EQ(got.sine, std::vector<std::int64_t>(kEntryCount, 0));
  EXPECT_EQ(got.quadrature, std::vector<std::int64_t>(kEntryCount, 0));
}

TEST_P(EngineTest, ShortInputsMatchTheLiteralRules) {
  if (!testing::kLiteralReference) GTEST_SKIP() << "no literal reference";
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
// literal rules on the same noise lengths (those whose literal evaluation
// takes well under a second).
TEST(ScalarReference, MatchesTheLiteralRulesOnTheTestedLengths) {
  if (!testing::kLiteralReference) GTEST_SKIP() << "no literal reference";
  for (const std::int64_t n : kNoiseLengths) {
    if (n > kLiteralLengthLimit) continue;
    const auto s = noise_of_length(n);
    ASSERT_EQ(reference(s), testing::literal_coefficients(s, 20, 11025))
        << "n=" << n;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, EngineTest, ::testing::ValuesIn(configs()),
                         name);

// Scalar always runs, and the best target is the last available one.
TEST(TargetChoice, ScalarFirstAndTheBestLast) {
  const std::vector<Target> targets = engine::available_targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), Target::kScalar);
  EXPECT_EQ(engine::best_target(), targets.back());
}

TEST(Threads, AtLeastOneCore) { EXPECT_GE(engine::available_cores(), 1); }

TEST(TargetChoice, FindTargetByName) {
  for (const Target t : engine::available_targets()) {
    EXPECT_EQ(engine::find_target(engine::target_name(t)), t);
  }
  EXPECT_EQ(engine::find_target("scalar"), Target::kScalar);
  EXPECT_EQ(engine::find_target("best"), std::nullopt);
  EXPECT_EQ(engine::find_target("ssse3"), std::nullopt);  // left out: slow
}

// A target that this CPU cannot run, asked for by the caller, runs as the
// portable one instead of faulting.
TEST(TargetChoice, UnavailableTargetRunsAsScalar) {
  const auto s = testing::to_samples(testing::noise_bytes(500, 6, true));
  for (const Target t :
       {Target::kScalar, Target::kSse4, Target::kAvx2, Target::kAvx3,
        Target::kAvx3Dl, Target::kNeon, Target::kWasm}) {
    std::vector<std::int64_t> c(kEntryCount, -1);
    const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
    const Target ran = engine::compute(
        t, 2, bytes.data(), static_cast<std::int64_t>(bytes.size()), c.data());
    EXPECT_EQ(c, reference(s)) << engine::target_name(t);
    EXPECT_EQ(ran, runs(t) ? t : Target::kScalar) << engine::target_name(t);
  }
}

// Where the CPU has AVX2, the engine runs it (whatever better target there
// may be beside it).
TEST(Engine, Avx2IsAvailableWhereTheCpuHasIt) {
#if defined(__x86_64__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "CPU without AVX2";
  EXPECT_TRUE(runs(Target::kAvx2));
#else
  GTEST_SKIP() << "not x86-64";
#endif
}

// The target list of CPUs of other kinds than this one: what each offers,
// and the engine's targets that it runs, best last.
TEST(Engine, TargetListsOfOtherCpus) {
  struct Cpu {
    const char* name;
    std::int64_t offers;
    std::vector<Target> runs;
  };
#if HWY_ARCH_X86
  constexpr std::int64_t kSse4 = HWY_SSSE3 | HWY_SSE4;
  constexpr std::int64_t kAvx2 = kSse4 | HWY_AVX2;
  const Cpu cpus[] = {
      {"none", 0, {Target::kScalar}},
      {"sse4", kSse4, {Target::kScalar, Target::kSse4}},
      {"avx2", kAvx2, {Target::kScalar, Target::kSse4, Target::kAvx2}},
      {"avx3",
       kAvx2 | HWY_AVX3,
       {Target::kScalar, Target::kSse4, Target::kAvx2, Target::kAvx3}},
      {"avx3_dl",
       kAvx2 | HWY_AVX3 | HWY_AVX3_DL,
       {Target::kScalar, Target::kSse4, Target::kAvx2, Target::kAvx3,
        Target::kAvx3Dl}},
  };
#elif HWY_ARCH_ARM
  const Cpu cpus[] = {{"none", 0, {Target::kScalar}},
                      {"neon", HWY_NEON, {Target::kScalar, Target::kNeon}}};
#else
  const Cpu cpus[] = {{"none", 0, {Target::kScalar}}};
#endif
  for (const Cpu& cpu : cpus) {
    EXPECT_EQ(engine::available_targets(cpu.offers), cpu.runs) << cpu.name;
  }
}

// Every x86 target that the engine names is compiled in, so that naming one
// never runs another silently; AVX3_DL only where Highway is asked for it.
TEST(Engine, EveryNamedX86TargetIsCompiled) {
#if HWY_ARCH_X86
  for (const std::int64_t bits : {HWY_SSE4, HWY_AVX2, HWY_AVX3, HWY_AVX3_DL}) {
    EXPECT_NE(engine::compiled_targets() & bits, 0) << bits;
  }
  if (__builtin_cpu_supports("avx512vnni") &&
      __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("avx512bitalg")) {
    EXPECT_TRUE(runs(Target::kAvx3Dl));
  }
#else
  GTEST_SKIP() << "not x86";
#endif
}

// The engine finds its targets without Highway's runtime library; on every
// target the engine has, it must agree with it. (WebAssembly has no such
// library to ask.)
TEST(Engine, FindsTheTargetsThatHighwayFinds) {
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "no Highway runtime in WebAssembly";
#else
  constexpr std::int64_t kEngineTargets = HWY_SCALAR | HWY_EMU128 | HWY_SSE4 |
                                          HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL |
                                          HWY_NEON | HWY_WASM;
  EXPECT_EQ(engine::detect_cpu_targets() & kEngineTargets,
            hwy::SupportedTargets() & kEngineTargets);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Each feature that Highway compiles a target with, where CPUID reports it
// (Intel's manual, volume 2A, CPUID): without it, that target and those
// above it are gone, and the ones below stay.
TEST(Engine, EachMissingFeatureTakesAwayItsTargetAndThoseAbove) {
  enum Word { kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kLeaf7Ecx, kExtendedEcx };
  struct Feature {
    const char* name;
    Word word;
    int bit;
    std::int64_t target;  // the lowest target that needs it
  };
  const Feature features[] = {
      {"SSE", kLeaf1Edx, 25, HWY_SSE4},
      {"SSE2", kLeaf1Edx, 26, HWY_SSE4},
      {"SSE3", kLeaf1Ecx, 0, HWY_SSE4},
      {"PCLMULQDQ", kLeaf1Ecx, 1, HWY_SSE4},
      {"SSSE3", kLeaf1Ecx, 9, HWY_SSE4},
      {"SSE4.1", kLeaf1Ecx, 19, HWY_SSE4},
      {"SSE4.2", kLeaf1Ecx, 20, HWY_SSE4},
      {"AES", kLeaf1Ecx, 25, HWY_SSE4},
      {"AVX", kLeaf1Ecx, 28, HWY_AVX2},
      {"FMA", kLeaf1Ecx, 12, HWY_AVX2},
      {"F16C", kLeaf1Ecx, 29, HWY_AVX2},
      {"BMI1", kLeaf7Ebx, 3, HWY_AVX2},
      {"AVX2", kLeaf7Ebx, 5, HWY_AVX2},
      {"BMI2", kLeaf7Ebx, 8, HWY_AVX2},
      {"LZCNT", kExtendedEcx, 5, HWY_AVX2},
      {"AVX512F", kLeaf7Ebx, 16, HWY_AVX3},
      {"AVX512DQ", kLeaf7Ebx, 17, HWY_AVX3},
      {"AVX512CD", kLeaf7Ebx, 28, HWY_AVX3},
      {"AVX512BW", kLeaf7Ebx, 30, HWY_AVX3},
      {"AVX512VL", kLeaf7Ebx, 31, HWY_AVX3},
      {"VBMI", kLeaf7Ecx, 1, HWY_AVX3_DL},
      {"VBMI2", kLeaf7Ecx, 6, HWY_AVX3_DL},
      {"GFNI", kLeaf7Ecx, 8, HWY_AVX3_DL},
      {"VAES", kLeaf7Ecx, 9, HWY_AVX3_DL},
      {"VPCLMULQDQ", kLeaf7Ecx, 10, HWY_AVX3_DL},
      {"VNNI", kLeaf7Ecx, 11, HWY_AVX3_DL},
      {"BITALG", kLeaf7Ecx, 12, HWY_AVX3_DL},
      {"VPOPCNTDQ", kLeaf7Ecx, 14, HWY_AVX3_DL},
  };
  // XMM, YMM, opmask, ZMM low and high halves.
  constexpr std::uint64_t kAllState = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
  const auto cpu_with = [&](const Feature* without, std::uint64_t state) {
    engine::CpuFeatures cpu{7, 0, 0, 0, 0, 0, state};
    for (const Feature& f : features) {
      if (&f == without) continue;
      std::uint32_t* words[] = {&cpu.leaf1_ecx, &cpu.leaf1_edx, &cpu.leaf7_ebx,
                                &cpu.leaf7_ecx, &cpu.extended_ecx};
      *words[f.word] |= std::uint32_t{1} << f.bit;
    }
    return cpu;
  };
  constexpr std::int64_t kFallback = HWY_SCALAR | HWY_EMU128;
  constexpr std::int64_t kOrder[] = {HWY_SSE4, HWY_AVX2, HWY_AVX3, HWY_AVX3_DL};
  // The targets from the fallback up to, not including, `first_missing`.
  const auto up_to = [&](std::int64_t first_missing) {
    std::int64_t targets = kFallback;
    for (const std::int64_t t : kOrder) {
      if (t == first_missing) break;
      targets |= t;
    }
    return targets;
  };
  EXPECT_EQ(engine::x86_targets(cpu_with(nullptr, kAllState)), up_to(0));
  for (const Feature& f : features) {
    EXPECT_EQ(engine::x86_targets(cpu_with(&f, kAllState)), up_to(f.target))
        << "without " << f.name;
  }
  // The OS must save the registers too.
  EXPECT_EQ(engine::x86_targets(cpu_with(nullptr, 0x2)), up_to(HWY_AVX2));
  EXPECT_EQ(engine::x86_targets(cpu_with(nullptr, 0x2 | 0x4)), up_to(HWY_AVX3));
  for (const std::uint64_t zmm : {0x20, 0x40, 0x80}) {
    EXPECT_EQ(engine::x86_targets(cpu_with(nullptr, kAllState & ~zmm)),
              up_to(HWY_AVX3))
        << zmm;
  }
  // A CPUID without leaf 7 gives the portable targets only.
  engine::CpuFeatures old = cpu_with(nullptr, kAllState);
  old.max_leaf = 6;
  EXPECT_EQ(engine::x86_targets(old), kFallback);
}
#endif

// Threads that cannot be started leave their share to the others, down to
// the calling thread alone; the results stay exact.
TEST(Threads, FewerThreadsThanAskedForWhenStartsFail) {
  const auto s = testing::to_samples(testing::noise_bytes(20000, 8, true));
  const auto sine = reference(s);
  const auto quadrature = reference_quadrature(s);
  for (const int limit : {0, 1, 3}) {
    const Both got = engine_both(engine::best_target(), 8, s, limit);
    EXPECT_EQ(got.sine, sine) << limit;
    EXPECT_EQ(got.quadrature, quadrature) << limit;
  }
}

TEST(Threads, ProgressFromTheCallingThreadOnlyRisingToOneThousand) {
  const auto s = testing::to_samples(testing::noise_bytes(100000, 9, true));
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    struct Sink final : ProgressSink {
      std::thread::id caller = std::this_thread::get_id();
      std::vector<std::int64_t> values;
      bool other_thread = false;
      void report(Progress e, std::int64_t v) override {
        EXPECT_EQ(e, Progress::kComputing);
        if (std::this_thread::get_id() != caller) other_thread = true;
        values.push_back(v);
      }
    } sink;
    std::vector<std::int64_t> c(kEntryCount);
    engine::compute(engine::best_target(), threads, bytes.data(),
                    static_cast<std::int64_t>(bytes.size()), c.data(), nullptr,
                    &sink);
    EXPECT_FALSE(sink.other_thread);
    // Alone, the calling thread reports between its groups; in a team the
    // workers may take every group while it computes its first (a loaded
    // machine), so only the two ends are sure.
    ASSERT_GE(sink.values.size(), threads == 1 ? 3U : 2U);
    EXPECT_LE(sink.values.size(), 1001U);
    EXPECT_EQ(sink.values.front(), 0);
    EXPECT_EQ(sink.values.back(), 1000);
    for (std::size_t i = 1; i < sink.values.size(); ++i) {
      EXPECT_LT(sink.values[i - 1], sink.values[i]);
    }
    EXPECT_EQ(c, reference(s));
  }
}

// A sink that runs a callback at each report, on the calling thread.
struct CallbackSink final : ProgressSink {
  std::function<void(std::int64_t)> on_report;
  std::vector<std::int64_t> values;
  void report(Progress /*event*/, std::int64_t v) override {
    values.push_back(v);
    if (on_report) on_report(v);
  }
};

// A flag that stays clear changes nothing, on every target, sine and
// quadrature alike.
TEST(Cancel, AClearFlagLeavesTheResultsExact) {
  const auto s = testing::to_samples(testing::noise_bytes(3000, 12, true));
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  const std::atomic<bool> cancel{false};
  const std::vector<std::int64_t> sine = reference(s);
  const std::vector<std::int64_t> quadrature = reference_quadrature(s);
  for (const Target t : engine::available_targets()) {
    Both got{std::vector<std::int64_t>(kEntryCount, -1),
             std::vector<std::int64_t>(kEntryCount, -1)};
    CallbackSink sink;
    engine::compute(t, 3, bytes.data(), static_cast<std::int64_t>(bytes.size()),
                    got.sine.data(), got.quadrature.data(), &sink, &cancel);
    EXPECT_EQ(got.sine, sine) << engine::target_name(t);
    EXPECT_EQ(got.quadrature, quadrature) << engine::target_name(t);
    EXPECT_EQ(sink.values.back(), 1000) << engine::target_name(t);
  }
}

// Set before the start, no group runs: every coefficient stays as cleared,
// and the progress never claims the end.
TEST(Cancel, ASetFlagRunsNoGroup) {
  const std::string bytes = testing::noise_bytes(5000, 13, false);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::atomic<bool> cancel{true};
  std::vector<std::int64_t> sine(kEntryCount, -1);
  std::vector<std::int64_t> quadrature(kEntryCount, -1);
  CallbackSink sink;
  engine::compute(engine::best_target(), 2, data,
                  static_cast<std::int64_t>(bytes.size()), sine.data(),
                  quadrature.data(), &sink, &cancel);
  EXPECT_EQ(sine, std::vector<std::int64_t>(kEntryCount, 0));
  EXPECT_EQ(quadrature, std::vector<std::int64_t>(kEntryCount, 0));
  EXPECT_EQ(sink.values, std::vector<std::int64_t>{0});
}

// Set while the team works (here by the calling thread, after its first
// group), no further group is taken.
TEST(Cancel, NoGroupIsTakenOnceTheFlagIsSet) {
  const std::string bytes = testing::noise_bytes(20000, 14, false);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::atomic<bool> cancel{false};
  CallbackSink sink;
  sink.on_report = [&](std::int64_t v) {
    if (v > 0) cancel = true;
  };
  std::vector<std::int64_t> sine(kEntryCount, -1);
  engine::compute(engine::best_target(), 1, data,
                  static_cast<std::int64_t>(bytes.size()), sine.data(), nullptr,
                  &sink, &cancel);
  ASSERT_EQ(sink.values.size(), 2U);
  EXPECT_GT(sink.values[1], 0);
  EXPECT_LT(sink.values[1], 1000);
  // The first group's frequencies (20 Hz is 4 times 5) are there, most
  // others are not.
  const auto s = testing::to_samples(bytes);
  EXPECT_EQ(sine[0], testing::scalar_coefficient(
                         s.data(), static_cast<std::int64_t>(s.size()), 20));
  EXPECT_GT(std::count(sine.begin(), sine.end(), 0), kEntryCount / 2);
}

#if !defined(__EMSCRIPTEN__)
// Two pages of the samples that fault when touched: the first sets the
// cancel flag, the second records that the work went on after it.
namespace fault_pages {
std::atomic<bool> cancel{false};
std::atomic<bool> read_after_cancel{false};
char* first = nullptr;
char* second = nullptr;
std::size_t page = 0;

void on_fault(int /*signal*/, siginfo_t* info, void* /*context*/) {
  char* at = static_cast<char*>(info->si_addr);
  if (at >= first && at < first + page) {
    cancel = true;
    mprotect(first, page, PROT_READ);
  } else if (at >= second && at < second + page) {
    read_after_cancel = true;
    mprotect(second, page, PROT_READ);
  } else {
    signal(SIGSEGV, SIG_DFL);  // a real fault: fails as it would have
  }
}
}  // namespace fault_pages
#endif

// A group under way stops at its next block of samples, not at the end of
// its pass over them: the one group (one thread) reads the samples in order,
// sets the flag on reaching the first faulting page and must stop before the
// second, a dozen blocks on.
TEST(Cancel, AGroupUnderWayStopsAtItsNextBlock) {
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "no page protection in WebAssembly";
#else
  namespace fp = fault_pages;
  fp::page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t n = 10 * fp::page;
  void* mapped = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<char*>(mapped);
  // Not silent anywhere: one span, read from its start.
  const std::string noise =
      testing::noise_bytes(static_cast<std::int64_t>(n), 15, false);
  std::copy(noise.begin(), noise.end(), bytes);
  fp::first = bytes + 4 * fp::page;
  fp::second = bytes + 8 * fp::page;
  ASSERT_GE(fp::second - fp::first, 12 * 1024);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_sigaction = fp::on_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
  CallbackSink sink;
  // The spans are found (every sample read) before the first report.
  sink.on_report = [&](std::int64_t v) {
    if (v != 0) return;
    mprotect(fp::first, fp::page, PROT_NONE);
    mprotect(fp::second, fp::page, PROT_NONE);
  };
  std::vector<std::int64_t> sine(kEntryCount);
  for (const Target t : engine::available_targets()) {
    fp::cancel = false;
    fp::read_after_cancel = false;
    sink.values.clear();
    engine::compute(t, 1, reinterpret_cast<const std::uint8_t*>(bytes),
                    static_cast<std::int64_t>(n), sine.data(), nullptr, &sink,
                    &fp::cancel);
    mprotect(bytes, n, PROT_READ | PROT_WRITE);
    EXPECT_TRUE(fp::cancel) << engine::target_name(t);
    EXPECT_FALSE(fp::read_after_cancel) << engine::target_name(t);
    EXPECT_EQ(sink.values, std::vector<std::int64_t>{0});
  }
  sigaction(SIGSEGV, &previous, nullptr);
  munmap(mapped, n);
#endif
}

// A loud tone held long enough drives 32-bit sums out of range; the engine
// goes on in 64 bits, and must go on across a skipped silence into the tone
// that follows. Checked on a band of frequencies around the tone and a few
// far from it, sine and quadrature, on every target.
TEST(Engine, SumsBeyondThirtyTwoBitsAcrossASilence) {
  // A full-scale square wave in phase with the 1000 Hz quadrature entries:
  // the shortest way past 2^31 (1.34 million samples), there in the
  // quadrature, with the sine sums of the same lanes small beside it.
  std::vector<std::int8_t> s;
  const std::int8_t* table = quantised_sine_table();
  for (std::int64_t j = 0; j < 1340000; ++j) {
    const int entry = table[(j * 1000 + 5512) % kSampleRate];
    s.push_back(static_cast<std::int8_t>(entry > 0   ? 127
                                         : entry < 0 ? -128
                                                     : 0));
  }
  s.insert(s.end(), 300, 0);
  const auto tail =
      testing::to_samples(testing::tone_bytes(1000, 127, 30001, true));
  s.insert(s.end(), tail.begin(), tail.end());
  const auto n = static_cast<std::int64_t>(s.size());
  const int band[] = {20, 999, 1000, 1001, 5512, 5513, 11025 - 1000, 11025};
  std::vector<std::int64_t> sine(kEntryCount);
  std::vector<std::int64_t> quadrature(kEntryCount);
  for (const int f : band) {
    sine[f - 20] = testing::scalar_coefficient(s.data(), n, f);
    quadrature[f - 20] = testing::scalar_quadrature(s.data(), n, f);
  }
  ASSERT_GT(quadrature[1000 - 20], std::int64_t{1} << 31);
  ASSERT_NE(sine[1000 - 20], 0);
  for (const Target t : engine::available_targets()) {
#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
    // 4e10 steps: minutes for the scalar target under a sanitizer; the plain
    // build checks it.
    if (t == Target::kScalar) continue;
#endif
    const Both got = engine_both(t, 0, s);
    for (const int f : band) {
      EXPECT_EQ(got.sine[f - 20], sine[f - 20])
          << engine::target_name(t) << " " << f;
      EXPECT_EQ(got.quadrature[f - 20], quadrature[f - 20])
          << engine::target_name(t) << " quadrature " << f;
    }
  }
}

// The aarch64 run in CI holds NEON to the references only if NEON is there
// to run. Highway's NEON target needs the AES instructions besides.
TEST(Engine, NeonIsAvailableWhereTheCpuHasIt) {
#if defined(__aarch64__)
  if ((getauxval(AT_HWCAP) & HWCAP_AES) == 0) GTEST_SKIP() << "CPU without AES";
  EXPECT_TRUE(runs(Target::kNeon));
#else
  GTEST_SKIP() << "not aarch64";
#endif
}

}  // namespace
}  // namespace dodudov
