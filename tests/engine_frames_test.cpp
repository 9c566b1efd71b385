// Many frames in one call: each frame exactly what compute() gives for it
// alone, on every target and at several thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

namespace dodudov {
namespace {

using engine::Target;

struct Frames {
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> quadrature;
};

// compute() on each frame alone.
Frames one_by_one(Target target, const std::vector<std::uint8_t>& bytes,
                  const std::vector<std::int64_t>& starts, std::int64_t length,
                  bool quad) {
  Frames r{std::vector<std::int64_t>(starts.size() * kEntryCount, -1),
           std::vector<std::int64_t>(quad ? starts.size() * kEntryCount : 0)};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    engine::compute(target, 1, bytes.data() + starts[i], length,
                    r.sine.data() + i * kEntryCount,
                    quad ? r.quadrature.data() + i * kEntryCount : nullptr);
  }
  return r;
}

Frames all_at_once(Target target, int threads,
                   const std::vector<std::uint8_t>& bytes,
                   const std::vector<std::int64_t>& starts, std::int64_t length,
                   bool quad, ProgressSink* sink = nullptr,
                   const std::atomic<bool>* cancel = nullptr,
                   int start_limit = -1, Target* ran = nullptr) {
  Frames r{
      std::vector<std::int64_t>(starts.size() * kEntryCount, -1),
      std::vector<std::int64_t>(quad ? starts.size() * kEntryCount : 0, -1)};
  const Target got = engine::compute_frames(
      target, threads, bytes.data(), starts.data(),
      static_cast<std::int64_t>(starts.size()), length, r.sine.data(),
      quad ? r.quadrature.data() : nullptr, sink, cancel, start_limit);
  if (ran != nullptr) *ran = got;
  return r;
}

// Noise with silences of several lengths in it (some longer than the
// skipped minimum), so that frames hold one span, several, or none.
std::vector<std::uint8_t> sound() {
  std::string bytes = testing::noise_bytes(3000, 21, true);
  bytes += std::string(700, '\x80');
  bytes += testing::noise_bytes(2500, 22, false);
  bytes += std::string(3000, '\x80');
  bytes += testing::noise_bytes(2000, 23, false);
  return {bytes.begin(), bytes.end()};
}

struct FrameCase {
  const char* name;
  std::int64_t length;
  std::vector<std::int64_t> starts;
};

// Overlapping frames, odd starts, a repeated frame, frames in silence and
// across its edges, the shortest frame, and frames shorter than a group's
// reach at its largest stride.
const FrameCase kCases[] = {
    {"overlapping", 2051, {0, 220, 441, 661, 1001, 3001, 3700, 5999, 9000}},
    {"odd starts", 777, {1, 3, 1001, 3333, 3333, 6201, 6211, 7209, 10423}},
    {"length one", 1, {0, 1, 2, 3001, 4000, 11199}},
    {"short", 9, {0, 17, 3695, 3999, 8197, 11191}},
    {"in silence", 300, {3100, 6250, 6300, 3000, 8890}},
};

TEST(Frames, EachFrameAsComputeGivesItAloneOnEveryTarget) {
  const std::vector<std::uint8_t> bytes = sound();
  for (const FrameCase& c : kCases) {
    for (const bool quad : {false, true}) {
      for (const Target t : engine::available_targets()) {
        const Frames want = one_by_one(t, bytes, c.starts, c.length, quad);
        for (const int threads : {1, 3, 8}) {
          const Frames got =
              all_at_once(t, threads, bytes, c.starts, c.length, quad);
          const std::string where =
              std::string(c.name) + " " + engine::target_name(t) + " " +
              std::to_string(threads) + (quad ? " quadrature" : "");
          EXPECT_EQ(got.sine, want.sine) << where;
          EXPECT_EQ(got.quadrature, want.quadrature) << where;
        }
      }
    }
  }
}

// The frames held to the scalar reference itself, not only to compute().
TEST(Frames, MatchTheScalarReference) {
  const std::vector<std::uint8_t> bytes = sound();
  const std::vector<std::int64_t> starts = {0, 2999, 5001};
  constexpr std::int64_t kLength = 2051;
  const Frames got =
      all_at_once(engine::best_target(), 0, bytes, starts, kLength, true);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::vector<std::int8_t> x = testing::to_samples(std::string(
        bytes.begin() + starts[i], bytes.begin() + starts[i] + kLength));
    std::vector<std::int64_t> sine(kEntryCount);
    std::vector<std::int64_t> quadrature(kEntryCount);
    testing::scalar_coefficients(x.data(), kLength, sine.data());
    testing::scalar_quadratures(x.data(), kLength, quadrature.data());
    EXPECT_TRUE(std::equal(sine.begin(), sine.end(),
                           got.sine.begin() + i * kEntryCount))
        << i;
    EXPECT_TRUE(std::equal(quadrature.begin(), quadrature.end(),
                           got.quadrature.begin() + i * kEntryCount))
        << i;
  }
}

// No frames, or frames of no samples: nothing, or zeros, and the target that
// would have run; a target the CPU cannot run falls back to scalar.
TEST(Frames, EmptyCallsAndTheFallback) {
  const std::vector<std::uint8_t> bytes = sound();
  Target ran = Target::kWasm;
  EXPECT_TRUE(all_at_once(engine::best_target(), 2, bytes, {}, 100, true,
                          nullptr, nullptr, -1, &ran)
                  .sine.empty());
  EXPECT_EQ(ran, engine::best_target());
  const Frames zero =
      all_at_once(engine::best_target(), 2, bytes, {5, 9}, 0, true);
  EXPECT_EQ(zero.sine, std::vector<std::int64_t>(2 * kEntryCount, 0));
  EXPECT_EQ(zero.quadrature, std::vector<std::int64_t>(2 * kEntryCount, 0));
  const std::vector<Target> available = engine::available_targets();
  for (const Target t : {Target::kNeon, Target::kAvx3Dl, Target::kWasm}) {
    if (std::find(available.begin(), available.end(), t) != available.end()) {
      continue;
    }
    const Frames got = all_at_once(t, 2, bytes, {10, 4000}, 500, false, nullptr,
                                   nullptr, -1, &ran);
    EXPECT_EQ(ran, Target::kScalar) << engine::target_name(t);
    EXPECT_EQ(got.sine,
              one_by_one(Target::kScalar, bytes, {10, 4000}, 500, false).sine);
  }
}

struct Sink final : ProgressSink {
  std::thread::id caller = std::this_thread::get_id();
  bool other_thread = false;
  std::vector<std::int64_t> values;
  std::atomic<bool>* flag = nullptr;
  void report(Progress e, std::int64_t v) override {
    EXPECT_EQ(e, Progress::kComputing);
    if (std::this_thread::get_id() != caller) other_thread = true;
    values.push_back(v);
    if (flag != nullptr && v > 0) *flag = true;
  }
};

TEST(Frames, ProgressFromTheCallingThreadRisingToOneThousand) {
  const std::vector<std::uint8_t> bytes = sound();
  std::vector<std::int64_t> starts;
  for (std::int64_t s = 0; s + 2051 <= 11200; s += 220) starts.push_back(s);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Sink sink;
    const Frames got = all_at_once(engine::best_target(), threads, bytes,
                                   starts, 2051, false, &sink);
    EXPECT_FALSE(sink.other_thread);
    // In a team on a loaded machine the workers may take every piece while
    // the calling thread computes its first: only alone is a report between
    // the ends sure.
    ASSERT_GE(sink.values.size(), threads == 1 ? 3U : 2U);
    EXPECT_EQ(sink.values.front(), 0);
    EXPECT_EQ(sink.values.back(), 1000);
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
    EXPECT_EQ(std::adjacent_find(sink.values.begin(), sink.values.end()),
              sink.values.end());
    EXPECT_EQ(
        got.sine,
        one_by_one(engine::best_target(), bytes, starts, 2051, false).sine);
  }
}

// Threads the system refuses leave their share to the others.
TEST(Frames, ExactWhenThreadsCannotStart) {
  const std::vector<std::uint8_t> bytes = sound();
  const std::vector<std::int64_t> starts = {0,    1000, 2000, 3000, 4000,
                                            5000, 6000, 7000, 8000, 9000};
  const Frames want =
      one_by_one(engine::best_target(), bytes, starts, 2051, true);
  for (const int limit : {0, 1, 3}) {
    const Frames got = all_at_once(engine::best_target(), 8, bytes, starts,
                                   2051, true, nullptr, nullptr, limit);
    EXPECT_EQ(got.sine, want.sine) << limit;
    EXPECT_EQ(got.quadrature, want.quadrature) << limit;
  }
}

TEST(Frames, ASetFlagComputesNothing) {
  const std::vector<std::uint8_t> bytes = sound();
  const std::atomic<bool> cancel{true};
  Sink sink;
  const Frames got = all_at_once(engine::best_target(), 2, bytes, {0, 300},
                                 2051, true, &sink, &cancel);
  EXPECT_EQ(got.sine, std::vector<std::int64_t>(2 * kEntryCount, 0));
  EXPECT_EQ(got.quadrature, std::vector<std::int64_t>(2 * kEntryCount, 0));
  EXPECT_EQ(sink.values, std::vector<std::int64_t>{0});
}

// Set by the first report after the start, on one thread: the work stops
// part way, and the end is never claimed.
TEST(Frames, AFlagSetPartWayStopsTheWork) {
  const std::vector<std::uint8_t> bytes = sound();
  std::vector<std::int64_t> starts;
  for (std::int64_t s = 0; s + 2051 <= 11200; s += 100) starts.push_back(s);
  std::atomic<bool> cancel{false};
  Sink sink;
  sink.flag = &cancel;
  const Frames got = all_at_once(engine::best_target(), 1, bytes, starts, 2051,
                                 false, &sink, &cancel);
  ASSERT_EQ(sink.values.size(), 2U);
  EXPECT_GT(sink.values[1], 0);
  EXPECT_LT(sink.values[1], 1000);
  EXPECT_GT(std::count(got.sine.begin(), got.sine.end(), 0),
            static_cast<std::ptrdiff_t>(got.sine.size() / 2));
}

}  // namespace
}  // namespace dodudov
