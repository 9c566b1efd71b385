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
// A frame is at most one second of its rate.
inline constexpr std::int64_t longest_linear_frame(int rate) { return rate; }

// Whether the magnitude analysis takes this rate: kLowestAnalysisRate to
// kHighestAnalysisRate.
constexpr bool is_analysis_rate(std::int64_t rate) {
  return rate >= kLowestAnalysisRate && rate <= kHighestAnalysisRate;
}
// The whole frequencies 20..rate/2 of an analysis at rate: its entries.
constexpr int linear_entry_count(int rate) {
  return rate / 2 - kLowestFrequency + 1;
}

// round(32767 sin(2 pi r / rate)) and round(32767 cos(2 pi r / rate)), r in
// [0, rate), rounding half away from zero, for an analysis rate (else
// std::invalid_argument). Each entry comes from portable_sin_cos_pi of n/rate,
// n the angle's numerator (2r, angle pi n / rate) reduced in integers to the
// first quadrant (2n <= rate) and the quadrant's signs applied, for odd rates
// as for even ones: the tables keep the symmetries of sin and cos exactly,
// and where sin or cos is exactly +-1/2 (6n = rate, 3n = rate) the entry is
// +-16384, as the true 16383.5 rounds. Each rate's tables are built once, at
// its first use, and kept for the process's life: about 24 bytes a table
// position for every rate asked for.
const std::int16_t* reference_sine_table(int rate);
const std::int16_t* reference_cosine_table(int rate);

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
  std::int64_t length = 0;  // samples per frame, 1..longest_linear_frame(rate)
  const std::int32_t* weights = nullptr;  // length weights, 0..32768
  int rate = kSampleRate;  // the tables' period: an analysis rate
};

// For every frame i and frequency f = 20 + k (k in [0, E), E =
// linear_entry_count(rate)), with Rs, Rc the rate's reference tables and
// e(j) = (j f) mod rate:
//   sine[i * E + k]   = sum_{j<length} w_j x_{start_i+j} Rs[e(j)]
//   cosine[i * E + k] = sum_{j<length} w_j x_{start_i+j} Rc[e(j)]
// plain int64 sums, no truncation; sine and cosine hold count * E entries
// each. |w x R| <= 32768 * 32768 * 32767 < 2^45 and length <= rate <=
// 192000 < 2^17.6, so every sum stays below 2^62.6. A tone
// x = A sin(2 pi f t + phi) at a whole f has atan2(C, S) = phi.
//
// Threads, progress (Progress::kComputing per mille, from the calling thread
// only), cancel and start_limit as engine::compute documents them; the
// results are the same bits for any thread count and target. Returns the
// target whose kernel ran: Target::kScalar for one the CPU cannot run.
// Throws std::invalid_argument for a rate that is not an analysis rate, a
// length outside 1..longest_linear_frame(rate) or a negative count,
// std::length_error for more frames than one call can number (far beyond
// any memory for the results).
Target compute_linear(Target target, int threads, const LinearFrames& frames,
                      std::int64_t* sine, std::int64_t* cosine,
                      ProgressSink* sink,
                      const std::atomic<bool>* cancel = nullptr,
                      int start_limit = -1);

}  // namespace dodudov::engine
