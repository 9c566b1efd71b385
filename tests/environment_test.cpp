#include "programs/common/environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

namespace dodudov {
namespace {

using engine::Target;

// DODUDOV_TARGET picks the target that runs; unset, unknown or not runnable
// here, the best one runs.
TEST(TargetChoice, EnvironmentChoosesTheTargetThatRuns) {
  const std::vector<Target> targets = engine::available_targets();
  ASSERT_FALSE(targets.empty());
  const auto s = testing::to_samples(testing::noise_bytes(300, 5, false));
  const std::vector<std::uint8_t> bytes = testing::to_bytes(s);
  std::vector<std::int64_t> reference(kEntryCount);
  testing::scalar_coefficients(s.data(), static_cast<std::int64_t>(s.size()),
                               reference.data());
  const auto run_with = [&](const char* value) {
    if (value == nullptr) {
      unsetenv("DODUDOV_TARGET");
    } else {
      setenv("DODUDOV_TARGET", value, 1);
    }
    std::vector<std::int64_t> c(kEntryCount, -1);
    NullSink sink;
    const Target ran = compute_coefficients(
        programs::target_from_environment(), 0, bytes.data(),
        static_cast<std::int64_t>(bytes.size()), c.data(), sink);
    EXPECT_EQ(c, reference) << (value ? value : "unset");
    return ran;
  };
  for (const Target t : targets) {
    EXPECT_EQ(run_with(engine::target_name(t)), t) << engine::target_name(t);
    EXPECT_EQ(programs::target_from_environment(), t);
  }
  // Unknown names, a known one in the wrong case, and (on x86, where no CPU
  // has it) NEON fall back to the best.
  for (const char* unknown : {"avx9", "", "AVX2", "scalar ", "neon"}) {
    if (engine::find_target(unknown)) continue;
    EXPECT_EQ(run_with(unknown), targets.back()) << unknown;
  }
  EXPECT_EQ(run_with(nullptr), targets.back());
  EXPECT_EQ(programs::target_from_environment(), targets.back());
}

// OMP_NUM_THREADS as OpenMP reads it; anything else asks for every core (0).
TEST(Threads, DefaultTeamFollowsOmpNumThreads) {
  unsetenv("OMP_NUM_THREADS");
  EXPECT_EQ(programs::threads_from_environment(), 0);
  const std::pair<const char*, int> cases[] = {
      {"3", 3},  {"5,2", 5},  {"1", 1}, {"0", 0},
      {"-2", 0}, {"many", 0}, {"", 0},  {"99999999", 1 << 20}};
  for (const auto& [value, expected] : cases) {
    setenv("OMP_NUM_THREADS", value, 1);
    EXPECT_EQ(programs::threads_from_environment(), expected) << value;
  }
  unsetenv("OMP_NUM_THREADS");
}

}  // namespace
}  // namespace dodudov
