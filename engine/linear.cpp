// The linear sums, in portable C++ that the compiler vectorises. Built with
// -ffp-contract=off for the tables and weights, whose rounding must be the
// same everywhere; the kernel's double arithmetic is exact regardless.
//
// Pairs. The entry of 11025 - F at sample j is that of F at 11025 j - j F:
// for even j the sine entry negated and the cosine entry as it is, for odd
// j the sine entry as it is and the cosine entry negated (the tables are
// symmetric so: sin(-a) = -sin a, sin(pi - a) = sin a, and rounding half
// away from zero keeps every such identity). So one walk of base F's
// entries, summed apart over even and odd samples, gives both frequencies:
//   S(F) = Se + So, S(11025 - F) = So - Se,
//   C(F) = Ce + Co, C(11025 - F) = Ce - Co.
// Bases 0..5512 serve 11025..5513 and 20..5512 (bases below 20 only for
// their partners).
//
// Exact doubles. A product w x R is an integer below 2^45 in magnitude, so
// a double sum of up to 256 of them is an integer below 2^53, held exactly
// whatever the order of the additions: each lane sums a chunk of 512
// samples (256 even, 256 odd) in doubles, then adds them to int64 totals.
#include "engine/linear.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/engine_detail.h"
#include "engine/portable_math.h"
#include "engine/progress.h"
#include "engine/team.h"

namespace dodudov {
namespace {

constexpr int kHalfRate = kSampleRate / 2;  // 11025

// round(32767 v), half away from zero.
std::int16_t reference_entry(double v) {
  return static_cast<std::int16_t>(std::round(kReferenceScale * v));
}

// Each entry from its angle reduced in integers to the first quadrant,
// m in [0, 5512], with the sign of its quadrant: the table then has the
// sine's and cosine's symmetries exactly, on which the kernel's pairs rely,
// and the entries where cos is exactly +-1/2 (m = 3675, where the double
// nearest 1/3 lies below it) round away from zero as the true value does.
struct ReferenceTables {
  std::vector<std::int16_t> sine = std::vector<std::int16_t>(kSampleRate);
  std::vector<std::int16_t> cosine = std::vector<std::int16_t>(kSampleRate);

  ReferenceTables() {
    std::vector<std::int16_t> first_sine(kHalfRate / 2 + 1);
    std::vector<std::int16_t> first_cosine(kHalfRate / 2 + 1);
    for (int m = 0; m <= kHalfRate / 2; ++m) {
      double s = 0;
      double c = 0;
      portable_sin_cos_pi(static_cast<double>(2 * m) / kSampleRate, &s, &c);
      first_sine[m] = reference_entry(s);
      first_cosine[m] = reference_entry(c);
    }
    for (int r = 0; r < kSampleRate; ++r) {
      // sin(-a) = -sin a, cos(-a) = cos a: a in [0, pi].
      const bool lower = r <= kHalfRate;
      int m = lower ? r : kSampleRate - r;
      // sin(pi - a) = sin a, cos(pi - a) = -cos a: a in [0, pi/2).
      const bool second = m > kHalfRate / 2;
      if (second) m = kHalfRate - m;
      sine[r] =
          static_cast<std::int16_t>(lower ? first_sine[m] : -first_sine[m]);
      cosine[r] = static_cast<std::int16_t>(second ? -first_cosine[m]
                                                   : first_cosine[m]);
    }
  }
};

const ReferenceTables& reference_tables() {
  static const ReferenceTables tables;
  return tables;
}

// cos(2 pi k j / n), the argument reduced in integers.
double cosine_of(std::int64_t k, std::int64_t j, std::int64_t n) {
  const std::int64_t m = (k * j) % n;
  return portable_cos_pi(static_cast<double>(2 * m) / static_cast<double>(n));
}

}  // namespace

const std::int16_t* reference_sine_table() {
  return reference_tables().sine.data();
}

const std::int16_t* reference_cosine_table() {
  return reference_tables().cosine.data();
}

std::vector<std::int32_t> window_weights(Window window, std::int64_t n) {
  if (n <= 0) return {};
  std::vector<std::int32_t> w(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    double h = 1;
    switch (window) {
      case Window::kHann:
        h = 0.5 - 0.5 * cosine_of(1, j, n);
        break;
      case Window::kBlackmanHarris:
        h = 0.35875 - 0.48829 * cosine_of(1, j, n) +
            0.14128 * cosine_of(2, j, n) - 0.01168 * cosine_of(3, j, n);
        break;
      case Window::kRect:
        break;
    }
    w[static_cast<std::size_t>(j)] =
        static_cast<std::int32_t>(std::round(kWindowScale * h));
  }
  return w;
}

namespace engine {
namespace {

// Two doubles, sine and cosine side by side, as one vector of the
// compiler's (GCC's and Clang's vector extension, on every architecture):
// one load gives both entries, one multiply and one add serve both sums.
using Pair = double __attribute__((vector_size(16)));

// The reference entries as pairs.
const Pair* entry_table() {
  static const std::vector<Pair> table = [] {
    const std::int16_t* s = reference_sine_table();
    const std::int16_t* c = reference_cosine_table();
    std::vector<Pair> t(kSampleRate);
    for (int r = 0; r < kSampleRate; ++r) t[r] = Pair{1.0 * s[r], 1.0 * c[r]};
    return t;
  }();
  return table.data();
}

constexpr int kBases = kHalfRate / 2 + 1;  // 0..5512
// Bases a lane group walks at once: their running sums stay in registers.
constexpr int kLanes = 4;
// Bases of one piece of work: enough to amortise its weighted samples, few
// enough that one frame still gives every thread some.
constexpr int kPieceBases = 64;
constexpr int kPiecesPerFrame = (kBases + kPieceBases - 1) / kPieceBases;
// Samples summed in doubles before the int64 totals take them: 256 terms of
// each parity.
constexpr std::int64_t kChunk = 512;
// A (sample, base) term costs about this many of the classic kernel's steps
// (engine/team.h's unit of work): some 0.9 ns on one core, against 0.06.
constexpr std::int64_t kStepsPerTerm = 14;

// Stores the sums of base b and of its partner 11025 - b.
void store_pair(int b, std::int64_t se, std::int64_t so, std::int64_t ce,
                std::int64_t co, std::int64_t* sine, std::int64_t* cosine) {
  if (b >= kBases) return;  // padding lane
  if (b >= kLowestFrequency) {
    sine[b - kLowestFrequency] = se + so;
    cosine[b - kLowestFrequency] = ce + co;
  }
  sine[kHalfRate - b - kLowestFrequency] = so - se;
  cosine[kHalfRate - b - kLowestFrequency] = ce - co;
}

// Bases first..first + kLanes - 1 over the weighted samples y[0..length).
void lane_group(const double* y, std::int64_t length, int first,
                std::int64_t* sine, std::int64_t* cosine) {
  // The entry's offset in bytes, kept by increments: no division, and no
  // scaling of an index at every load.
  const char* table = reinterpret_cast<const char*>(entry_table());
  constexpr std::ptrdiff_t kPeriod = std::ptrdiff_t{kSampleRate} * sizeof(Pair);
  std::ptrdiff_t step[kLanes];
  std::ptrdiff_t r[kLanes];
  std::int64_t total[kLanes][4] = {};  // even sine, odd sine, even cos, odd cos
  for (int l = 0; l < kLanes; ++l) {
    step[l] = std::ptrdiff_t{first + l} * std::ptrdiff_t{sizeof(Pair)};
    r[l] = 0;
  }
  const auto entry = [&](int l) {
    return *reinterpret_cast<const Pair*>(table + r[l]);
  };
  const auto advance = [&](int l) {
    r[l] += step[l];
    if (r[l] >= kPeriod) r[l] -= kPeriod;
  };
  for (std::int64_t c = 0; c < length; c += kChunk) {
    const std::int64_t end = std::min(length, c + kChunk);
    Pair even[kLanes] = {};
    Pair odd[kLanes] = {};
    std::int64_t j = c;
    for (; j + 1 < end; j += 2) {
      const Pair ye = Pair{y[j], y[j]};
      const Pair yo = Pair{y[j + 1], y[j + 1]};
      for (int l = 0; l < kLanes; ++l) {
        even[l] += ye * entry(l);
        advance(l);
        odd[l] += yo * entry(l);
        advance(l);
      }
    }
    if (j < end) {  // a last, even sample
      const Pair ye = Pair{y[j], y[j]};
      for (int l = 0; l < kLanes; ++l) {
        even[l] += ye * entry(l);
        advance(l);
      }
    }
    for (int l = 0; l < kLanes; ++l) {
      total[l][0] += static_cast<std::int64_t>(even[l][0]);
      total[l][1] += static_cast<std::int64_t>(odd[l][0]);
      total[l][2] += static_cast<std::int64_t>(even[l][1]);
      total[l][3] += static_cast<std::int64_t>(odd[l][1]);
    }
  }
  for (int l = 0; l < kLanes; ++l) {
    store_pair(first + l, total[l][0], total[l][1], total[l][2], total[l][3],
               sine, cosine);
  }
}

}  // namespace

Target compute_linear(Target /*target*/, int threads,
                      const LinearFrames& frames, std::int64_t* sine,
                      std::int64_t* cosine, ProgressSink* sink,
                      const std::atomic<bool>* cancel, int start_limit) {
  const std::int64_t length = frames.length;
  if (length < 1 || length > kLongestLinearFrame) {
    throw std::invalid_argument("linear frame length out of range");
  }
  if (frames.count < 0) {
    throw std::invalid_argument("negative linear frame count");
  }
  if (frames.count > INT_MAX / kPiecesPerFrame) {
    throw std::length_error("too many linear frames for one call");
  }
  entry_table();  // built before the team starts
  const int pieces = static_cast<int>(frames.count) * kPiecesPerFrame;
  const std::int64_t work = frames.count * length * kBases * kStepsPerTerm;
  run_team<double>(
      threads, start_limit, pieces, work, static_cast<std::size_t>(length),
      sink, cancel, [&](int piece, double* y) {
        const std::int64_t i = piece / kPiecesPerFrame;
        const int first = piece % kPiecesPerFrame * kPieceBases;
        const std::int16_t* x = frames.samples + frames.starts[i];
        for (std::int64_t j = 0; j < length; ++j) {
          y[j] = static_cast<double>(frames.weights[j] * std::int32_t{x[j]});
        }
        std::int64_t* s = sine + i * kEntryCount;
        std::int64_t* c = cosine + i * kEntryCount;
        const int last = std::min(kBases, first + kPieceBases);
        for (int b = first; b < last && !detail::cancelled(cancel);
             b += kLanes) {
          lane_group(y, length, b, s, c);
        }
      });
  return Target::kScalar;
}

}  // namespace engine
}  // namespace dodudov
