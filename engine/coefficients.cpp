// Coefficient engine: the exact integer form of the sine correlation, run
// across frequencies in SIMD lanes and across cores. The kernel
// (coefficient_kernel-inl.h) is compiled here once for each of Highway's
// targets; the code below the HWY_ONCE line is compiled once and chooses
// between them at run time.

#include "engine/target_selection.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/coefficients.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// Each target's kernel, then (once) the dispatch.
#include "engine/coefficient_kernel-inl.h"
#include "hwy/highway.h"

#if HWY_ONCE

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/cpu_targets.h"
#include "engine/engine.h"
#include "engine/engine_detail.h"
#include "engine/progress.h"
#include "engine/step.h"
#include "engine/tables.h"
#include "engine/target_list.h"
#include "engine/team.h"

namespace dodudov {
namespace engine {

namespace detail {

void store_pair(std::int32_t f, std::int64_t low, std::int64_t high,
                std::int64_t* coefficients) {
  if (f > kBaseFrequencies) return;  // padding lane
  if (f >= kLowestFrequency) coefficients[f - kLowestFrequency] = low;
  coefficients[kHighestFrequency - f - kLowestFrequency] = high;
}

namespace {

// (j * f) mod 22050 for any j.
std::int32_t remainder_at(std::int64_t j, std::int32_t f) {
  return static_cast<std::int32_t>((j % kSampleRate) * f % kSampleRate);
}

}  // namespace

void finish_lane_wide(const Spans& spans, std::size_t k, std::int64_t j,
                      std::int32_t f, LaneSums sums, std::int64_t* sine,
                      std::int64_t* quadrature) {
  const std::int8_t* table = quantised_sine_table();
  const std::int32_t* step_floor = step_floor_table() + kMaxStepProduct;
  const auto advance = [f](std::int32_t& r) {
    r += f;
    if (r >= kSampleRate) r -= kSampleRate;
  };
  for (; k < spans.count; ++k) {
    if (j < spans.span[k].begin) j = spans.span[k].begin;
    std::int32_t r = remainder_at(j, f);
    std::int32_t rq = (r + 5512) % kSampleRate;
    for (; j < spans.span[k].end; ++j) {
      const std::int8_t x = sample_value(spans.samples[j]);
      const std::int32_t p = table[r] * x;
      sums.sine_low = accumulate_step(sums.sine_low, p, step_floor[p]);
      const std::int32_t ph = (j & 1) ? p : -p;
      sums.sine_high = accumulate_step(sums.sine_high, ph, step_floor[ph]);
      advance(r);
      if (quadrature == nullptr) continue;
      const std::int32_t q = table[rq] * x;
      sums.quad_low = accumulate_step(sums.quad_low, q, step_floor[q]);
      const std::int32_t qh = (j & 1) ? -q : q;
      sums.quad_high = accumulate_step(sums.quad_high, qh, step_floor[qh]);
      advance(rq);
    }
  }
  store_pair(f, sums.sine_low, sums.sine_high, sine);
  if (quadrature != nullptr) {
    store_pair(f, sums.quad_low, sums.quad_high, quadrature);
  }
}

}  // namespace detail

namespace {

using detail::kBaseFrequencies;
using detail::kRowCount;
using detail::Span;
using detail::Spans;

// Shorter runs of silence are cheaper to step through than to skip.
constexpr std::int64_t kMinSkippedSilence = 256;

std::vector<Span> find_spans(const std::uint8_t* samples, std::int64_t n) {
  std::vector<Span> spans;
  std::int64_t j = 0;
  while (j < n) {
    while (j < n && samples[j] == kSilentByte) ++j;  // leading silence
    if (j == n) break;
    const std::int64_t begin = j;
    std::int64_t end = j;
    std::int64_t zeros = 0;
    for (; j < n && zeros < kMinSkippedSilence; ++j) {
      if (samples[j] == kSilentByte) {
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

// The engine's targets (engine/target_list.h), each with its kernel.
struct TargetInfo {
  Target target;
  std::int64_t bits;
  void (*compute_group)(const detail::Spans&, std::int32_t, std::int8_t*,
                        std::int64_t*, std::int64_t*, const std::atomic<bool>*);
  std::int32_t (*group_lanes)(bool);
  std::int64_t (*compiled_target)();
  void (*build_group_rows)(std::int32_t, std::int64_t, bool, std::int8_t*);
  void (*run_group)(const detail::Spans&, std::int32_t, std::int8_t*,
                    std::int64_t*, std::int64_t*, const std::atomic<bool>*);
};

#define DODUDOV_TARGET_INFO(target, bits, name)                       \
  {                                                                   \
    target, bits, &name::ComputeGroup, &name::GroupLanes,             \
        &name::CompiledTarget, &name::BuildGroupRows, &name::RunGroup \
  }

constexpr TargetInfo kTargets[] = {
    DODUDOV_FOR_EACH_TARGET(DODUDOV_TARGET_INFO)};

#undef DODUDOV_TARGET_INFO

const TargetInfo& info_of(Target target) {
  for (const TargetInfo& info : kTargets) {
    if (info.target == target) return info;
  }
  return kTargets[0];
}

}  // namespace

std::int64_t compiled_targets() {
  std::int64_t bits = 0;
  for (const TargetInfo& info : kTargets) bits |= info.bits;
  return bits;
}

std::vector<Target> available_targets(std::int64_t cpu_targets) {
  const std::int64_t supported = cpu_targets | kTargets[0].bits;
  std::vector<Target> found;
  // Each checked to reach code compiled for it.
  for (const TargetInfo& info : kTargets) {
    if ((info.bits & supported) != 0 && info.compiled_target() == info.bits) {
      found.push_back(info.target);
    }
  }
  return found;
}

namespace {

const std::vector<Target>& available() {
  static const std::vector<Target> targets =
      available_targets(detect_cpu_targets());
  return targets;
}

// Laying out one row entry costs about as much as seven steps.
constexpr std::int64_t kStepsPerRowEntry = 7;

// The quadrature of 11025 Hz, which no base frequency carries: its entries
// are T[5513] = 127 on even samples and T[16538] = -127 on odd ones.
std::int64_t quadrature_of_highest(const std::vector<Span>& spans,
                                   const std::uint8_t* samples) {
  const std::int32_t* step_floor = step_floor_table() + kMaxStepProduct;
  std::int64_t sum = 0;
  for (const Span& span : spans) {
    for (std::int64_t j = span.begin; j < span.end; ++j) {
      const std::int32_t p = ((j & 1) ? -127 : 127) * sample_value(samples[j]);
      sum = accumulate_step(sum, p, step_floor[p]);
    }
  }
  return sum;
}

}  // namespace

const char* target_name(Target target) {
  switch (target) {
    case Target::kScalar:
      return "scalar";
    case Target::kSse4:
      return "sse4";
    case Target::kAvx2:
      return "avx2";
    case Target::kAvx3:
      return "avx3";
    case Target::kAvx3Dl:
      return "avx3_dl";
    case Target::kNeon:
      return "neon";
    case Target::kWasm:
      return "wasm";
  }
  return "unknown";
}

std::vector<Target> available_targets() { return available(); }

int available_cores() {
#if !defined(__EMSCRIPTEN__)  // no CPU affinity there
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    return std::max(1, CPU_COUNT(&cpus));
  }
#endif
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

std::optional<Target> find_target(std::string_view name) {
  for (const Target t : available()) {
    if (name == target_name(t)) return t;
  }
  return std::nullopt;
}

Target best_target() { return available().back(); }

Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* sine, std::int64_t* quadrature,
               ProgressSink* sink, const std::atomic<bool>* cancel,
               int start_limit) {
  for (int k = 0; k < kEntryCount; ++k) {
    sine[k] = 0;
    if (quadrature != nullptr) quadrature[k] = 0;
  }
  // A target this CPU cannot run falls back to the portable one.
  if (!find_target(target_name(target))) target = Target::kScalar;
  const std::vector<Span> found = find_spans(samples, n);
  const Spans spans{samples, found.data(), found.size()};
  const TargetInfo& kernel = info_of(target);
  const auto compute_group = kernel.compute_group;
  const int lanes = kernel.group_lanes(quadrature != nullptr);
  const std::size_t row_bytes = static_cast<std::size_t>(kRowCount) *
                                static_cast<std::size_t>(lanes) *
                                (quadrature != nullptr ? 3 : 1);
  std::int64_t sounding = 0;
  for (const Span& span : found) sounding += span.end - span.begin;
  const std::int64_t steps =
      sounding * kEntryCount * (quadrature != nullptr ? 2 : 1);
  const int groups =
      found.empty() ? 0 : (detail::kOddBases + lanes - 1) / lanes;
  std::int64_t row_entries = 0;
  for (int i = 0; i < groups; ++i) {
    row_entries +=
        detail::rows_needed(1 + 2 * i * lanes, found.back().end - 1) * lanes;
  }
  run_team(
      threads, start_limit, groups, steps + kStepsPerRowEntry * row_entries,
      row_bytes, sink, cancel, [&](int i, std::int8_t* rows) {
        compute_group(spans, 1 + 2 * i * lanes, rows, sine, quadrature, cancel);
      });
  if (quadrature != nullptr && !detail::cancelled(cancel)) {
    quadrature[kHighestFrequency - kLowestFrequency] =
        quadrature_of_highest(found, samples);
  }
  return kernel.target;
}

namespace {

// The work of one group of odd frequencies over one sample, in steps: its
// lanes at every power-of-two multiple that is still a base frequency.
std::int64_t group_steps(std::int32_t g_first, std::int64_t lanes) {
  std::int64_t steps = 0;
  for (std::int64_t s = 1; s <= detail::largest_stride(g_first); s *= 2) {
    steps += std::min(lanes, (kBaseFrequencies / s - g_first) / 2 + 1);
  }
  return steps;
}

// A piece of the frames' work: frames [begin, end) of one group.
struct FramePiece {
  int group;
  std::int64_t begin;
  std::int64_t end;
};

// About this many pieces per member of the team: enough that the members
// finish together although the groups of low frequencies, which hold many
// multiples, weigh several times as much as the others.
constexpr std::int64_t kPiecesPerMember = 8;

}  // namespace

Target compute_frames(Target target, int threads, const std::uint8_t* samples,
                      const std::int64_t* starts, std::int64_t count,
                      std::int64_t length, std::int64_t* sine,
                      std::int64_t* quadrature, ProgressSink* sink,
                      const std::atomic<bool>* cancel, int start_limit) {
  const bool quad = quadrature != nullptr;
  count = std::max<std::int64_t>(0, count);
  const auto frames = static_cast<std::size_t>(count);
  std::fill(sine, sine + count * kEntryCount, 0);
  if (quad) std::fill(quadrature, quadrature + count * kEntryCount, 0);
  if (!find_target(target_name(target))) target = Target::kScalar;
  const TargetInfo& kernel = info_of(target);
  std::vector<std::vector<Span>> found(frames);
  std::int64_t sounding = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    found[i] = find_spans(samples + starts[i], length);
    for (const Span& span : found[i]) sounding += span.end - span.begin;
  }
  const int lanes = kernel.group_lanes(quad);
  const int groups =
      sounding == 0 ? 0 : (detail::kOddBases + lanes - 1) / lanes;
  const std::size_t row_bytes = static_cast<std::size_t>(kRowCount) *
                                static_cast<std::size_t>(lanes) *
                                (quad ? 3 : 1);
  // Each group's rows are laid out once, by the first member to need them,
  // and read by every member that takes frames of that group.
  std::int64_t row_entries = 0;
  std::vector<std::int64_t> weight(static_cast<std::size_t>(groups));
  std::int64_t total_weight = 0;
  for (int g = 0; g < groups; ++g) {
    const auto g_first = static_cast<std::int32_t>(1 + 2 * g * lanes);
    row_entries += detail::rows_needed(g_first, length - 1) * lanes;
    weight[static_cast<std::size_t>(g)] = group_steps(g_first, lanes);
    total_weight += weight[static_cast<std::size_t>(g)];
  }
  const std::int64_t steps = sounding * kEntryCount * (quad ? 2 : 1);
  const std::int64_t work = steps + kStepsPerRowEntry * row_entries;
  const int members =
      threads > 0 ? std::min(threads, 64) : std::min(available_cores(), 64);
  // Pieces of about equal weight, whole groups' frames cut into runs of
  // frames; heavy groups first, so that none is left to run alone.
  std::vector<FramePiece> pieces;
  const std::int64_t wanted = kPiecesPerMember * members;
  for (int g = 0; g < groups; ++g) {
    const std::int64_t cuts = std::clamp<std::int64_t>(
        (weight[static_cast<std::size_t>(g)] * wanted + total_weight - 1) /
            total_weight,
        1, count);
    for (std::int64_t c = 0; c < cuts; ++c) {
      pieces.push_back({g, count * c / cuts, count * (c + 1) / cuts});
    }
  }
  const std::unique_ptr<std::int8_t[]> rows(
      new std::int8_t[row_bytes * static_cast<std::size_t>(groups)]);
  const std::unique_ptr<std::once_flag[]> laid_out(
      new std::once_flag[static_cast<std::size_t>(groups)]);
  run_team(
      threads, start_limit, static_cast<int>(pieces.size()), work, 0, sink,
      cancel, [&](int i, std::int8_t* /*own*/) {
        const FramePiece& piece = pieces[static_cast<std::size_t>(i)];
        const auto g_first =
            static_cast<std::int32_t>(1 + 2 * piece.group * lanes);
        std::int8_t* group_rows =
            rows.get() + row_bytes * static_cast<std::size_t>(piece.group);
        std::call_once(laid_out[static_cast<std::size_t>(piece.group)], [&] {
          kernel.build_group_rows(g_first, length - 1, quad, group_rows);
        });
        for (std::int64_t f = piece.begin; f < piece.end; ++f) {
          const std::vector<Span>& spans = found[static_cast<std::size_t>(f)];
          if (spans.empty() || detail::cancelled(cancel)) continue;
          const std::uint8_t* frame = samples + starts[f];
          kernel.run_group({frame, spans.data(), spans.size()}, g_first,
                           group_rows, sine + f * kEntryCount,
                           quad ? quadrature + f * kEntryCount : nullptr,
                           cancel);
          if (quad && piece.group == 0 && !detail::cancelled(cancel)) {
            quadrature[f * kEntryCount + kHighestFrequency - kLowestFrequency] =
                quadrature_of_highest(spans, frame);
          }
        }
      });
  return kernel.target;
}

Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* sine, std::int64_t* quadrature) {
  return compute(target, threads, samples, n, sine, quadrature, nullptr);
}

Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* coefficients) {
  return compute(target, threads, samples, n, coefficients, nullptr, nullptr);
}

}  // namespace engine

engine::Target compute_coefficients(engine::Target target, int threads,
                                    const std::uint8_t* samples, std::int64_t n,
                                    std::int64_t* coefficients,
                                    ProgressSink& sink) {
  sink.report(Progress::kCoefficientsInitialised, 0);  // compute clears them
  return engine::compute(target, threads, samples, n, coefficients, nullptr,
                         &sink);
}

}  // namespace dodudov

#endif  // HWY_ONCE
