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
#include <map>
#include <memory>
#include <mutex>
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

// round(32767 v), half away from zero.
std::int16_t reference_entry(double v) {
  return static_cast<std::int16_t>(std::round(kReferenceScale * v));
}

// 32767 / 2 rounded away from zero: the entry where sin or cos is 1/2.
constexpr std::int16_t kHalfEntry = (kReferenceScale + 1) / 2;

// One rate's tables: the entries, and the same as the kernel's operands,
// (sine, cosine) pairs of doubles and words (the sine in the low 16 bits,
// the cosine in the high 16 bits, for the kernel's gathers).
struct RateTables {
  std::vector<std::int16_t> sine;
  std::vector<std::int16_t> cosine;
  std::vector<double> pairs;
  std::vector<std::int32_t> words;

  // Entry r has the angle pi n / rate, n = 2r, reduced in integers to the
  // first quadrant, 2n <= rate, with the sign of its quadrant: the tables
  // then have the sine's and cosine's symmetries exactly, on which the
  // kernel's pairs rely. The reduction needs no whole half period, so odd
  // rates take it too. sin and cos are rational in the first quadrant only
  // at 0, 1/2 and 1 (Niven); the halves (6n = rate for the sine, 3n = rate
  // for the cosine) are set in integers, since a rounded argument could tip
  // 16383.5 either way.
  explicit RateTables(int rate) {
    const auto size = static_cast<std::size_t>(rate);
    // n in [0, rate / 2]; only even ones where the rate is even.
    const std::int64_t half = rate / 2;
    const std::int64_t every = rate % 2 == 0 ? 2 : 1;
    std::vector<std::int16_t> first_sine(static_cast<std::size_t>(half + 1));
    std::vector<std::int16_t> first_cosine(first_sine.size());
    for (std::int64_t n = 0; n <= half; n += every) {
      double s = 0;
      double c = 0;
      portable_sin_cos_pi(static_cast<double>(n) / rate, &s, &c);
      const auto at = static_cast<std::size_t>(n);
      first_sine[at] = 6 * n == rate ? kHalfEntry : reference_entry(s);
      first_cosine[at] = 3 * n == rate ? kHalfEntry : reference_entry(c);
    }
    sine.resize(size);
    cosine.resize(size);
    for (std::int64_t r = 0; r < rate; ++r) {
      // sin(-a) = -sin a, cos(-a) = cos a: a in [0, pi], n in [0, rate].
      const bool lower = 2 * r <= rate;
      std::int64_t n = lower ? 2 * r : 2 * (rate - r);
      // sin(pi - a) = sin a, cos(pi - a) = -cos a: a in [0, pi/2].
      const bool second = 2 * n > rate;
      if (second) n = rate - n;
      const auto at = static_cast<std::size_t>(n);
      sine[static_cast<std::size_t>(r)] =
          static_cast<std::int16_t>(lower ? first_sine[at] : -first_sine[at]);
      cosine[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(
          second ? -first_cosine[at] : first_cosine[at]);
    }
    pairs.resize(2 * size);
    words.resize(size);
    for (std::size_t r = 0; r < size; ++r) {
      pairs[2 * r] = sine[r];
      pairs[2 * r + 1] = cosine[r];
      const std::uint32_t low = static_cast<std::uint16_t>(sine[r]);
      const std::uint32_t high = static_cast<std::uint16_t>(cosine[r]);
      words[r] = static_cast<std::int32_t>(low | (high << 16));
    }
  }
};

// Each rate's tables, built at the rate's first use under the lock and
// never freed: the kernels read them without it, since nothing changes a
// table once built and the map's nodes never move.
const RateTables& rate_tables(int rate) {
  if (!is_analysis_rate(rate)) {
    throw std::invalid_argument("reference table rate out of range");
  }
  static std::mutex lock;
  static std::map<int, std::unique_ptr<const RateTables>> built;
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<const RateTables>& tables = built[rate];
  if (!tables) tables = std::make_unique<const RateTables>(rate);
  return *tables;
}

// cos(2 pi k j / n), the argument reduced in integers.
double cosine_of(std::int64_t k, std::int64_t j, std::int64_t n) {
  const std::int64_t m = (k * j) % n;
  return portable_cos_pi(static_cast<double>(2 * m) / static_cast<double>(n));
}

}  // namespace

const std::int16_t* reference_sine_table(int rate) {
  return rate_tables(rate).sine.data();
}

const std::int16_t* reference_cosine_table(int rate) {
  return rate_tables(rate).cosine.data();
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

using linear_detail::kGroupFrames;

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
  if (!is_analysis_rate(frames.rate)) {
    throw std::invalid_argument("linear rate out of range");
  }
  if (length < 1 || length > longest_linear_frame(frames.rate)) {
    throw std::invalid_argument("linear frame length out of range");
  }
  if (frames.count < 0) {
    throw std::invalid_argument("negative linear frame count");
  }
  const linear_detail::Bases bases = linear_detail::bases_of(frames.rate);
  const LinearKernel& kernel = kernel_of(target);
  const std::int64_t per_piece = kernel.piece_bases();
  const std::int64_t spans = (bases.count + per_piece - 1) / per_piece;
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
  const RateTables& tables = rate_tables(frames.rate);
  const linear_detail::Job job{y.data(),
                               frames.count,
                               length,
                               stride,
                               tables.pairs.data(),
                               tables.words.data(),
                               sine,
                               cosine,
                               cancel,
                               frames.rate,
                               linear_entry_count(frames.rate),
                               bases};
  const int pieces = static_cast<int>(groups * spans);
  // The groups' frame-sweeps: the direct ones for a short last group.
  const std::int64_t last = frames.count - (groups - 1) * kGroupFrames;
  const std::int64_t sweeps =
      groups == 0 ? 0
      : last < kernel.direct_frames()
          ? (groups - 1) * (kGroupFrames + kPackingFrames) + last * kDirectCost
          : frames.count + groups * kPackingFrames;
  const std::int64_t work = sweeps * length * bases.count * kStepsPerTerm;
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
