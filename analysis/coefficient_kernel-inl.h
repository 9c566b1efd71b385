// The coefficient kernel, written once over a lane type D and included by
// coefficients.cpp once per compiled target (inside that target's
// code-generation region). D = one lane is the scalar target; the same
// routine then also serves as the reference form of the vector body.
//
// D provides: V (W lanes of int32), W, and the operations used below.
//
// One lane carries a "base" frequency f in 1..5512 and yields two
// coefficients at the cost of one sine lookup: the sine entry of frequency
// 11025 - f at sample j is that of f, negated when j is even.

namespace DODUDOV_TARGET_NAMESPACE {

// Highest |sum| from which a block of kBlock steps cannot leave int32: one
// step moves a sum by at most floor(16256 / (2 pi)) + 1 = 2588.
inline constexpr std::int64_t kBlock = 1024;
inline constexpr std::int32_t kSafeSum = 2147483647 - 2588 * kBlock;

template <class D, int U>
struct Group {
  using V = typename D::V;
  V r[U];     // (j * f) mod 22050, per lane
  V low[U];   // running sums of f
  V high[U];  // running sums of 11025 - f
  V freq[U];

  template <bool kEvenJ>
  DODUDOV_INLINE void step(const std::int8_t* sine, V s) {
    for (int u = 0; u < U; ++u) {
      const V q = D::gather_sine(sine, r[u]);
      const V p = D::mul(q, s);
      const V g = D::floor_inv_two_pi(p);
      const V zero_p = D::eq_zero(p);
      low[u] = D::truncating_add(low[u], g, zero_p);
      // floor(-x) = -floor(x) - 1 = ~floor(x) for x not an integer; 0 stays 0.
      const V gh = kEvenJ ? D::sub(D::bit_not(g), zero_p) : g;
      high[u] = D::truncating_add(high[u], gh, zero_p);
      r[u] = D::wrap_remainder(D::add(r[u], freq[u]));
    }
  }

  DODUDOV_INLINE bool sums_safe() const {
    V m = D::abs(low[0]);
    for (int u = 0; u < U; ++u)
      m = D::max(m, D::max(D::abs(low[u]), D::abs(high[u])));
    return D::max_lane(m) <= kSafeSum;
  }
};

// Accumulates samples[begin, end) into the group; returns the sample at which
// it stopped: end, or earlier if a sum came near the int32 range.
template <class D, int U>
DODUDOV_INLINE std::int64_t run_span(Group<D, U>& g, const std::int8_t* sine,
                                     const std::int8_t* samples,
                                     std::int64_t begin, std::int64_t end) {
  std::int64_t j = begin;
  while (j < end) {
    if (!g.sums_safe()) return j;
    std::int64_t stop = j + kBlock < end ? j + kBlock : end;
    if (j & 1) g.template step<false>(sine, D::broadcast(samples[j++]));
    for (; j + 1 < stop; j += 2) {
      g.template step<true>(sine, D::broadcast(samples[j]));
      g.template step<false>(sine, D::broadcast(samples[j + 1]));
    }
    if (j < stop) g.template step<true>(sine, D::broadcast(samples[j++]));
  }
  return j;
}

}  // namespace DODUDOV_TARGET_NAMESPACE

namespace DODUDOV_TARGET_NAMESPACE {

// Computes the group of U * D::W lanes whose base frequencies start at
// f_first, over every span of samples that is not silent, and stores its
// coefficients.
template <class D, int U>
void compute_group(const Spans& spans, int f_first,
                   std::int64_t* coefficients) {
  constexpr int kLanes = U * D::W;
  alignas(64) std::int32_t lane[kLanes];
  alignas(64) std::int32_t low[kLanes];
  alignas(64) std::int32_t high[kLanes];
  Group<D, U> g;
  for (int i = 0; i < kLanes; ++i) lane[i] = f_first + i;
  for (int u = 0; u < U; ++u) {
    g.freq[u] = D::load(lane + u * D::W);
    g.low[u] = D::broadcast(0);
    g.high[u] = D::broadcast(0);
  }
  const std::int8_t* sine = quantised_sine_table();
  for (std::size_t k = 0; k < spans.count; ++k) {
    const Span& span = spans.span[k];
    alignas(64) std::int32_t r[kLanes];
    for (int i = 0; i < kLanes; ++i) r[i] = remainder_at(span.begin, lane[i]);
    for (int u = 0; u < U; ++u) g.r[u] = D::load(r + u * D::W);
    const std::int64_t stopped =
        run_span(g, sine, spans.samples, span.begin, span.end);
    if (stopped < span.end) {
      // A sum nears the int32 range: go on in 64 bits, lane by lane.
      for (int u = 0; u < U; ++u) {
        D::store(r + u * D::W, g.r[u]);
        D::store(low + u * D::W, g.low[u]);
        D::store(high + u * D::W, g.high[u]);
      }
      for (int i = 0; i < kLanes; ++i) {
        finish_lane_wide(spans, k, stopped, lane[i], r[i], low[i], high[i],
                         coefficients);
      }
      return;
    }
  }
  for (int u = 0; u < U; ++u) {
    D::store(low + u * D::W, g.low[u]);
    D::store(high + u * D::W, g.high[u]);
  }
  for (int i = 0; i < kLanes; ++i) {
    store_pair(lane[i], low[i], high[i], coefficients);
  }
}

}  // namespace DODUDOV_TARGET_NAMESPACE
