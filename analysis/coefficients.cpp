// Coefficient engine: the exact integer form of the sine correlation, run
// across frequencies in SIMD lanes and across cores, with runtime dispatch
// between the compiled targets.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/engine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DODUDOV_HAVE_AVX2 1
#endif

#define DODUDOV_INLINE inline __attribute__((always_inline))

namespace dodudov {
namespace {

// Base frequencies 1..5512 pair with 11025 - f = 5513..11024; 11025 itself
// always gives 0, since its every sine entry is 0.
constexpr int kBaseFrequencies = (kHighestFrequency - 1) / 2;  // 5512

// A stretch of samples to accumulate; the silence between spans leaves
// every sum unchanged and is skipped.
struct Span {
  std::int64_t begin;
  std::int64_t end;
};

struct Spans {
  const std::int8_t* samples;
  const Span* span;
  std::size_t count;
  std::int64_t rows_needed;  // sine rows that the spans reach, at most 11026
};

// Rows 0..11025: remainders past half the period mirror them.
constexpr std::int64_t kRowCount = kSampleRate / 2 + 1;

// Shorter runs of silence are cheaper to step through than to skip.
constexpr std::int64_t kMinSkippedSilence = 256;

std::vector<Span> find_spans(const std::int8_t* samples, std::int64_t n) {
  std::vector<Span> spans;
  std::int64_t j = 0;
  while (j < n) {
    while (j < n && samples[j] == 0) ++j;  // leading silence
    if (j == n) break;
    const std::int64_t begin = j;
    std::int64_t end = j;
    std::int64_t zeros = 0;
    for (; j < n && zeros < kMinSkippedSilence; ++j) {
      if (samples[j] == 0) {
        ++zeros;
      } else {
        zeros = 0;
        end = j + 1;
      }
    }
    spans.push_back({begin, end});
    j = end;
  }
  return spans;
}

// (j * f) mod 22050 for any j.
std::int32_t remainder_at(std::int64_t j, std::int32_t f) {
  return static_cast<std::int32_t>((j % kSampleRate) * f % kSampleRate);
}

void store_pair(std::int32_t f, std::int64_t low, std::int64_t high,
                std::int64_t* coefficients) {
  if (f > kBaseFrequencies) return;  // padding lane
  if (f >= kLowestFrequency) coefficients[f - kLowestFrequency] = low;
  coefficients[kHighestFrequency - f - kLowestFrequency] = high;
}

// The rest of one lane in 64-bit sums, from sample j of span k on.
void finish_lane_wide(const Spans& spans, std::size_t k, std::int64_t j,
                      std::int32_t f, std::int64_t low, std::int64_t high,
                      std::int64_t* coefficients) {
  const std::int8_t* sine = quantised_sine_table();
  const std::int32_t* step_floor = step_floor_table() + kMaxStepProduct;
  for (; k < spans.count; ++k) {
    if (j < spans.span[k].begin) j = spans.span[k].begin;
    std::int32_t r = remainder_at(j, f);
    for (; j < spans.span[k].end; ++j) {
      const std::int32_t p = sine[r] * spans.samples[j];
      low = accumulate_step(low, p, step_floor[p]);
      const std::int32_t ph = (j & 1) ? p : -p;
      high = accumulate_step(high, ph, step_floor[ph]);
      r += f;
      if (r >= kSampleRate) r -= kSampleRate;
    }
  }
  store_pair(f, low, high, coefficients);
}

// ---- Scalar target: one lane ----

struct ScalarLanes {
  using V = std::int32_t;
  static constexpr int W = 1;
  static V zero() { return 0; }
  static V sample(std::int32_t x) { return x; }
  static V load(const std::int32_t* p) { return *p; }
  static void store(std::int32_t* p, V v) { *p = v; }
  static V gather_sine(const std::int8_t* sine, V r) { return sine[r]; }
  static V load_row(const std::int8_t* p) { return *p; }
  static void store_row(std::int8_t* p, V v) {
    *p = static_cast<std::int8_t>(v);
  }
  static V mul(V a, V b) { return a * b; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V bit_not(V a) { return ~a; }
  static V eq_zero(V a) { return a == 0 ? -1 : 0; }
  static V floor_inv_two_pi(V p) {
    return static_cast<V>((static_cast<std::int64_t>(p) * kInvTwoPiQ32) >> 32);
  }
  // trunc(sum + x) from floor(x): one more toward zero when the result is
  // negative and x was not an integer (p != 0).
  static V truncating_add(V sum, V g, V zero_p) {
    const V t = sum + g;
    return t - (~zero_p & (t >> 31));
  }
  static V wrap_remainder(V r) {
    return r >= kSampleRate ? r - kSampleRate : r;
  }
  static V abs(V a) { return a < 0 ? -a : a; }
  static V max(V a, V b) { return a > b ? a : b; }
  static std::int32_t max_lane(V a) { return a; }
};

#define DODUDOV_TARGET_NAMESPACE scalar_target
#include "analysis/coefficient_kernel-inl.h"
#undef DODUDOV_TARGET_NAMESPACE

// ---- AVX2 target: eight lanes ----

#if DODUDOV_HAVE_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

struct Avx2Lanes {
  using V = __m256i;
  static constexpr int W = 8;
  static V zero() { return _mm256_setzero_si256(); }
  // A sample in the low half of each lane, 0 in the high half: the layout
  // that mul's 16-bit multiply-add needs.
  static V sample(std::int32_t x) { return _mm256_set1_epi32(x & 0xFFFF); }
  static V load(const std::int32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store(std::int32_t* p, V v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
  // Four bytes from each entry on (the table is padded), sign-extended low
  // byte: the table stays 22 KiB and in L1.
  static DODUDOV_INLINE V gather_sine(const std::int8_t* sine, V r) {
    const V word =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(sine), r, 1);
    return _mm256_srai_epi32(_mm256_slli_epi32(word, 24), 24);
  }
  static DODUDOV_INLINE V load_row(const std::int8_t* p) {
    return _mm256_cvtepi8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static DODUDOV_INLINE void store_row(std::int8_t* p, V v) {
    const V bytes = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1));
    const V packed = _mm256_permutevar8x32_epi32(
        bytes, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                     _mm256_castsi256_si128(packed));
  }
  // Entry (sign-extended) times sample (low half only): exact, |p| <= 16256.
  static DODUDOV_INLINE V mul(V a, V b) { return _mm256_madd_epi16(a, b); }
  static DODUDOV_INLINE V add(V a, V b) { return _mm256_add_epi32(a, b); }
  static DODUDOV_INLINE V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  static DODUDOV_INLINE V bit_not(V a) {
    return _mm256_xor_si256(a, _mm256_set1_epi32(-1));
  }
  static DODUDOV_INLINE V eq_zero(V a) {
    return _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
  }
  static DODUDOV_INLINE V floor_inv_two_pi(V p) {
    const V m = _mm256_set1_epi64x(kInvTwoPiQ32);
    const V even = _mm256_mul_epi32(p, m);
    const V odd = _mm256_mul_epi32(_mm256_srli_epi64(p, 32), m);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  }
  static DODUDOV_INLINE V truncating_add(V sum, V g, V zero_p) {
    const V t = _mm256_add_epi32(sum, g);
    return _mm256_sub_epi32(
        t, _mm256_andnot_si256(zero_p, _mm256_srai_epi32(t, 31)));
  }
  static DODUDOV_INLINE V wrap_remainder(V r) {
    return _mm256_min_epu32(
        r, _mm256_sub_epi32(r, _mm256_set1_epi32(kSampleRate)));
  }
  static DODUDOV_INLINE V abs(V a) { return _mm256_abs_epi32(a); }
  static DODUDOV_INLINE V max(V a, V b) { return _mm256_max_epi32(a, b); }
  static std::int32_t max_lane(V a) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(a),
                              _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
  }
};

#define DODUDOV_TARGET_NAMESPACE avx2_target
#include "analysis/coefficient_kernel-inl.h"
#undef DODUDOV_TARGET_NAMESPACE

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // DODUDOV_HAVE_AVX2

// Lanes per group: enough independent chains to hide the gather latency.
constexpr int kScalarUnroll = 4;
constexpr int kAvx2Unroll = 2;

// Runs group(first base frequency, rows) over all groups; each thread owns
// one row buffer, allocated here so that a failure reaches the caller.
template <int kLanes, class GroupFn>
void for_each_group(int threads, GroupFn group) {
  const int groups = (kBaseFrequencies + kLanes - 1) / kLanes;
  // Each thread's rows take 176 KiB: more threads than this gain nothing
  // and would only grow the memory held.
  constexpr int kMaxTeam = 64;
  const int team =
      std::min(threads > 0 ? threads : omp_get_max_threads(), kMaxTeam);
  const std::size_t row_bytes = static_cast<std::size_t>(kRowCount) * kLanes;
  std::vector<std::int8_t> rows(row_bytes * static_cast<std::size_t>(team));
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
  for (int i = 0; i < groups; ++i) {
    group(1 + i * kLanes, rows.data() + row_bytes * omp_get_thread_num());
  }
}

// Quarter-period offsets of the quadrature rows: 5512 below the middle and
// 5513 from it on, so that the partner of 11025 - f at sample j is the entry
// of f with the sign alternating on j.
constexpr std::int32_t quadrature_offset(std::int32_t f) {
  return f <= kBaseFrequencies ? 5512 : 5513;
}

// Interim quadrature: one frequency at a time in 64-bit sums.
void compute_quadrature(int threads, const std::int8_t* samples, std::int64_t n,
                        std::int64_t* quadrature) {
  const std::int8_t* sine = quantised_sine_table();
  const std::int32_t* step_floor = step_floor_table() + kMaxStepProduct;
  const int team = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 16) num_threads(team)
  for (int k = 0; k < kEntryCount; ++k) {
    const std::int32_t f = kLowestFrequency + k;
    std::int32_t r = quadrature_offset(f);
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int32_t p = sine[r] * samples[j];
      sum = accumulate_step(sum, p, step_floor[p]);
      r += f;
      if (r >= kSampleRate) r -= kSampleRate;
    }
    quadrature[k] = sum;
  }
}

bool cpu_has_avx2() {
#if DODUDOV_HAVE_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

namespace engine {

const char* target_name(Target target) {
  return target == Target::kAvx2 ? "avx2" : "scalar";
}

std::vector<Target> available_targets() {
  std::vector<Target> targets = {Target::kScalar};
  if (cpu_has_avx2()) targets.push_back(Target::kAvx2);
  return targets;
}

Target selected_target() {
  const std::vector<Target> targets = available_targets();
  if (const char* wanted = std::getenv("DODUDOV_TARGET")) {
    for (const Target t : targets) {
      if (std::strcmp(wanted, target_name(t)) == 0) return t;
    }
  }
  return targets.back();
}

void compute(Target target, int threads, const std::int8_t* samples,
             std::int64_t n, std::int64_t* coefficients) {
  for (int k = 0; k < kEntryCount; ++k) coefficients[k] = 0;
  const std::vector<Span> found = find_spans(samples, n);
  if (found.empty()) return;
  const Spans spans{samples, found.data(), found.size(),
                    std::min(found.back().end, kRowCount)};
  quantised_sine_table();  // built before the threads start
#if DODUDOV_HAVE_AVX2
  if (target == Target::kAvx2 && cpu_has_avx2()) {
    constexpr int kLanes = kAvx2Unroll * Avx2Lanes::W;
    for_each_group<kLanes>(threads, [&](int f, std::int8_t* rows) {
      avx2_target::compute_group<Avx2Lanes, kAvx2Unroll>(spans, f, rows,
                                                         coefficients);
    });
    return;
  }
#endif
  for_each_group<kScalarUnroll>(threads, [&](int f, std::int8_t* rows) {
    scalar_target::compute_group<ScalarLanes, kScalarUnroll>(spans, f, rows,
                                                             coefficients);
  });
}

void compute(Target target, int threads, const std::int8_t* samples,
             std::int64_t n, std::int64_t* sine, std::int64_t* quadrature) {
  compute(target, threads, samples, n, sine);
  if (quadrature != nullptr)
    compute_quadrature(threads, samples, n, quadrature);
}

}  // namespace engine

void compute_coefficients(const std::int8_t* samples, std::int64_t n,
                          std::int64_t* coefficients, ProgressSink& sink) {
  for (int k = 0; k < kEntryCount; ++k) coefficients[k] = 0;
  sink.report(Progress::kCoefficientsInitialised, 0);
  engine::compute(engine::selected_target(), 0, samples, n, coefficients);
}

}  // namespace dodudov
