// The linear sums' kernel, written once over Highway's portable vectors and
// compiled once per target: linear.cpp includes it through
// hwy/foreach_target.h, which defines HWY_TARGET anew for each pass.
//
// A matrix product. With y_ij = w_j x_{start_i + j} (the weighted frames)
// and K[j][b] = R[(j b) mod rate], the sums are Y K: frames times a kernel
// that depends only on the sample's place and the frequency. A piece of
// work is one block of w bases (w the lanes of a vector; their entries as
// (sine, cosine) pairs fill two vectors) over one group of frames. Its kernel
// rows are packed a chunk of samples at a time, into the member's scratch
// (where they stay in cache), and every frame of the group is swept over them,
// a register block of kRows frames at once: per sample two kernel vectors are
// loaded, each frame's sample is broadcast once, and 2 kRows multiply-adds
// follow. Each output belongs to one piece, so any thread count gives the same
// bits.
//
// Pairs, at an even rate with H = rate / 2. Since (j H) mod rate is 0 for
// even j and H for odd j, the entry of H - F at sample j is that of F
// negated (sine) or kept (cosine) for even j, kept (sine) or negated
// (cosine) for odd j, so each lane sums even and odd samples apart and
// yields both frequencies:
//   S(F) = Se + So, S(H - F) = So - Se,
//   C(F) = Ce + Co, C(H - F) = Ce - Co.
// Bases 0..floor(H/2) serve H..ceil(H/2) and 20..floor(H/2); base 0 gives
// H itself (Nyquist), and where H is even, base H/2 is its own partner and
// takes the first formulas alone. An odd rate has no whole half period, so
// no pairs: its bases are its frequencies, 20..floor(rate/2), each summed on
// its own at twice the cost a frequency.
//
// Exact doubles, whatever the target and the order of the additions:
// |y| = |w x| <= 32768 * 32768 = 2^30 (a weight of 1.0 on -32768) is exact
// in a double, and |y R| <= 2^30 * 32767 = 2^45 - 2^30 is an exact integer.
// A chunk of kChunk = 512 samples gives each running sum (one parity) 256
// products, so every partial sum is an integer of magnitude below
// 256 * 2^45 = 2^53, which a double holds exactly: a fused multiply-add or
// a multiply and an add round nothing; none of this depends on the rate.
// After each chunk the sums go to int64 totals: a frame of at most
// rate <= 192000 samples gives |total| <= 192000 * 2^45 < 2^62.6, inside
// int64, for full-scale samples of either sign and the longest frame.

// Shared by every target's pass and by the dispatch: plain types only.
#ifndef DODUDOV_ENGINE_LINEAR_KERNEL_SHARED_
#define DODUDOV_ENGINE_LINEAR_KERNEL_SHARED_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/constants.h"

namespace dodudov::engine::linear_detail {

// The bases of a rate: at an even rate 0..floor(rate/4), each with its
// partner; at an odd one the frequencies 20..floor(rate/2) themselves.
struct Bases {
  std::int64_t first;
  std::int64_t count;
  bool paired;
};

inline Bases bases_of(int rate) {
  if (rate % 2 == 0) return {0, rate / 4 + 1, true};
  return {kLowestFrequency, rate / 2 - kLowestFrequency + 1, false};
}

// Samples summed in doubles before the int64 totals take them: 256 products
// of each parity.
inline constexpr std::int64_t kChunk = 512;
// Frames of one piece: packing the kernel's rows costs about as much as
// sweeping 16 frames over them; the totals take 32 w bytes a frame.
inline constexpr std::int64_t kGroupFrames = 128;

// The weighted frames' rows are padded with zeros to a multiple of this
// many samples, so that the direct sweep reads whole vectors of them.
inline constexpr std::int64_t kRowPadding = 16;

// One call's work: the weighted frames, count rows of length doubles (each
// stride apart, zeros past length), the rate's reference tables as pairs of
// doubles and as words, and its bases.
struct Job {
  const double* y;
  std::int64_t count;
  std::int64_t length;
  std::int64_t stride;  // length rounded up to kRowPadding
  const double* pairs;  // (sine, cosine) for each table position
  // The same entries as one word each: the sine in the low 16 bits, the
  // cosine in the high 16 bits, both two's complement.
  const std::int32_t* words;
  std::int64_t* sine;    // count * entries
  std::int64_t* cosine;  // count * entries
  const std::atomic<bool>* cancel;
  std::int64_t rate;     // the tables' period
  std::int64_t entries;  // of a frame: frequencies 20..rate/2
  Bases bases;
};

inline bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Stores the sums of base b, and at an even rate those of its partner
// H - b, into one frame's rows; padding lanes past the last base are
// dropped.
inline void store_sums(const Job& job, std::int64_t b, std::int64_t se,
                       std::int64_t so, std::int64_t ce, std::int64_t co,
                       std::int64_t* sine, std::int64_t* cosine) {
  if (b >= job.bases.first + job.bases.count) return;
  if (b >= kLowestFrequency) {
    sine[b - kLowestFrequency] = se + so;
    cosine[b - kLowestFrequency] = ce + co;
  }
  if (!job.bases.paired) return;
  const std::int64_t partner = job.rate / 2 - b;
  // Base H/2 (H even) is its own partner, stored above: its partner's
  // formulas would give the same sums, since its even samples' sine
  // entries and odd samples' cosine entries are 0.
  if (partner == b) return;
  sine[partner - kLowestFrequency] = so - se;
  cosine[partner - kLowestFrequency] = ce - co;
}

}  // namespace dodudov::engine::linear_detail

#endif  // shared part

// Include guard, toggled once per target.
#if defined(DODUDOV_ENGINE_LINEAR_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DODUDOV_ENGINE_LINEAR_KERNEL_INL_H_
#undef DODUDOV_ENGINE_LINEAR_KERNEL_INL_H_
#else
#define DODUDOV_ENGINE_LINEAR_KERNEL_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace dodudov::engine::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Plain doubles where Highway has no vectors of them (WebAssembly in this
// Highway) and on the one-lane scalar target, whose one-lane vectors the
// compiler would not keep in registers.
#undef DODUDOV_LINEAR_PLAIN
#if HWY_TARGET == HWY_SCALAR || !HWY_HAVE_FLOAT64
#define DODUDOV_LINEAR_PLAIN 1
#else
#define DODUDOV_LINEAR_PLAIN 0
#endif

// Where gathers are native, a lone frame is swept straight over the table.
#undef DODUDOV_LINEAR_DIRECT
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || \
    HWY_TARGET == HWY_AVX3_DL
#define DODUDOV_LINEAR_DIRECT 1
#else
#define DODUDOV_LINEAR_DIRECT 0
#endif

namespace linear {

#if DODUDOV_LINEAR_PLAIN
constexpr std::size_t kLanes = 1;  // bases of a block
#else
using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using DI = hn::RebindToSigned<D>;
constexpr std::size_t kLanes = hn::MaxLanes(D());  // bases of a block
#endif
using linear_detail::Job;
using linear_detail::kChunk;
using linear_detail::kGroupFrames;

// Frames of the register block: 4 kRows running sums (first and second
// vector of pairs, even and odd samples) plus two kernel vectors and a
// broadcast must fit the registers: 32 on AVX-512 and NEON, 16 elsewhere.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || \
    HWY_TARGET == HWY_NEON
constexpr int kRows = 6;
#elif DODUDOV_LINEAR_PLAIN
constexpr int kRows = 4;  // pairs of doubles, which compilers pair up
#elif HWY_TARGET == HWY_SSE4
constexpr int kRows = 2;  // no fused multiply-add: a product needs a register
#else
constexpr int kRows = 3;
#endif

// Alignment of the scratch's parts: the widest vector here, AVX-512's.
constexpr std::size_t kAlign = 64;

// Blocks of bases (one vector of lanes each) of one piece: each register
// block of frames is swept over all of them while its samples stay in the
// nearest cache, which keeps the traffic of the frames from the shared
// cache low when every core is busy.
constexpr int kPieceBlocks = 4;

// A member's scratch: for each block of the piece, the packed rows of one
// chunk (two vectors of pairs per sample); then for each block the int64
// totals of a group (four vectors per frame: the pairs of the even samples,
// then of the odd ones); each part aligned.
std::size_t ScratchBytes() {
  constexpr std::size_t w = kLanes;
  return 2 * kAlign +
         kPieceBlocks * (sizeof(double) * 2 * w * kChunk +
                         sizeof(std::int64_t) * 4 * w * kGroupFrames);
}

inline unsigned char* align_up(unsigned char* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t mask = kAlign - 1;
  return p + (((at + mask) & ~mask) - at);
}

// Rows of samples [0, count) of a chunk: for each sample, the lanes'
// entries as (sine, cosine) pairs, w pairs filling two vectors. Lane l's
// pair lies at byte at[l] of the table of pairs, which advances by step[l]
// (its base's 16 b) per sample, modulo the table's size; at is left where
// the next chunk starts.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Gathers: each vector of the row is w/2 pairs, gathered at the offsets of
// their lanes (the cosine's 8 bytes past the sine's), which advance and
// wrap in vectors: on AVX-512, gathers beat the copies below.
HWY_INLINE void pack_rows(const Job& job, std::ptrdiff_t* HWY_RESTRICT at,
                          const std::ptrdiff_t* HWY_RESTRICT step,
                          std::int64_t count, double* HWY_RESTRICT rows) {
  constexpr std::size_t w = kLanes;
  const std::int64_t table_bytes =
      static_cast<std::int64_t>(2 * sizeof(double)) * job.rate;
  const D d;
  const DI di;
  using VI = hn::Vec<DI>;
  alignas(kAlign) std::int64_t offsets[2 * w];
  alignas(kAlign) std::int64_t steps[2 * w];
  alignas(kAlign) std::int64_t limits[2 * w];
  for (std::size_t k = 0; k < 2 * w; ++k) {
    const std::size_t l = k / 2;
    const std::int64_t within = (k % 2) * sizeof(double);
    offsets[k] = at[l] + within;
    steps[k] = step[l];
    limits[k] = table_bytes + within;
  }
  VI first = hn::Load(di, offsets);
  VI second = hn::Load(di, offsets + w);
  const VI first_step = hn::Load(di, steps);
  const VI second_step = hn::Load(di, steps + w);
  const VI first_limit = hn::Load(di, limits);
  const VI second_limit = hn::Load(di, limits + w);
  const VI table = hn::Set(di, table_bytes);
  for (std::int64_t j = 0; j < count; ++j) {
    double* row = rows + 2 * w * static_cast<std::size_t>(j);
    hn::Store(hn::GatherOffset(d, job.pairs, first), d, row);
    hn::Store(hn::GatherOffset(d, job.pairs, second), d, row + w);
    // offset + step < 2 table_bytes: one subtraction wraps it.
    first = first + first_step;
    second = second + second_step;
    first = hn::IfThenElse(first < first_limit, first, first - table);
    second = hn::IfThenElse(second < second_limit, second, second - table);
  }
  hn::Store(first, di, offsets);
  hn::Store(second, di, offsets + w);
  for (std::size_t l = 0; l < w; ++l) at[l] = offsets[2 * l];
}
#else
// Plain 16-byte copies: cheaper here than gathers.
HWY_INLINE void pack_rows(const Job& job, std::ptrdiff_t* HWY_RESTRICT at,
                          const std::ptrdiff_t* HWY_RESTRICT step,
                          std::int64_t count, double* HWY_RESTRICT rows) {
  constexpr std::size_t w = kLanes;
  const std::ptrdiff_t table_bytes =
      static_cast<std::ptrdiff_t>(2 * sizeof(double)) * job.rate;
  const auto* pairs = reinterpret_cast<const unsigned char*>(job.pairs);
  for (std::int64_t j = 0; j < count; ++j) {
    double* row = rows + 2 * w * static_cast<std::size_t>(j);
    for (std::size_t l = 0; l < w; ++l) {
      std::memcpy(row + 2 * l, pairs + at[l], 2 * sizeof(double));
      // at + step < 2 table_bytes: one subtraction wraps it. Without a branch:
      // where steps wrap every other sample, no branch would be predicted.
      const std::ptrdiff_t next = at[l] + step[l];
      at[l] = next >= table_bytes ? next - table_bytes : next;
    }
  }
}
#endif

// kR frames (rows y[k] from the chunk's first sample on) over count samples
// of packed rows, from an even sample on; the sums go to totals, 4 w per
// frame: the even samples' pairs, then the odd samples'. (se and ce hold
// the first and second vector of pairs, not sine and cosine.)
#if DODUDOV_LINEAR_PLAIN
// One base a block: its pair of entries as plain doubles, which the
// compiler keeps in registers and pairs up in vectors where it can.
template <int kR>
HWY_INLINE void sweep(const double* const* y, const double* HWY_RESTRICT rows,
                      std::int64_t count, std::int64_t* HWY_RESTRICT totals) {
  double even[kR][2] = {};
  double odd[kR][2] = {};
  std::int64_t j = 0;
  for (; j + 1 < count; j += 2) {
    const double* e = rows + 2 * j;
    for (int k = 0; k < kR; ++k) {
      const double v = y[k][j];
      const double u = y[k][j + 1];
      even[k][0] += v * e[0];
      even[k][1] += v * e[1];
      odd[k][0] += u * e[2];
      odd[k][1] += u * e[3];
    }
  }
  if (j < count) {  // a last, even sample
    const double* e = rows + 2 * j;
    for (int k = 0; k < kR; ++k) {
      even[k][0] += y[k][j] * e[0];
      even[k][1] += y[k][j] * e[1];
    }
  }
  for (int k = 0; k < kR; ++k) {
    std::int64_t* t = totals + 4 * k;
    t[0] += static_cast<std::int64_t>(even[k][0]);
    t[1] += static_cast<std::int64_t>(even[k][1]);
    t[2] += static_cast<std::int64_t>(odd[k][0]);
    t[3] += static_cast<std::int64_t>(odd[k][1]);
  }
}
#else
// Adds the running sums to int64 totals. Each is an exact integer below
// 2^53, so its conversion is exact too.
HWY_INLINE void add_to(V sum, std::int64_t* HWY_RESTRICT total) {
  const DI di;
  hn::Store(hn::Load(di, total) + hn::ConvertTo(di, sum), di, total);
}

template <int kR>
HWY_INLINE void sweep(const double* const* y, const double* HWY_RESTRICT rows,
                      std::int64_t count, std::int64_t* HWY_RESTRICT totals) {
  const D d;
  const std::size_t w = hn::Lanes(d);
  V se[kR];
  V so[kR];
  V ce[kR];
  V co[kR];
  for (int k = 0; k < kR; ++k) {
    se[k] = hn::Zero(d);
    so[k] = hn::Zero(d);
    ce[k] = hn::Zero(d);
    co[k] = hn::Zero(d);
  }
  std::int64_t j = 0;
  for (; j + 1 < count; j += 2) {
    const double* even = rows + 2 * w * j;
    const V ks = hn::Load(d, even);
    const V kc = hn::Load(d, even + w);
    for (int k = 0; k < kR; ++k) {
      const V v = hn::Set(d, y[k][j]);
      se[k] = hn::MulAdd(v, ks, se[k]);
      ce[k] = hn::MulAdd(v, kc, ce[k]);
    }
    const V ks1 = hn::Load(d, even + 2 * w);
    const V kc1 = hn::Load(d, even + 3 * w);
    for (int k = 0; k < kR; ++k) {
      const V v = hn::Set(d, y[k][j + 1]);
      so[k] = hn::MulAdd(v, ks1, so[k]);
      co[k] = hn::MulAdd(v, kc1, co[k]);
    }
  }
  if (j < count) {  // a last, even sample
    const V ks = hn::Load(d, rows + 2 * w * j);
    const V kc = hn::Load(d, rows + 2 * w * j + w);
    for (int k = 0; k < kR; ++k) {
      const V v = hn::Set(d, y[k][j]);
      se[k] = hn::MulAdd(v, ks, se[k]);
      ce[k] = hn::MulAdd(v, kc, ce[k]);
    }
  }
  for (int k = 0; k < kR; ++k) {
    std::int64_t* t = totals + 4 * w * static_cast<std::size_t>(k);
    add_to(se[k], t);
    add_to(ce[k], t + w);
    add_to(so[k], t + 2 * w);
    add_to(co[k], t + 3 * w);
  }
}

#endif  // DODUDOV_LINEAR_PLAIN

// The first frames of a group, fewer than kRows, a register block of kR.
template <int kR>
HWY_INLINE void sweep_some(int r, const double* const* y, const double* rows,
                           std::int64_t count, std::int64_t* totals) {
  if constexpr (kR > 1) {
    if (r < kR) return sweep_some<kR - 1>(r, y, rows, count, totals);
  }
  sweep<kR>(y, rows, count, totals);
}

// Fewer frames than this in a group are swept directly over the table,
// without packing rows: packing costs as much as sweeping about 16 frames
// over the packed rows, and a direct sweep about as much as ten, which
// pays for a lone frame only (a whole-file sound of up to 1.5 s).
#if DODUDOV_LINEAR_DIRECT
constexpr std::int64_t kDirectFrames = 2;

// Frames [first, first + frames) at bases [b0, end) straight from the table
// of words: the lanes hold consecutive samples of one frame at one base,
// their entries gathered from the positions (j b) mod rate, which advance
// by (lanes b) mod rate per vector. Lane l then only ever sees samples of
// l's parity (the vectors start at multiples of the lanes, an even number),
// so the even and odd sums of the pairs fall out of the lanes' totals.
// A stretch of kStretch samples gives each lane's running sum 256 products,
// below 2^53 as in the packed sweep, before the int64 sums take it; every
// base and frame of the piece takes one stretch before the next, so that the
// frames' samples stay in cache.
void direct(const Job& job, std::int64_t first, std::int64_t frames,
            std::int64_t b0, std::int64_t end) {
  const D d;
  const DI di;
  const hn::ScalableTag<std::int32_t> dw;
  const hn::Rebind<std::int32_t, D> dh;
  using VW = hn::Vec<decltype(dw)>;
  constexpr std::size_t kWords = hn::MaxLanes(dw);  // 2 w: samples a vector
  constexpr std::size_t w = kLanes;
  constexpr std::int64_t kStretch = 256 * static_cast<std::int64_t>(kWords);
  constexpr std::int64_t kMostBases = kPieceBlocks * w;
  static_assert(linear_detail::kRowPadding % kWords == 0, "rows too short");
  // Sine even, odd; cosine even, odd: for each base and frame.
  std::int64_t sums[kMostBases][kDirectFrames][4] = {};
  // Positions below the rate <= 192000 and their sums below twice it fit
  // int32 lanes; the products (c + l) b and kWords b (b < 96000, c + l <
  // 2^18) are taken in int64.
  const VW rate = hn::Set(dw, static_cast<std::int32_t>(job.rate));
  alignas(kAlign) std::int32_t start[kWords];
  alignas(kAlign) std::int64_t total[4 * w];
  for (std::int64_t c = 0; c < job.length; c += kStretch) {
    if (linear_detail::cancelled(job.cancel)) return;
    const std::int64_t stop = std::min(c + kStretch, job.stride);
    for (std::int64_t b = b0; b < end; ++b) {
      for (std::size_t l = 0; l < kWords; ++l) {
        start[l] = static_cast<std::int32_t>(
            ((c + static_cast<std::int64_t>(l)) * b) % job.rate);
      }
      const VW step =
          hn::Set(dw, static_cast<std::int32_t>(
                          (static_cast<std::int64_t>(kWords) * b) % job.rate));
      for (std::int64_t f = 0; f < frames; ++f) {
        const double* y = job.y + (first + f) * job.stride;
        VW at = hn::Load(dw, start);
        V s0 = hn::Zero(d);
        V s1 = hn::Zero(d);
        V c0 = hn::Zero(d);
        V c1 = hn::Zero(d);
        for (std::int64_t j = c; j < stop; j += kWords) {
          const VW e = hn::GatherIndex(dw, job.words, at);
          const VW es = hn::ShiftRight<16>(hn::ShiftLeft<16>(e));
          const VW ec = hn::ShiftRight<16>(e);
          const V y0 = hn::LoadU(d, y + j);
          const V y1 = hn::LoadU(d, y + j + w);
          s0 = hn::MulAdd(y0, hn::PromoteTo(d, hn::LowerHalf(dh, es)), s0);
          s1 = hn::MulAdd(y1, hn::PromoteTo(d, hn::UpperHalf(dh, es)), s1);
          c0 = hn::MulAdd(y0, hn::PromoteTo(d, hn::LowerHalf(dh, ec)), c0);
          c1 = hn::MulAdd(y1, hn::PromoteTo(d, hn::UpperHalf(dh, ec)), c1);
          at = at + step;  // below 2 rate: one subtraction wraps it
          at = hn::IfThenElse(at < rate, at, at - rate);
        }
        hn::Store(hn::ConvertTo(di, s0), di, total);
        hn::Store(hn::ConvertTo(di, s1), di, total + w);
        hn::Store(hn::ConvertTo(di, c0), di, total + 2 * w);
        hn::Store(hn::ConvertTo(di, c1), di, total + 3 * w);
        std::int64_t* sum = sums[b - b0][f];
        for (std::size_t l = 0; l < 2 * w; ++l) {
          sum[l % 2] += total[l];
          sum[2 + l % 2] += total[2 * w + l];
        }
      }
    }
  }
  for (std::int64_t b = b0; b < end; ++b) {
    for (std::int64_t f = 0; f < frames; ++f) {
      const std::int64_t* sum = sums[b - b0][f];
      linear_detail::store_sums(job, b, sum[0], sum[1], sum[2], sum[3],
                                job.sine + (first + f) * job.entries,
                                job.cosine + (first + f) * job.entries);
    }
  }
}
#else
constexpr std::int64_t kDirectFrames = 0;  // no direct sweep
#endif

}  // namespace linear

// The target this code was compiled for, so that the dispatch can be checked.
std::int64_t LinearTarget() { return HWY_TARGET; }

// Groups of fewer frames than this are swept without packed rows.
std::int64_t LinearDirectFrames() { return linear::kDirectFrames; }

// Bases per piece: kPieceBlocks blocks of one vector of lanes.
std::int64_t LinearPieceBases() {
  return linear::kPieceBlocks * static_cast<std::int64_t>(linear::kLanes);
}

std::size_t LinearScratchBytes() { return linear::ScratchBytes(); }

// The sums of the piece-th LinearPieceBases() bases of the job's rate for
// the frames of one group, stored into the job's rows; nothing complete once
// cancelled.
void LinearPiece(const linear_detail::Job& job, std::int64_t group,
                 std::int64_t piece, unsigned char* scratch) {
  using linear::kPieceBlocks;
  using linear_detail::kChunk;
  using linear_detail::kGroupFrames;
  constexpr std::size_t w = linear::kLanes;
  const std::size_t rows_size = 2 * w * kChunk;
  const std::size_t totals_size = 4 * w * kGroupFrames;
  auto* rows = reinterpret_cast<double*>(linear::align_up(scratch));
  auto* totals = reinterpret_cast<std::int64_t*>(linear::align_up(
      reinterpret_cast<unsigned char*>(rows + kPieceBlocks * rows_size)));
  const std::int64_t first = group * kGroupFrames;
  const std::int64_t frames = std::min(kGroupFrames, job.count - first);
  // The piece's first base and the end of the rate's.
  const std::int64_t b0 = job.bases.first + piece * LinearPieceBases();
  const std::int64_t end = job.bases.first + job.bases.count;
#if DODUDOV_LINEAR_DIRECT
  if (frames < linear::kDirectFrames) {
    linear::direct(job, first, frames, b0,
                   std::min<std::int64_t>(end, b0 + LinearPieceBases()));
    return;
  }
#endif
  // Blocks that hold bases: the last piece may need fewer.
  const int blocks = static_cast<int>(std::min<std::int64_t>(
      kPieceBlocks, (end - b0 + static_cast<std::int64_t>(w) - 1) /
                        static_cast<std::int64_t>(w)));
  std::fill(totals, totals + blocks * totals_size, std::int64_t{0});
  std::int64_t base[kPieceBlocks * w];
  std::ptrdiff_t at[kPieceBlocks * w];
  std::ptrdiff_t step[kPieceBlocks * w];
  for (std::size_t l = 0; l < blocks * w; ++l) {
    base[l] = b0 + static_cast<std::int64_t>(l);
    at[l] = 0;
    step[l] = static_cast<std::ptrdiff_t>(2 * sizeof(double)) * base[l];
  }
  const double* y[linear::kRows];
  for (std::int64_t c = 0; c < job.length; c += kChunk) {
    if (linear_detail::cancelled(job.cancel)) return;
    const std::int64_t count = std::min(kChunk, job.length - c);
    for (int q = 0; q < blocks; ++q) {
      linear::pack_rows(job, at + q * w, step + q * w, count,
                        rows + q * rows_size);
    }
    // Each register block of frames over every block of rows in turn: its
    // samples stay in the nearest cache meanwhile.
    for (std::int64_t f = 0; f < frames; f += linear::kRows) {
      const int n =
          static_cast<int>(std::min<std::int64_t>(linear::kRows, frames - f));
      for (int k = 0; k < n; ++k) {
        y[k] = job.y + (first + f + k) * job.stride + c;
      }
      for (int q = 0; q < blocks; ++q) {
        linear::sweep_some<linear::kRows>(
            n, y, rows + q * rows_size, count,
            totals + q * totals_size + 4 * w * static_cast<std::size_t>(f));
      }
    }
  }
  for (int q = 0; q < blocks; ++q) {
    for (std::int64_t f = 0; f < frames; ++f) {
      const std::int64_t* t =
          totals + q * totals_size + 4 * w * static_cast<std::size_t>(f);
      std::int64_t* sine = job.sine + (first + f) * job.entries;
      std::int64_t* cosine = job.cosine + (first + f) * job.entries;
      for (std::size_t l = 0; l < w; ++l) {
        const std::int64_t* even = t + 2 * l;
        const std::int64_t* odd = t + 2 * w + 2 * l;
        linear_detail::store_sums(job, base[q * w + l], even[0], odd[0],
                                  even[1], odd[1], sine, cosine);
      }
    }
  }
}

}  // namespace dodudov::engine::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // include guard
