// The linear sums: the reference tables and window weights, compiled once,
// and the kernel (linear_kernel-inl.h), compiled once for each of
// Highway's targets, with the dispatch that chooses between them. Built
// with -ffp-contract=off for the tables and weights, whose rounding must be
// the same everywhere; the kernel's double arithmetic is exact regardless.

#include "engine/target_selection.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/linear.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// Each target's kernel, then (once) the rest.
#include "engine/linear_kernel-inl.h"
#include "hwy/highway.h"

#if HWY_ONCE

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
#include "engine/linear.h"
#include "engine/portable_math.h"
#include "engine/progress.h"
#include "engine/target_list.h"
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

using linear_detail::kBases;
using linear_detail::kGroupFrames;

// The reference tables as (sine, cosine) pairs of doubles, the kernel's
// operands. Built once, never freed.
const double* entry_pairs() {
  static const std::vector<double> pairs = [] {
    const std::int16_t* s = reference_sine_table();
    const std::int16_t* c = reference_cosine_table();
    std::vector<double> p(std::size_t{2} * kSampleRate);
    for (std::size_t r = 0; r < kSampleRate; ++r) {
      p[2 * r] = s[r];
      p[2 * r + 1] = c[r];
    }
    return p;
  }();
  return pairs.data();
}

// The same entries as words, the sine in the low 16 bits and the cosine in
// the high 16 bits, for the kernel's gathers. Built once, never freed.
const std::int32_t* entry_words() {
  static const std::vector<std::int32_t> words = [] {
    const std::int16_t* s = reference_sine_table();
    const std::int16_t* c = reference_cosine_table();
    std::vector<std::int32_t> v(kSampleRate);
    for (std::size_t r = 0; r < kSampleRate; ++r) {
      const std::uint32_t low = static_cast<std::uint16_t>(s[r]);
      const std::uint32_t high = static_cast<std::uint16_t>(c[r]);
      v[r] = static_cast<std::int32_t>(low | (high << 16));
    }
    return v;
  }();
  return words.data();
}

// The engine's targets (engine/target_list.h), each with its linear kernel.
struct LinearKernel {
  Target target;
  std::int64_t bits;
  std::int64_t (*compiled_target)();
  std::int64_t (*direct_frames)();
  std::int64_t (*piece_bases)();
  std::size_t (*scratch_bytes)();
  void (*piece)(const linear_detail::Job&, std::int64_t, std::int64_t,
                unsigned char*);
};

#define DODUDOV_LINEAR_KERNEL(target, bits, name)                              \
  {                                                                            \
    target, bits, &name::LinearTarget, &name::LinearDirectFrames,              \
        &name::LinearPieceBases, &name::LinearScratchBytes, &name::LinearPiece \
  }

constexpr LinearKernel kKernels[] = {
    DODUDOV_FOR_EACH_TARGET(DODUDOV_LINEAR_KERNEL)};

#undef DODUDOV_LINEAR_KERNEL

// The kernel of an available target; the portable one for any other.
const LinearKernel& kernel_of(Target target) {
  if (find_target(target_name(target))) {
    for (const LinearKernel& k : kKernels) {
      if (k.target == target && k.compiled_target() == k.bits) return k;
    }
  }
  return kKernels[0];
}

// A (sample, base) term, two multiply-adds, costs about one of the classic
// kernel's steps (engine/team.h's unit of work) on AVX-512, a few on
// narrower vectors.
constexpr std::int64_t kStepsPerTerm = 2;
// Packing a group's rows costs about as much as sweeping this many frames
// over them: a lone frame is mostly packing, and worth a team much sooner
// than its frame count says.
constexpr std::int64_t kPackingFrames = 16;
// A frame swept directly over the table costs about this many times its
// sweep over packed rows.
constexpr std::int64_t kDirectCost = 10;

}  // namespace

Target compute_linear(Target target, int threads, const LinearFrames& frames,
                      std::int64_t* sine, std::int64_t* cosine,
                      ProgressSink* sink, const std::atomic<bool>* cancel,
                      int start_limit) {
  const std::int64_t length = frames.length;
  if (length < 1 || length > kLongestLinearFrame) {
    throw std::invalid_argument("linear frame length out of range");
  }
  if (frames.count < 0) {
    throw std::invalid_argument("negative linear frame count");
  }
  if (frames.rate != kSampleRate) {
    throw std::invalid_argument("linear rate not supported yet");
  }
  const LinearKernel& kernel = kernel_of(target);
  const std::int64_t per_piece = kernel.piece_bases();
  const std::int64_t spans = (kBases + per_piece - 1) / per_piece;
  const std::int64_t groups = (frames.count + kGroupFrames - 1) / kGroupFrames;
  if (groups > INT_MAX / spans) {
    throw std::length_error("too many linear frames for one call");
  }
  // The weighted frames, exact in doubles (|w x| <= 2^30), shared by every
  // piece; zeros pad each row to whole vectors.
  const auto n = static_cast<std::size_t>(length);
  const std::int64_t padding = linear_detail::kRowPadding;
  const std::int64_t stride = (length + padding - 1) / padding * padding;
  std::vector<double> y(static_cast<std::size_t>(frames.count * stride));
  for (std::int64_t i = 0; i < frames.count; ++i) {
    const std::int16_t* x = frames.samples + frames.starts[i];
    double* row = y.data() + static_cast<std::size_t>(i * stride);
    for (std::size_t j = 0; j < n; ++j) {
      row[j] = static_cast<double>(frames.weights[j] * std::int32_t{x[j]});
    }
  }
  // Built before the team starts.
  const linear_detail::Job job{y.data(), frames.count,  length,
                               stride,   entry_pairs(), entry_words(),
                               sine,     cosine,        cancel};
  const int pieces = static_cast<int>(groups * spans);
  // The groups' frame-sweeps: the direct ones for a short last group.
  const std::int64_t last = frames.count - (groups - 1) * kGroupFrames;
  const std::int64_t sweeps =
      groups == 0 ? 0
      : last < kernel.direct_frames()
          ? (groups - 1) * (kGroupFrames + kPackingFrames) + last * kDirectCost
          : frames.count + groups * kPackingFrames;
  const std::int64_t work = sweeps * length * kBases * kStepsPerTerm;
  run_team<unsigned char>(
      threads, start_limit, pieces, work, kernel.scratch_bytes(), sink, cancel,
      [&](int piece, unsigned char* scratch) {
        // The highest bases first: the rows of the highest frequencies
        // (bases 0 and up) are the last to be filled.
        kernel.piece(job, piece / spans, spans - 1 - piece % spans, scratch);
      });
  return kernel.target;
}

}  // namespace engine
}  // namespace dodudov

#endif  // HWY_ONCE
