// The analysis's fixed numbers: the frequencies, the sample rate and the
// constants of the step's arithmetic.
#pragma once

#include <cstdint>

namespace dodudov {

inline constexpr int kLowestFrequency = 20;
inline constexpr int kHighestFrequency = 11025;
inline constexpr int kEntryCount = kHighestFrequency - kLowestFrequency + 1;
inline constexpr int kSampleRate = 22050;
// The rates the magnitude analysis takes (the classic one is at kSampleRate
// alone): from telephone sound to the highest studio rate. Its whole
// frequencies run from kLowestFrequency to rate / 2.
inline constexpr int kLowestAnalysisRate = 8000;
inline constexpr int kHighestAnalysisRate = 192000;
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

}  // namespace dodudov
