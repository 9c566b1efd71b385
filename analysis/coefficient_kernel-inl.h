// The coefficient kernel, written once over Highway's portable vectors and
// compiled once per target: coefficients.cpp includes it through
// hwy/foreach_target.h, which defines HWY_TARGET anew for each pass.
//
// One lane carries a base frequency f in 1..5512 and yields two
// coefficients from one sine entry: the entry of frequency 11025 - f at
// sample j is that of f, negated when j is even.
//
// A group of lanes first lays out its quantised sines as rows: row m holds
// the entry of every lane at remainder j mod 22050 = m. Since the entry at
// 22050 - m is minus the entry at m, rows 0..11025 cover every sample; the
// accumulation then reads them in order instead of gathering from the
// table.
//
// The step: for a sample x, g = (a * Y[x]) >> 16 = floor(a x / (2 pi)) and
// h = (a * Y[-x]) >> 16 = floor(-a x / (2 pi)) for the entry a (analysis/
// step.h). Then trunc(s + a x / (2 pi)) is t = s + g when t >= 0 and
// s - h otherwise: one blend on t's sign. A zero product gives t = s - h = s.

// Include guard, toggled once per target.
#if defined(DODUDOV_ANALYSIS_COEFFICIENT_KERNEL_INL_H_) == \
    defined(HWY_TARGET_TOGGLE)
#ifdef DODUDOV_ANALYSIS_COEFFICIENT_KERNEL_INL_H_
#undef DODUDOV_ANALYSIS_COEFFICIENT_KERNEL_INL_H_
#else
#define DODUDOV_ANALYSIS_COEFFICIENT_KERNEL_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "analysis/analysis.h"
#include "analysis/engine_detail.h"
#include "analysis/step.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace dodudov::engine::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::int32_t>;
using V = hn::Vec<D>;

// Registers per group: enough independent chains to hide the latencies; a
// single lane needs more of them.
constexpr int kUnroll = HWY_TARGET == HWY_SCALAR ? 4 : 2;

template <int U>
struct Group {
  V low[U];   // running sums of f
  V high[U];  // running sums of 11025 - f

  // One sample: row holds this sample's entries; y and yn are the step
  // multipliers of the sample and of its negation (swapped on the mirrored
  // half of the period).
  template <bool kEvenJ>
  HWY_INLINE void step(const std::int8_t* HWY_RESTRICT row, V y, V yn) {
    const D d;
    const hn::Rebind<std::int8_t, D> d8;
    const std::size_t w = hn::Lanes(d);
    for (int u = 0; u < U; ++u) {
      const V a = hn::PromoteTo(d, hn::LoadU(d8, row + u * w));
      const V g = hn::ShiftRight<kStepShift>(a * y);
      const V h = hn::ShiftRight<kStepShift>(a * yn);
      const V t = low[u] + g;
      low[u] = hn::IfNegativeThenElse(t, low[u] - h, t);
      // On even j the mirrored frequency's entry is -a: g and h swap.
      const V th = high[u] + (kEvenJ ? h : g);
      high[u] = hn::IfNegativeThenElse(th, high[u] - (kEvenJ ? g : h), th);
    }
  }

  HWY_INLINE bool sums_safe() const {
    const D d;
    V m = hn::Abs(low[0]);
    for (int u = 0; u < U; ++u) {
      m = hn::Max(m, hn::Max(hn::Abs(low[u]), hn::Abs(high[u])));
    }
    return hn::GetLane(hn::MaxOfLanes(d, m)) <= detail::kSafeSum;
  }

  // Samples j..j+count-1, whose remainders run through rows row, row +
  // stride, ...; j and count need not be even.
  template <bool kMirrored>
  HWY_INLINE void run(const std::int8_t* row, std::ptrdiff_t stride,
                      const std::int8_t* samples, std::int64_t j,
                      std::int64_t count) {
    const D d;
    const auto sample_step = [&](std::int64_t i, auto even) {
      const std::int8_t x = samples[i];
      const V y = hn::Set(d, step_multiplier(kMirrored ? -x : x));
      const V yn = hn::Set(d, step_multiplier(kMirrored ? x : -x));
      step<decltype(even)::value>(row, y, yn);
      row += stride;
    };
    const std::int64_t end = j + count;
    if ((j & 1) && j < end) sample_step(j++, std::false_type());
    for (; j + 1 < end; j += 2) {
      sample_step(j, std::true_type());
      sample_step(j + 1, std::false_type());
    }
    if (j < end) sample_step(j, std::true_type());
  }
};

// Fills rows 0..count-1 for the lanes of base frequencies f_first...
template <int U>
void build_rows(int f_first, std::int64_t count, std::int8_t* rows) {
  const D d;
  const hn::Rebind<std::int8_t, D> d8;
  const std::size_t w = hn::Lanes(d);
  const std::size_t lanes = U * w;
  V r[U];
  V freq[U];
  for (int u = 0; u < U; ++u) {
    freq[u] = hn::Iota(d, f_first + static_cast<int>(u * w));
    r[u] = hn::Zero(d);
  }
  // Four bytes from each entry on (the table is padded), the low byte
  // sign-extended: the table stays 22 KiB and in L1.
  const auto* sine =
      reinterpret_cast<const std::int32_t*>(quantised_sine_table());
  const hn::RebindToUnsigned<D> du;
  const auto period = hn::Set(du, kSampleRate);
  for (std::int64_t m = 0; m < count; ++m) {
    for (int u = 0; u < U; ++u) {
      const V word = hn::GatherOffset(d, sine, r[u]);
      const V entry = hn::ShiftRight<24>(hn::ShiftLeft<24>(word));
      hn::StoreU(hn::DemoteTo(d8, entry), d8, rows + m * lanes + u * w);
      // r + f, less 22050 when that does not wrap below zero.
      const auto next = hn::BitCast(du, r[u] + freq[u]);
      r[u] = hn::BitCast(d, hn::Min(next, next - period));
    }
  }
}

// Accumulates samples[begin, end) into the group; returns the sample at which
// it stopped: end, or earlier if a sum came near the int32 range.
template <int U>
std::int64_t run_span(Group<U>& g, const std::int8_t* rows,
                      std::ptrdiff_t row_size, const std::int8_t* samples,
                      std::int64_t begin, std::int64_t end) {
  constexpr std::int64_t kHalf = kSampleRate / 2;  // 11025
  std::int64_t j = begin;
  while (j < end) {
    if (!g.sums_safe()) return j;
    const std::int64_t stop = std::min(j + detail::kBlock, end);
    while (j < stop) {
      const std::int64_t m = j % kSampleRate;
      if (m <= kHalf) {
        const std::int64_t count = std::min(stop - j, kHalf + 1 - m);
        g.template run<false>(rows + m * row_size, row_size, samples, j, count);
        j += count;
      } else {
        const std::int64_t count = std::min(stop - j, kSampleRate - m);
        g.template run<true>(rows + (kSampleRate - m) * row_size, -row_size,
                             samples, j, count);
        j += count;
      }
    }
  }
  return j;
}

// Lanes of one group on this target.
std::int32_t GroupLanes() {
  const D d;
  return static_cast<std::int32_t>(kUnroll * hn::Lanes(d));
}

// The target this code was compiled for, so that the dispatch can be checked.
std::int64_t CompiledTarget() { return HWY_TARGET; }

// Computes the group of GroupLanes() lanes whose base frequencies start at
// f_first over every span of samples that is not silent, and stores its
// coefficients. rows: room for kRowCount rows of the group.
void ComputeGroup(const detail::Spans& spans, std::int32_t f_first,
                  std::int8_t* rows, std::int64_t* coefficients) {
  constexpr int U = kUnroll;
  const D d;
  const std::size_t w = hn::Lanes(d);
  const auto lanes = static_cast<std::ptrdiff_t>(U * w);
  build_rows<U>(f_first, spans.rows_needed, rows);
  Group<U> g;
  for (int u = 0; u < U; ++u) {
    g.low[u] = hn::Zero(d);
    g.high[u] = hn::Zero(d);
  }
  constexpr std::size_t kMaxLanes = U * HWY_LANES(std::int32_t);
  HWY_ALIGN std::int32_t low[kMaxLanes];
  HWY_ALIGN std::int32_t high[kMaxLanes];
  const auto store_sums = [&] {
    for (int u = 0; u < U; ++u) {
      hn::StoreU(g.low[u], d, low + u * w);
      hn::StoreU(g.high[u], d, high + u * w);
    }
  };
  for (std::size_t k = 0; k < spans.count; ++k) {
    const detail::Span& span = spans.span[k];
    const std::int64_t stopped =
        run_span(g, rows, lanes, spans.samples, span.begin, span.end);
    if (stopped < span.end) {
      // A sum nears the int32 range: go on in 64 bits, lane by lane.
      store_sums();
      for (std::ptrdiff_t i = 0; i < lanes; ++i) {
        detail::finish_lane_wide(spans, k, stopped,
                                 f_first + static_cast<std::int32_t>(i), low[i],
                                 high[i], coefficients);
      }
      return;
    }
  }
  store_sums();
  for (std::ptrdiff_t i = 0; i < lanes; ++i) {
    detail::store_pair(f_first + static_cast<std::int32_t>(i), low[i], high[i],
                       coefficients);
  }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace dodudov::engine::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // include guard
