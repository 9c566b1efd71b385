// TEMPORARY stand-in (replaced by the linear branch): the exact linear sums.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dodudov/values.h"
#include "engine/engine.h"

namespace dodudov {
using Window = api::Window;
inline constexpr int kReferenceScale = 32767;
inline constexpr int kWindowScale = 32768;
inline constexpr std::int64_t kLongestLinearFrame = 22050;
const std::int16_t* reference_sine_table();
const std::int16_t* reference_cosine_table();
std::vector<std::int32_t> window_weights(Window window, std::int64_t n);
}  // namespace dodudov

namespace dodudov::engine {
struct LinearFrames {
  const std::int16_t* samples = nullptr;
  const std::int64_t* starts = nullptr;
  std::int64_t count = 0;
  std::int64_t length = 0;
  const std::int32_t* weights = nullptr;
};
Target compute_linear(Target target, int threads, const LinearFrames& frames,
                      std::int64_t* sine, std::int64_t* cosine,
                      ProgressSink* sink,
                      const std::atomic<bool>* cancel = nullptr,
                      int start_limit = -1);
}  // namespace dodudov::engine
