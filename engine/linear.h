// The exact linear correlation of 16-bit samples with the reference sine and
// cosine over windowed frames: plain int64 sums, nothing truncated on the
// way (unlike the classic engine's step). Plain types only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dodudov/values.h"
#include "engine/constants.h"
#include "engine/engine.h"

namespace dodudov {

class ProgressSink;

// The public enumeration: the library hands it through unchanged.
using Window = api::Window;

inline constexpr int kReferenceScale = 32767;  // peak of the reference tables
inline constexpr int kWindowScale = 32768;     // the weight of 1.0
inline constexpr std::int64_t kLongestLinearFrame = 22050;  // one second

// Whether the magnitude analysis takes this rate: kLowestAnalysisRate to
// kHighestAnalysisRate.
constexpr bool is_analysis_rate(std::int64_t rate) {
  return rate >= kLowestAnalysisRate && rate <= kHighestAnalysisRate;
}
// The whole frequencies 20..rate/2 of an analysis at rate: its entries.
constexpr int linear_entry_count(int rate) {
  return rate / 2 - kLowestFrequency + 1;
}

// round(32767 sin(2 pi r / 22050)) and round(32767 cos(2 pi r / 22050)), r in
// [0, 22050), rounding half away from zero, from portable_sin_pi and
// portable_cos_pi of 2m/22050, m the angle reduced in integers to the first
// quadrant (0..5512) and the quadrant's sign applied: the tables keep the
// symmetries of sin and cos exactly, and where cos is exactly +-1/2 the
// entry is +-16384, as the true 16383.5 rounds. Built once, never freed.
const std::int16_t* reference_sine_table();
const std::int16_t* reference_cosine_table();

// n weights, each round(32768 h(j)) (half away from zero), h periodic over n
// ("DFT-even"):
//   hann: 0.5 - 0.5 cos(2 pi j / n)
//   blackman-harris (4 terms): 0.35875 - 0.48829 cos(2 pi j/n)
//                              + 0.14128 cos(4 pi j/n) - 0.01168 cos(6 pi j/n)
//   rect: 32768 for every j
// with the cosines from portable_cos_pi of 2m/n, m = (k j) mod n reduced in
// integers. Empty for n <= 0.
std::vector<std::int32_t> window_weights(Window window, std::int64_t n);

}  // namespace dodudov

namespace dodudov::engine {

// Frames of one length over one input; every frame lies wholly inside it.
struct LinearFrames {
  const std::int16_t* samples = nullptr;  // the whole input, 16-bit signed
  const std::int64_t* starts = nullptr;   // first sample of each frame
  std::int64_t count = 0;                 // frames in this call
  std::int64_t length = 0;  // samples per frame, 1..kLongestLinearFrame
  const std::int32_t* weights = nullptr;  // length weights, 0..32768
  int rate = kSampleRate;  // the tables' period: an analysis rate
};

// For every frame i and frequency f = 20 + k (k in [0, kEntryCount)), with
// Rs, Rc the reference tables and e(j) = (j f) mod 22050:
//   sine[i * kEntryCount + k]   = sum_{j<length} w_j x_{start_i+j} Rs[e(j)]
//   cosine[i * kEntryCount + k] = sum_{j<length} w_j x_{start_i+j} Rc[e(j)]
// plain int64 sums, no truncation; sine and cosine hold count * kEntryCount
// entries each.
// |w x R| <= 32768 * 32768 * 32767 < 2^45 and length <= 22050 < 2^15, so
// every sum stays below 2^60. A tone x = A sin(2 pi f t + phi) at a whole f
// has atan2(C, S) = phi.
//
// Threads, progress (Progress::kComputing per mille, from the calling thread
// only), cancel and start_limit as engine::compute documents them; the
// results are the same bits for any thread count. One portable kernel
// serves every target for now: it returns Target::kScalar whatever target
// asks for. Throws std::invalid_argument for a length outside
// 1..kLongestLinearFrame or a negative count, std::length_error for more
// frames than one call can number (far beyond any memory for the results).
Target compute_linear(Target target, int threads, const LinearFrames& frames,
                      std::int64_t* sine, std::int64_t* cosine,
                      ProgressSink* sink,
                      const std::atomic<bool>* cancel = nullptr,
                      int start_limit = -1);

}  // namespace dodudov::engine
