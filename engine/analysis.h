// Shared constants, tables and the analysis phases of dodudov.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace dodudov {

inline constexpr int kLowestFrequency = 20;
inline constexpr int kHighestFrequency = 11025;
inline constexpr int kEntryCount = kHighestFrequency - kLowestFrequency + 1;
inline constexpr int kSampleRate = 22050;
inline constexpr double kSineScale = 128.0;
// The double nearest 2*pi, and the double nearest 1/(2*pi) held separately:
// both enter the arithmetic as these doubles, not as wider values.
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kInvTwoPi = 0.15915494309189535;
// Largest magnitude of a step product: sine entry (127) times sample (128).
inline constexpr int kMaxStepProduct = 127 * 128;
// kInvTwoPi in 32-bit fixed point: (p * kInvTwoPiQ32) >> 32 is
// floor(p * kInvTwoPi) for every |p| <= kMaxStepProduct, since the rounding
// moves the product by under 1.6e-6 and none lies within 9.6e-6 of an
// integer.
inline constexpr std::int64_t kInvTwoPiQ32 = 683565276;

// Progress points at which a phase reports to the driver, which owns the
// console texts.
enum class Progress {
  kCoefficientsInitialised,  // value unused
  kComputing,                // value: per mille of the coefficients done
  kMaximumFound,             // value: the maximum magnitude
  kWritingData,              // value unused
  kWriteDone,                // value unused
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(Progress event, std::int64_t value) = 0;
};

class NullSink final : public ProgressSink {
 public:
  void report(Progress /*event*/, std::int64_t /*value*/) override {}
};

// The quantised sine, trunc(128 * sin(2*pi*r/22050)), for r in [0, 22050).
// The entry of sample j at frequency f is entry (j*f) mod 22050.
const std::int8_t* quantised_sine_table();

// floor(p * kInvTwoPi) for p in [-kMaxStepProduct, kMaxStepProduct], indexed
// by p + kMaxStepProduct.
const std::int32_t* step_floor_table();

// Exact accumulation step: trunc(sum + p * kInvTwoPi) evaluated as the
// written rules do. p * kInvTwoPi is never within 9.6e-6 of an integer unless
// p is 0, so it reduces to integer arithmetic on floor(p * kInvTwoPi).
inline std::int64_t accumulate_step(std::int64_t sum, std::int32_t p,
                                    std::int32_t floor_pc) {
  const std::int64_t t = sum + floor_pc;
  return t + static_cast<std::int64_t>(t < 0 && p != 0);
}

enum class LoadStatus { kOk, kReadError, kOutOfMemory };

struct LoadResult {
  LoadStatus status = LoadStatus::kOk;
  std::vector<std::int8_t> samples;  // byte - 128, in file order; on failure,
                                     // what was read before it
};

// Reads the sample file in one pass to its end and closes it.
LoadResult load_samples(std::FILE* sample_file);

// Fills coefficients[0..kEntryCount) with the sine-correlation coefficient of
// frequency 20 + k Hz over samples[0..n).
void compute_coefficients(const std::int8_t* samples, std::int64_t n,
                          std::int64_t* coefficients, ProgressSink& sink);

// Scales coefficients so that the largest magnitude becomes 127; reports the
// maximum magnitude, which it also returns.
std::int64_t normalise_coefficients(const std::int64_t* coefficients,
                                    std::int8_t* levels, ProgressSink& sink);

}  // namespace dodudov
