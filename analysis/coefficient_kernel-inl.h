// The coefficient kernel, written once over a lane type D and included by
// coefficients.cpp once per compiled target (inside that target's
// code-generation region). With D of one lane it is the scalar target; the
// same routine serves every vector width.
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

namespace DODUDOV_TARGET_NAMESPACE {

// Highest |sum| from which a block of kBlock steps cannot leave int32: one
// step moves a sum by at most floor(16256 / (2 pi)) + 1 = 2588.
inline constexpr std::int64_t kBlock = 1024;
inline constexpr std::int32_t kSafeSum = 2147483647 - 2588 * kBlock;

template <class D, int U>
struct Group {
  using V = typename D::V;
  static constexpr int kLanes = U * D::W;
  V low[U];   // running sums of f
  V high[U];  // running sums of 11025 - f

  // One sample: row holds this sample's entries, s the sample (negated on
  // the mirrored half of the period).
  template <bool kEvenJ>
  DODUDOV_INLINE void step(const std::int8_t* row, V s) {
    for (int u = 0; u < U; ++u) {
      const V p = D::mul(D::load_row(row + u * D::W), s);
      const V g = D::floor_inv_two_pi(p);
      const V zero_p = D::eq_zero(p);
      low[u] = D::truncating_add(low[u], g, zero_p);
      // floor(-x) = -floor(x) - 1 = ~floor(x) for x not an integer; 0 stays 0.
      const V gh = kEvenJ ? D::sub(D::bit_not(g), zero_p) : g;
      high[u] = D::truncating_add(high[u], gh, zero_p);
    }
  }

  DODUDOV_INLINE bool sums_safe() const {
    V m = D::abs(low[0]);
    for (int u = 0; u < U; ++u) {
      m = D::max(m, D::max(D::abs(low[u]), D::abs(high[u])));
    }
    return D::max_lane(m) <= kSafeSum;
  }

  // Samples j..j+count-1, whose remainders run through rows row, row +
  // stride, ...; j and count need not be even.
  template <bool kMirrored>
  DODUDOV_INLINE void run(const std::int8_t* row, std::ptrdiff_t stride,
                          const std::int8_t* samples, std::int64_t j,
                          std::int64_t count) {
    const auto sample = [&](std::int64_t i) {
      return D::sample(kMirrored ? -samples[i] : samples[i]);
    };
    const std::int64_t end = j + count;
    if ((j & 1) && j < end) {
      step<false>(row, sample(j++));
      row += stride;
    }
    for (; j + 1 < end; j += 2) {
      step<true>(row, sample(j));
      step<false>(row + stride, sample(j + 1));
      row += 2 * stride;
    }
    if (j < end) step<true>(row, sample(j));
  }
};

// Fills rows 0..count-1 for lanes of base frequencies f_first...
template <class D, int U>
void build_rows(int f_first, std::int64_t count, std::int8_t* rows) {
  using V = typename D::V;
  constexpr int kLanes = U * D::W;
  alignas(64) std::int32_t lane[kLanes];
  for (int i = 0; i < kLanes; ++i) lane[i] = f_first + i;
  V r[U];
  V freq[U];
  for (int u = 0; u < U; ++u) {
    freq[u] = D::load(lane + u * D::W);
    r[u] = D::zero();
  }
  const std::int8_t* sine = quantised_sine_table();
  for (std::int64_t m = 0; m < count; ++m) {
    for (int u = 0; u < U; ++u) {
      D::store_row(rows + m * kLanes + u * D::W, D::gather_sine(sine, r[u]));
      r[u] = D::wrap_remainder(D::add(r[u], freq[u]));
    }
  }
}

// Accumulates samples[begin, end) into the group; returns the sample at which
// it stopped: end, or earlier if a sum came near the int32 range.
template <class D, int U>
std::int64_t run_span(Group<D, U>& g, const std::int8_t* rows,
                      const std::int8_t* samples, std::int64_t begin,
                      std::int64_t end) {
  constexpr std::ptrdiff_t kRow = Group<D, U>::kLanes;
  constexpr std::int64_t kHalf = kSampleRate / 2;  // 11025
  std::int64_t j = begin;
  while (j < end) {
    if (!g.sums_safe()) return j;
    const std::int64_t stop = j + kBlock < end ? j + kBlock : end;
    while (j < stop) {
      const std::int64_t m = j % kSampleRate;
      if (m <= kHalf) {
        const std::int64_t count = std::min(stop - j, kHalf + 1 - m);
        g.template run<false>(rows + m * kRow, kRow, samples, j, count);
        j += count;
      } else {
        const std::int64_t count = std::min(stop - j, kSampleRate - m);
        g.template run<true>(rows + (kSampleRate - m) * kRow, -kRow, samples, j,
                             count);
        j += count;
      }
    }
  }
  return j;
}

// Computes the group of U * D::W lanes whose base frequencies start at
// f_first over every span of samples that is not silent, and stores its
// coefficients. rows: room for kRowCount rows of the group.
template <class D, int U>
void compute_group(const Spans& spans, int f_first, std::int8_t* rows,
                   std::int64_t* coefficients) {
  constexpr int kLanes = U * D::W;
  build_rows<D, U>(f_first, spans.rows_needed, rows);
  Group<D, U> g;
  for (int u = 0; u < U; ++u) {
    g.low[u] = D::zero();
    g.high[u] = D::zero();
  }
  alignas(64) std::int32_t low[kLanes];
  alignas(64) std::int32_t high[kLanes];
  for (std::size_t k = 0; k < spans.count; ++k) {
    const Span& span = spans.span[k];
    const std::int64_t stopped =
        run_span(g, rows, spans.samples, span.begin, span.end);
    if (stopped < span.end) {
      // A sum nears the int32 range: go on in 64 bits, lane by lane.
      for (int u = 0; u < U; ++u) {
        D::store(low + u * D::W, g.low[u]);
        D::store(high + u * D::W, g.high[u]);
      }
      for (int i = 0; i < kLanes; ++i) {
        finish_lane_wide(spans, k, stopped, f_first + i, low[i], high[i],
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
    store_pair(f_first + i, low[i], high[i], coefficients);
  }
}

}  // namespace DODUDOV_TARGET_NAMESPACE
