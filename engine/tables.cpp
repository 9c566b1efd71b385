#include "engine/tables.h"

#include <cstdint>

#include "engine/constants.h"

namespace dodudov {
namespace {

// sin(x) for |x| <= pi/2 by its Taylor series, to well under 1e-15: far
// closer than the 1.29e-6 by which every 128 sin(2 pi r / 22050) misses a
// nonzero integer, so its truncation is exact (the tests check each entry
// against the literal rules).
constexpr double taylor_sin(double x) {
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k < 12; ++k) {
    term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}

struct SineTable {
  // Padded periodically: the vector lookup reads four bytes from each entry
  // on.
  alignas(64) std::int8_t entry[kSampleRate + 3] = {};
};

struct StepFloorTable {
  std::int32_t entry[2 * kMaxStepProduct + 1] = {};
};

// trunc(128 sin(2 pi r / 22050)) over the first quarter period, the rest by
// sin(pi - x) = sin(x) and sin(x + pi) = -sin(x). Built by the compiler: no
// start-up cost.
constexpr SineTable make_sine_table() {
  constexpr int kHalf = kSampleRate / 2;
  SineTable t;
  for (int r = 0; r <= kSampleRate / 4; ++r) {
    const double v = kSineScale * taylor_sin(kTwoPi * r / kSampleRate);
    t.entry[r] = static_cast<std::int8_t>(v);
    t.entry[kHalf - r] = t.entry[r];
  }
  for (int r = kHalf + 1; r < kSampleRate; ++r) {
    t.entry[r] = static_cast<std::int8_t>(-t.entry[r - kHalf]);
  }
  // The padding repeats entries 0..2, all 0 as initialised.
  return t;
}

constexpr StepFloorTable make_step_floor_table() {
  StepFloorTable t;
  for (int p = -kMaxStepProduct; p <= kMaxStepProduct; ++p) {
    // floor(p * kInvTwoPi): see kInvTwoPiQ32.
    t.entry[p + kMaxStepProduct] =
        static_cast<std::int32_t>((p * kInvTwoPiQ32) >> 32);
  }
  return t;
}

constexpr SineTable kSine = make_sine_table();
constexpr StepFloorTable kStepFloor = make_step_floor_table();

}  // namespace

const std::int8_t* quantised_sine_table() { return kSine.entry; }

const std::int32_t* step_floor_table() { return kStepFloor.entry; }

}  // namespace dodudov
