// The coefficient kernel, written once over Highway's portable vectors and
// compiled once per target: coefficients.cpp includes it through
// hwy/foreach_target.h, which defines HWY_TARGET anew for each pass.
//
// Lanes and rows. One lane carries a base frequency F in 1..5512 and yields
// the coefficients of F and of 11025 - F from one entry: the sine entry of
// 11025 - F at sample j is that of F negated when j is even, its quadrature
// entry that of F negated when j is odd. Only odd frequencies G have rows of
// their own: F = 2^e G at sample j has the entry of G at v = (2^e j) mod
// 22050, so a group of lanes of odd G walks its rows once per power of two,
// with stride 2^e. For odd G the rows at v and 11025 - v agree and those at
// v + 11025 are negated, so rows 0..5512 cover every v:
//   v in [0, 5512]         row v,          sine +, quadrature A +
//   v in [5513, 11025]     row 11025 - v,  sine +, quadrature B -
//   v in [11026, 16537]    row v - 11025,  sine -, quadrature A -
//   v in [16538, 22049]    row 22050 - v,  sine -, quadrature B +
// where sine row m holds T[m G], quadrature row A T[m G + 5512] and B
// T[m G + 5513] (indices mod 22050).
//
// The step: for a sample x and entry a, one product p = a * Y[x] gives
// g = p >> 16 = floor(q), q = a x / (2 pi) (engine/step.h), and n = 1 when
// q is not a whole number (p != 0), else 0. Then trunc(s + q) is t = s + g,
// plus n when t is negative: one blend on t's sign. A negated entry gives
// trunc(s - q), with floor(-q) = -g - n. Ten vector operations serve two
// sums, of F and of 11025 - F.

// Include guard, toggled once per target.
#if defined(DODUDOV_ENGINE_COEFFICIENT_KERNEL_INL_H_) == \
    defined(HWY_TARGET_TOGGLE)
#ifdef DODUDOV_ENGINE_COEFFICIENT_KERNEL_INL_H_
#undef DODUDOV_ENGINE_COEFFICIENT_KERNEL_INL_H_
#else
#define DODUDOV_ENGINE_COEFFICIENT_KERNEL_INL_H_
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/constants.h"
#include "engine/engine_detail.h"
#include "engine/step.h"
#include "engine/tables.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace dodudov::engine::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::int32_t>;
using V = hn::Vec<D>;

// Registers of lanes per group: four for the sine sums alone (the steps of
// four registers per sample keep every vector unit busy), two with the
// quadrature, whose eight running sums must stay in registers too.
constexpr int kSineRegisters = 4;
constexpr int kQuadRegisters = 2;
constexpr std::size_t kMaxGroupLanes = kSineRegisters * HWY_LANES(std::int32_t);

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define DODUDOV_MASKED_STEP 1
#endif

#ifdef DODUDOV_MASKED_STEP
// With AVX-512, n is a mask of lanes, which a masked compare combines with
// the sign test and a masked add applies in place: three operations per sum
// and no blend.
//
// A product p = a * Y[x] of an entry and a sample's multiplier gives
// g = p >> 16 = floor(q) for q = a x / (2 pi), and n, the lanes where q is
// not a whole number (p != 0).
struct Product {
  V g;
  hn::Mask<D> n;
};

HWY_INLINE Product product(V a, V y) {
  const D d;
  const V p = a * y;
  return {hn::ShiftRight<kStepShift>(p), hn::Ne(p, hn::Zero(d))};
}

// v plus c in the lanes of k, in place. As asm, since GCC 12 gives a
// merge-masked add a register of its own and then copies the sums back and
// forth, or spills them.
HWY_INLINE V add_in_lanes(V v, __mmask16 k, V c) {
#if HWY_COMPILER_GCC
  __m512i r = v.raw;
  asm("vpaddd %[c], %[r], %[r]%{%[k]%}"
      : [r] "+v"(r)
      : [c] "v"(c.raw), [k] "Yk"(k));
  return V{r};
#else
  return V{_mm512_mask_add_epi32(v.raw, k, v.raw, c.raw)};
#endif
}

// trunc(s + q): t = s + floor(q), plus 1 in the lanes of n where t is
// negative.
HWY_INLINE V add_step(V s, const Product& q) {
  const V t = s + q.g;
  const __mmask16 up =
      _mm512_mask_cmplt_epi32_mask(q.n.raw, t.raw, _mm512_setzero_si512());
  return add_in_lanes(t, up, hn::Set(D(), 1));
}

// trunc(s - q), where floor(-q) = -floor(q) - n: u = s - floor(q), less 1 in
// the lanes of n where that leaves it at 0 or more, that is where u > 0.
HWY_INLINE V subtract_step(V s, const Product& q) {
  const V u = s - q.g;
  const __mmask16 down =
      _mm512_mask_cmpgt_epi32_mask(q.n.raw, u.raw, _mm512_setzero_si512());
  return add_in_lanes(u, down, hn::Set(D(), -1));
}
#else
// A product p = a * Y[x] of an entry and a sample's multiplier gives
// g = p >> 16 = floor(q) for q = a x / (2 pi), and n = min(p, 1) taken
// unsigned: 1 when q is not a whole number (p != 0), else 0.
struct Product {
  V g;
  V n;
};

HWY_INLINE Product product(V a, V y) {
  const D d;
  const hn::RebindToUnsigned<D> du;
  const V p = a * y;
  return {hn::ShiftRight<kStepShift>(p),
          hn::BitCast(d, hn::Min(hn::BitCast(du, p), hn::Set(du, 1)))};
}

// trunc(s + q): t = s + floor(q), rounded up by n when t is negative.
HWY_INLINE V add_step(V s, const Product& q) {
  const V t = s + q.g;
  return hn::IfNegativeThenElse(t, t + q.n, t);
}

// trunc(s - q), where floor(-q) = -floor(q) - n: t = s - g - n, which s - g
// replaces when t is negative.
HWY_INLINE V subtract_step(V s, const Product& q) {
  const V u = s - q.g;
  const V t = u - q.n;
  return hn::IfNegativeThenElse(t, u, t);
}

#endif  // DODUDOV_MASKED_STEP

template <bool kNegate>
HWY_INLINE V truncating_step(V s, const Product& q) {
  return kNegate ? subtract_step(s, q) : add_step(s, q);
}

// The same step with n as a vector of 0 and 1 and the truncation as min and
// max: no masks. (With AVX-512, half of the registers take it, so that the
// masked compares and the additions share the vector units.)
struct VectorProduct {
  V g;
  V n;
};

HWY_INLINE VectorProduct vector_product(V a, V y) {
  const D d;
  const hn::RebindToUnsigned<D> du;
  const V p = a * y;
  return {hn::ShiftRight<kStepShift>(p),
          hn::BitCast(d, hn::Min(hn::BitCast(du, p), hn::Set(du, 1)))};
}

// trunc(s + q) = max(t, min(t + n, 0)) for t = s + floor(q): t + n <= 0
// where t is negative, and min(t + n, 0) = 0 <= t elsewhere.
// trunc(s - q) = min(u, max(u - n, 0)) for u = s - floor(q), likewise.
template <bool kNegate>
HWY_INLINE V truncating_step(V s, const VectorProduct& q) {
  const V zero = hn::Zero(D());
  if (kNegate) {
    const V u = s - q.g;
    return hn::Min(u, hn::Max(u - q.n, zero));
  }
  const V t = s + q.g;
  return hn::Max(t, hn::Min(t + q.n, zero));
}

#ifdef DODUDOV_MASKED_STEP
inline constexpr bool kMixedSteps = true;
#else
inline constexpr bool kMixedSteps = false;
#endif

// One sample on one register of lanes: sine sums of F (sl) and 11025 - F
// (sh), quadrature sums likewise (ql, qh; with kQuad only). srow and qrow
// hold this sample's entries, y its multiplier.
template <bool kQuad, bool kEvenJ, bool kSineNeg, bool kQuadNeg,
          bool kVector = false>
HWY_INLINE void register_step(V& sl, V& sh, V& ql, V& qh,
                              const std::int8_t* HWY_RESTRICT srow,
                              const std::int8_t* HWY_RESTRICT qrow, V y) {
  const D d;
  const hn::Rebind<std::int8_t, D> d8;
  const auto make = [&](const std::int8_t* row) {
    const V a = hn::PromoteTo(d, hn::LoadU(d8, row));
    if constexpr (kVector) {
      return vector_product(a, y);
    } else {
      return product(a, y);
    }
  };
  const auto sine = make(srow);
  sl = truncating_step<kSineNeg>(sl, sine);
  sh = truncating_step<kSineNeg != kEvenJ>(sh, sine);
  if (!kQuad) return;
  const auto quad = make(qrow);
  ql = truncating_step<kQuadNeg>(ql, quad);
  qh = truncating_step<kQuadNeg == kEvenJ>(qh, quad);
}

// The running sums of a group, kept in memory between runs: sine of F,
// sine of 11025 - F, quadrature of F, quadrature of 11025 - F. (No vector
// members: a class holding vectors would need the target's attributes on
// its implicit constructors, which GCC does not give them on Arm.)
struct Group {
  HWY_ALIGN std::int32_t sum[4][kMaxGroupLanes];

  void clear() {
    for (auto& row : sum) {
      for (std::int32_t& v : row) v = 0;
    }
  }

  HWY_INLINE bool sums_safe(bool quad) const {
    const D d;
    V m = hn::Zero(d);
    for (int k = 0; k < (quad ? 4 : 2); ++k) {
      for (std::size_t i = 0; i < kMaxGroupLanes; i += hn::Lanes(d)) {
        m = hn::Max(m, hn::Abs(hn::Load(d, sum[k] + i)));
      }
    }
    return hn::GetLane(hn::MaxOfLanes(d, m)) <= detail::kSafeSum;
  }

  // Samples j..j+count-1, whose rows run srow, srow + stride, ... (and the
  // same for qrow); j and count need not be even. Only the first kRegs
  // registers of lanes step: the others hold padding at this stride.
  template <bool kQuad, bool kSineNeg, bool kQuadNeg, int kRegs>
  HWY_INLINE void run(const std::int8_t* srow, const std::int8_t* qrow,
                      std::ptrdiff_t stride, const std::uint8_t* samples,
                      std::int64_t j, std::int64_t count) {
    static_assert(kRegs >= 1 && kRegs <= kSineRegisters);
    static_assert(!kQuad || kRegs <= kQuadRegisters);
    const D d;
    const std::size_t w = hn::Lanes(d);
    // The sums in named registers (an array would stay in memory); those
    // that do not step stay where they are.
    const auto load = [&](int k, std::size_t r, bool steps) {
      return steps ? hn::Load(d, sum[k] + r * w) : hn::Zero(d);
    };
    V sl0 = load(0, 0, true);
    V sl1 = load(0, 1, kRegs > 1);
    V sl2 = load(0, 2, kRegs > 2);
    V sl3 = load(0, 3, kRegs > 3);
    V sh0 = load(1, 0, true);
    V sh1 = load(1, 1, kRegs > 1);
    V sh2 = load(1, 2, kRegs > 2);
    V sh3 = load(1, 3, kRegs > 3);
    V ql0 = load(2, 0, kQuad);
    V ql1 = load(2, 1, kQuad && kRegs > 1);
    V qh0 = load(3, 0, kQuad);
    V qh1 = load(3, 1, kQuad && kRegs > 1);
    V unused = hn::Zero(d);
    const auto sample_step = [&](std::int64_t i, auto even) {
      constexpr bool kEven = decltype(even)::value;
      const V y = hn::Set(d, byte_step_multiplier(samples[i]));
      register_step<kQuad, kEven, kSineNeg, kQuadNeg>(sl0, sh0, ql0, qh0, srow,
                                                      qrow, y);
      if constexpr (kRegs > 1) {
        register_step<kQuad, kEven, kSineNeg, kQuadNeg>(sl1, sh1, ql1, qh1,
                                                        srow + w, qrow + w, y);
      }
      if constexpr (kRegs > 2) {
        register_step<false, kEven, kSineNeg, kQuadNeg, kMixedSteps>(
            sl2, sh2, unused, unused, srow + 2 * w, qrow, y);
      }
      if constexpr (kRegs > 3) {
        register_step<false, kEven, kSineNeg, kQuadNeg, kMixedSteps>(
            sl3, sh3, unused, unused, srow + 3 * w, qrow, y);
      }
      srow += stride;
      qrow += stride;
    };
    const std::int64_t end = j + count;
    if ((j & 1) && j < end) sample_step(j++, std::false_type());
    for (; j + 1 < end; j += 2) {
      sample_step(j, std::true_type());
      sample_step(j + 1, std::false_type());
    }
    if (j < end) sample_step(j, std::true_type());
    const auto store = [&](V v, int k, std::size_t r, bool steps) {
      if (steps) hn::Store(v, d, sum[k] + r * w);
    };
    store(sl0, 0, 0, true);
    store(sl1, 0, 1, kRegs > 1);
    store(sl2, 0, 2, kRegs > 2);
    store(sl3, 0, 3, kRegs > 3);
    store(sh0, 1, 0, true);
    store(sh1, 1, 1, kRegs > 1);
    store(sh2, 1, 2, kRegs > 2);
    store(sh3, 1, 3, kRegs > 3);
    store(ql0, 2, 0, kQuad);
    store(ql1, 2, 1, kQuad && kRegs > 1);
    store(qh0, 3, 0, kQuad);
    store(qh1, 3, 1, kQuad && kRegs > 1);
  }
};

// Rows of a group: sine, quadrature A and quadrature B, each kRowCount rows
// of the group's lanes.
struct Rows {
  const std::int8_t* sine;
  const std::int8_t* quad_a;
  const std::int8_t* quad_b;
  std::ptrdiff_t size;  // bytes per row: the group's lanes
};

// The rows of a group laid out in a buffer of room for kRowCount of each
// kind: where build_rows puts them. Without quadrature the buffer holds the
// sine rows alone.
template <int U>
Rows rows_in(bool quad, std::int8_t* rows) {
  const auto lanes = static_cast<std::ptrdiff_t>(U * hn::Lanes(D()));
  return {rows, quad ? rows + detail::kRowCount * lanes : rows,
          quad ? rows + 2 * detail::kRowCount * lanes : rows, lanes};
}

// Fills rows 0..count-1 for the lanes of odd frequencies g_first, g_first +
// 2, ...; the quadrature rows too when quad.
template <int U>
Rows build_rows(std::int32_t g_first, std::int64_t count, bool quad,
                std::int8_t* rows) {
  const D d;
  const std::size_t w = hn::Lanes(d);
  const auto lanes = static_cast<std::ptrdiff_t>(U * w);
  const Rows out = rows_in<U>(quad, rows);
  V r[U];
  V rq[U];
  V freq[U];
  for (int u = 0; u < U; ++u) {
    freq[u] = hn::Iota(d, 0) * hn::Set(d, 2) +
              hn::Set(d, g_first + 2 * static_cast<std::int32_t>(u * w));
    r[u] = hn::Zero(d);
    rq[u] = hn::Set(d, 5512);
  }
  // Four bytes from each entry on (the table is padded periodically), of
  // which the low one is stored: the table stays 22 KiB and in L1. In the
  // quadrature word, the second byte is the entry one on: row B's.
  const auto* sine =
      reinterpret_cast<const std::int32_t*>(quantised_sine_table());
  const hn::RebindToUnsigned<D> du;
  const hn::Rebind<std::uint8_t, D> du8;
  auto* bytes = reinterpret_cast<std::uint8_t*>(rows);
  // The low byte masked, then narrowed: U8FromU32 saturates on some targets,
  // and TruncateTo on AVX3_DL picks the wrong lanes (Highway 1.0.3).
  const auto low_byte = hn::Set(du, 0xFF);
  const auto low_bytes = [&](V word) {
    return hn::U8FromU32(hn::And(hn::BitCast(du, word), low_byte));
  };
  const auto period = hn::Set(du, kSampleRate);
  // r + f, less 22050 when that does not wrap below zero.
  const auto advance = [&](V at, V f) {
    const auto next = hn::BitCast(du, at + f);
    return hn::BitCast(d, hn::Min(next, next - period));
  };
  for (std::int64_t m = 0; m < count; ++m) {
    for (int u = 0; u < U; ++u) {
      const std::ptrdiff_t at = m * lanes + static_cast<std::ptrdiff_t>(u * w);
      hn::StoreU(low_bytes(hn::GatherOffset(d, sine, r[u])), du8, bytes + at);
      r[u] = advance(r[u], freq[u]);
      if (!quad) continue;
      const V qword = hn::GatherOffset(d, sine, rq[u]);
      hn::StoreU(low_bytes(qword), du8, bytes + detail::kRowCount * lanes + at);
      hn::StoreU(low_bytes(hn::ShiftRight<8>(qword)), du8,
                 bytes + 2 * detail::kRowCount * lanes + at);
      rq[u] = advance(rq[u], freq[u]);
    }
  }
  return out;
}

// Accumulates samples[begin, end) into the group, walking its rows with
// stride s, on its first kRegs registers of lanes; returns the sample at
// which it stopped: end, or earlier if a sum came near the int32 range or
// the work was cancelled.
template <bool kQuad, int kRegs>
std::int64_t run_span(Group& g, const Rows& rows, std::int64_t s,
                      const std::uint8_t* samples, std::int64_t begin,
                      std::int64_t end, const std::atomic<bool>* cancel) {
  constexpr std::int64_t kN = kSampleRate;
  constexpr std::int64_t kQuarter = 5512;
  constexpr std::int64_t kHalf = kN / 2;  // 11025
  const std::ptrdiff_t step = s * rows.size;
  std::int64_t j = begin;
  std::int64_t v = (j % kN) * s % kN;
  while (j < end) {
    if (!g.sums_safe(kQuad) || detail::cancelled(cancel)) return j;
    const std::int64_t stop = std::min(j + detail::kBlock, end);
    while (j < stop) {
      // The run of samples within v's quarter of the period.
      std::int64_t count;
      std::int64_t m;
      if (v <= kQuarter) {
        m = v;
        count = std::min(stop - j, (kQuarter - v) / s + 1);
        g.template run<kQuad, false, false, kRegs>(rows.sine + m * rows.size,
                                                   rows.quad_a + m * rows.size,
                                                   step, samples, j, count);
      } else if (v <= kHalf) {
        m = kHalf - v;
        count = std::min(stop - j, (kHalf - v) / s + 1);
        g.template run<kQuad, false, true, kRegs>(rows.sine + m * rows.size,
                                                  rows.quad_b + m * rows.size,
                                                  -step, samples, j, count);
      } else if (v <= kHalf + kQuarter) {
        m = v - kHalf;
        count = std::min(stop - j, (kHalf + kQuarter - v) / s + 1);
        g.template run<kQuad, true, true, kRegs>(rows.sine + m * rows.size,
                                                 rows.quad_a + m * rows.size,
                                                 step, samples, j, count);
      } else {
        m = kN - v;
        count = std::min(stop - j, (kN - 1 - v) / s + 1);
        g.template run<kQuad, true, false, kRegs>(rows.sine + m * rows.size,
                                                  rows.quad_b + m * rows.size,
                                                  -step, samples, j, count);
      }
      j += count;
      v += count * s;
      if (v >= kN) v -= kN;
    }
  }
  return j;
}

// Odd frequencies of one group on this target, with or without the
// quadrature.
std::int32_t GroupLanes(bool quad) {
  const D d;
  return static_cast<std::int32_t>((quad ? kQuadRegisters : kSineRegisters) *
                                   hn::Lanes(d));
}

// run_span on the first regs registers of lanes: those that still hold base
// frequencies at stride s. The others are padding.
template <bool kQuad>
std::int64_t run_span_on(int regs, Group& g, const Rows& rows, std::int64_t s,
                         const std::uint8_t* samples, std::int64_t begin,
                         std::int64_t end, const std::atomic<bool>* cancel) {
  if constexpr (kQuad) {
    if (regs == 1) {
      return run_span<true, 1>(g, rows, s, samples, begin, end, cancel);
    }
    return run_span<true, kQuadRegisters>(g, rows, s, samples, begin, end,
                                          cancel);
  } else {
    switch (regs) {
      case 1:
        return run_span<false, 1>(g, rows, s, samples, begin, end, cancel);
      case 2:
        return run_span<false, 2>(g, rows, s, samples, begin, end, cancel);
      case 3:
        return run_span<false, 3>(g, rows, s, samples, begin, end, cancel);
      default:
        return run_span<false, kSineRegisters>(g, rows, s, samples, begin, end,
                                               cancel);
    }
  }
}

// The target this code was compiled for, so that the dispatch can be checked.
std::int64_t CompiledTarget() { return HWY_TARGET; }

// One power-of-two multiple of the group: every span at stride s, then the
// coefficients of s G and 11025 - s G stored; nothing stored once cancelled.
template <bool kQuad>
void run_multiple(const detail::Spans& spans, std::int32_t g_first,
                  std::int64_t s, const Rows& rows, std::int64_t* sine,
                  std::int64_t* quadrature, const std::atomic<bool>* cancel) {
  const std::ptrdiff_t lanes = rows.size;
  Group g;
  g.clear();
  const auto& sums = g.sum;
  const auto frequency = [&](std::ptrdiff_t i) {
    return static_cast<std::int32_t>(s * (g_first + 2 * i));
  };
  // Lanes whose multiple s G is still a base frequency, by whole registers.
  const std::ptrdiff_t useful = std::min<std::ptrdiff_t>(
      lanes, (detail::kBaseFrequencies / s - g_first) / 2 + 1);
  const auto w = static_cast<std::ptrdiff_t>(hn::Lanes(D()));
  const int regs = static_cast<int>((useful + w - 1) / w);
  for (std::size_t k = 0; k < spans.count; ++k) {
    const detail::Span& span = spans.span[k];
    const std::int64_t stopped = run_span_on<kQuad>(
        regs, g, rows, s, spans.samples, span.begin, span.end, cancel);
    if (stopped < span.end) {
      // A sum nears the int32 range, or the work was cancelled (then no
      // lane goes on): go on in 64 bits, lane by lane.
      for (std::ptrdiff_t i = 0; i < lanes; ++i) {
        if (frequency(i) > detail::kBaseFrequencies) break;  // padding
        if (detail::cancelled(cancel)) return;
        detail::finish_lane_wide(
            spans, k, stopped, frequency(i),
            {sums[0][i], sums[1][i], sums[2][i], sums[3][i]}, sine,
            kQuad ? quadrature : nullptr);
      }
      return;
    }
  }
  for (std::ptrdiff_t i = 0; i < lanes; ++i) {
    detail::store_pair(frequency(i), sums[0][i], sums[1][i], sine);
    if (kQuad) {
      detail::store_pair(frequency(i), sums[2][i], sums[3][i], quadrature);
    }
  }
}

// Lays out the rows of the group of GroupLanes(quad) odd frequencies from
// g_first on for samples 0..last (the quadrature rows too when quad), in
// rows: room for kRowCount rows of each kind.
void BuildGroupRows(std::int32_t g_first, std::int64_t last, bool quad,
                    std::int8_t* rows) {
  const std::int64_t count = detail::rows_needed(g_first, last);
  if (quad) {
    build_rows<kQuadRegisters>(g_first, count, true, rows);
  } else {
    build_rows<kSineRegisters>(g_first, count, false, rows);
  }
}

// Computes the group from g_first on, and all their power-of-two multiples
// up to 5512, over every span of samples that is not silent, from its rows
// as BuildGroupRows laid them out for the spans' last sample or a later one,
// and stores their coefficients (and quadrature ones when quadrature is not
// null). Stops early, with coefficients missing, once cancel is set.
void RunGroup(const detail::Spans& spans, std::int32_t g_first,
              std::int8_t* rows, std::int64_t* sine, std::int64_t* quadrature,
              const std::atomic<bool>* cancel) {
  const std::int64_t last_stride = detail::largest_stride(g_first);
  if (quadrature != nullptr) {
    const Rows built = rows_in<kQuadRegisters>(true, rows);
    for (std::int64_t s = 1; s <= last_stride && !detail::cancelled(cancel);
         s *= 2) {
      run_multiple<true>(spans, g_first, s, built, sine, quadrature, cancel);
    }
  } else {
    const Rows built = rows_in<kSineRegisters>(false, rows);
    for (std::int64_t s = 1; s <= last_stride && !detail::cancelled(cancel);
         s *= 2) {
      run_multiple<false>(spans, g_first, s, built, sine, nullptr, cancel);
    }
  }
}

// BuildGroupRows for the spans' last sample, then RunGroup. rows: room for
// the group's rows (three sets of kRowCount with the quadrature).
void ComputeGroup(const detail::Spans& spans, std::int32_t g_first,
                  std::int8_t* rows, std::int64_t* sine,
                  std::int64_t* quadrature, const std::atomic<bool>* cancel) {
  BuildGroupRows(g_first, spans.span[spans.count - 1].end - 1,
                 quadrature != nullptr, rows);
  RunGroup(spans, g_first, rows, sine, quadrature, cancel);
}

}  // namespace dodudov::engine::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#undef DODUDOV_MASKED_STEP  // chosen anew for each target

#endif  // include guard
