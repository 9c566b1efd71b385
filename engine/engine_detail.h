// What the coefficient kernel of every target shares with the code that
// dispatches and threads it: plain types and scalar helpers, no vectors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/constants.h"

namespace dodudov::engine::detail {

// Base frequencies 1..5512 pair with 11025 - f = 5513..11024; 11025 itself
// gives a zero sine coefficient, since its every sine entry is 0.
inline constexpr int kBaseFrequencies = (kHighestFrequency - 1) / 2;  // 5512

// Rows 0..5512 of odd frequencies: the rest of the period mirrors them.
inline constexpr std::int64_t kRowCount = 5513;

// Odd frequencies 1, 3, ..., 5511: those with rows of their own.
inline constexpr int kOddBases = (kBaseFrequencies + 1) / 2;  // 2756

// The largest power-of-two multiple that a group from odd frequency g_first
// on computes: 2^e g_first stays a base frequency.
constexpr std::int64_t largest_stride(std::int64_t g_first) {
  std::int64_t stride = 1;
  while (2 * stride * g_first <= kBaseFrequencies) stride *= 2;
  return stride;
}

// The rows such a group lays out for samples up to the last one: as far as
// its largest stride reaches, kRowCount at most.
constexpr std::int64_t rows_needed(std::int64_t g_first, std::int64_t last) {
  const std::int64_t reach = last * largest_stride(g_first) + 1;
  return reach < kRowCount ? reach : kRowCount;
}

// A block of kBlock steps cannot take a sum of at most kSafeSum out of int32:
// one step moves a sum by at most floor(16256 / (2 pi)) + 1 = 2588.
inline constexpr std::int64_t kBlock = 1024;
inline constexpr std::int32_t kSafeSum = 2147483647 - 2588 * kBlock;

// Whether the caller has asked the work to stop. Relaxed: the flag carries
// no data, and the work only needs to see it within a block or so.
inline bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A stretch of samples to accumulate; the silence between spans leaves
// every sum unchanged and is skipped.
struct Span {
  std::int64_t begin;
  std::int64_t end;
};

struct Spans {
  const std::uint8_t* samples;  // the analyser's bytes, 128 the zero line
  const Span* span;
  std::size_t count;
};

// Stores the coefficients of base frequency f and of 11025 - f; f past the
// last base frequency is a padding lane.
void store_pair(std::int32_t f, std::int64_t low, std::int64_t high,
                std::int64_t* coefficients);

// Running sums of one lane: sine of f, of 11025 - f, quadrature of f, of
// 11025 - f.
struct LaneSums {
  std::int64_t sine_low;
  std::int64_t sine_high;
  std::int64_t quad_low;
  std::int64_t quad_high;
};

// The rest of one lane in 64-bit sums, from sample j of span k on; the
// quadrature too when quadrature is not null.
void finish_lane_wide(const Spans& spans, std::size_t k, std::int64_t j,
                      std::int32_t f, LaneSums sums, std::int64_t* sine,
                      std::int64_t* quadrature);

}  // namespace dodudov::engine::detail
