// Engine throughput: ns per (frequency, sample) step for each target on one
// core, the magnitude view, the whole computation on all cores, and how it
// scales with the team; the same for the linear sums over windowed frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/linear.h"
#include "tests/literal_reference.h"

namespace {

using dodudov::engine::Target;

// Noise without zero samples, so that no step can be skipped.
std::vector<std::int8_t> noise(std::int64_t n) {
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> value(-128, 126);
  std::vector<std::int8_t> s(static_cast<std::size_t>(n));
  for (auto& x : s) {
    const int v = value(gen);
    x = static_cast<std::int8_t>(v >= 0 ? v + 1 : v);
  }
  return s;
}

std::vector<std::int8_t> tone(std::int64_t n) {
  std::vector<std::int8_t> s(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    s[j] = static_cast<std::int8_t>(
        std::lround(100 * std::sin(2 * M_PI * 1000 * j / 22050.0)));
  }
  return s;
}

// Steps count (frequency, sample) pairs of the classic analysis; with the
// quadrature (the magnitude view) each step does twice the work.
void run(benchmark::State& state, Target target, int threads,
         const std::vector<std::int8_t>& s, bool quadrature) {
  std::vector<std::int64_t> c(dodudov::kEntryCount);
  std::vector<std::int64_t> q(dodudov::kEntryCount);
  std::vector<std::uint8_t> bytes(s.size());  // the analyser's, x + 128
  for (std::size_t j = 0; j < s.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(s[j] + 128);
  }
  for (auto _ : state) {
    dodudov::engine::compute(target, threads, bytes.data(),
                             static_cast<std::int64_t>(bytes.size()), c.data(),
                             quadrature ? q.data() : nullptr);
    benchmark::DoNotOptimize(c.data());
    benchmark::DoNotOptimize(q.data());
  }
  const double steps =
      static_cast<double>(s.size()) * dodudov::kEntryCount * state.iterations();
  state.counters["ns_per_step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] =
      threads > 0 ? threads : dodudov::engine::available_cores();
}

// Frames of 93 ms every 10 ms over seconds of noise, sine only, as the
// framed sine listing asks: one compute() per frame, or compute_frames() in
// batches of a few hundred frames.
void frames(benchmark::State& state, Target target, int threads,
            const std::vector<std::int8_t>& s, bool batched) {
  constexpr std::int64_t kLength = 2051;
  constexpr std::int64_t kHop = 220;
  constexpr std::int64_t kBatch = 256;
  std::vector<std::uint8_t> bytes(s.size());
  for (std::size_t j = 0; j < s.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(s[j] + 128);
  }
  std::vector<std::int64_t> starts;
  for (std::int64_t j = 0; j + kLength <= static_cast<std::int64_t>(s.size());
       j += kHop) {
    starts.push_back(j);
  }
  const auto count = static_cast<std::int64_t>(starts.size());
  std::vector<std::int64_t> c(static_cast<std::size_t>(kBatch) *
                              dodudov::kEntryCount);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < count; i += batched ? kBatch : 1) {
      if (batched) {
        dodudov::engine::compute_frames(
            target, threads, bytes.data(), starts.data() + i,
            std::min(kBatch, count - i), kLength, c.data(), nullptr, nullptr);
      } else {
        dodudov::engine::compute(target, threads, bytes.data() + starts[i],
                                 kLength, c.data());
      }
      benchmark::DoNotOptimize(c.data());
    }
  }
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(count) * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] =
      threads > 0 ? threads : dodudov::engine::available_cores();
}

// The rules evaluated literally (extended-precision sine per step), on a
// short input: the cost the engine is measured against.
void literal(benchmark::State& state) {
  const auto s = noise(220);
  for (auto _ : state) {
    auto c = dodudov::testing::literal_coefficients(s, 20, 11025);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(s.size()) * dodudov::kEntryCount * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The linear sums of frames (hops of 10 ms) at one rate under a Hann
// window, on one target: ns per (frame sample, frequency) term, sine and
// cosine together.
void linear(benchmark::State& state, Target target, int threads,
            std::int64_t length, std::int64_t frames, int rate) {
  const std::int64_t hop = rate / 100;
  std::vector<std::int16_t> x(static_cast<std::size_t>(length + hop * frames));
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (auto& v : x) v = static_cast<std::int16_t>(value(gen));
  std::vector<std::int64_t> starts;
  for (std::int64_t i = 0; i < frames; ++i) starts.push_back(hop * i);
  const auto w = dodudov::window_weights(dodudov::Window::kHann, length);
  const dodudov::engine::LinearFrames in{x.data(), starts.data(), frames,
                                         length,   w.data(),      rate};
  const std::int64_t entries = dodudov::linear_entry_count(rate);
  std::vector<std::int64_t> s(static_cast<std::size_t>(frames * entries));
  std::vector<std::int64_t> c(s.size());
  for (auto _ : state) {
    dodudov::engine::compute_linear(target, threads, in, s.data(), c.data(),
                                    nullptr);
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(length * frames * entries) *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] =
      threads > 0 ? threads : dodudov::engine::available_cores();
}

// Frames of a second and of 93 ms (2051 samples), a batch of the analysis's
// size, on every target; more threads on the best one. At the higher rates
// (the same durations in more samples) the best target alone: a term costs
// about the same, a frame more as the rate's square.
void register_linear() {
  const auto add = [](Target target, int threads, std::int64_t length,
                      std::int64_t frames, int rate = dodudov::kSampleRate) {
    std::string name =
        std::string("linear/") + dodudov::engine::target_name(target) +
        "/length_" + std::to_string(length) + "/frames_" +
        std::to_string(frames) + "/threads_" + std::to_string(threads);
    if (rate != dodudov::kSampleRate) name += "/rate_" + std::to_string(rate);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), linear, target,
                                           threads, length, frames, rate);
    b->Unit(benchmark::kMillisecond);
    if (threads != 1) b->UseRealTime();
  };
  const Target best = dodudov::engine::best_target();
  const std::int64_t second = dodudov::longest_linear_frame(22050);
  for (const Target target : dodudov::engine::available_targets()) {
    add(target, 1, second, 1);
    add(target, 1, 2205, 1);
    add(target, 1, 2051, 128);
  }
  add(best, 1, 2051, 64);
  add(best, 1, second, 16);
  for (int threads = 2; threads <= dodudov::engine::available_cores();
       threads *= 2) {
    add(best, threads, second, 16);
    add(best, threads, 2051, 64);
  }
  add(best, 12, 2051, 128);
  // Whole-file sounds of 1, 1.5 and 3 s: a lone frame is swept straight
  // over the table, more are packed.
  for (const std::int64_t frames : {1, 2, 5}) {
    add(best, 1, second, frames);
    add(best, dodudov::engine::available_cores(), second, frames);
  }
  add(best, 12, second, 64);
  // The rates: a batch of 93 ms frames on one core and on all, and a lone
  // frame of a second (the direct sweep where gathers are native) on all;
  // at 22050 the cases above hold the others.
  for (const int rate : {22050, 44100, 48000, 96000}) {
    const std::int64_t length = (2051 * std::int64_t{rate} + 11025) / 22050;
    const int cores = dodudov::engine::available_cores();
    add(best, cores, length, 128, rate);
    if (rate == dodudov::kSampleRate) continue;
    add(best, 1, length, 128, rate);
    add(best, cores, dodudov::longest_linear_frame(rate), 1, rate);
  }
}

void register_all() {
  register_linear();
  if (dodudov::testing::kLiteralReference) {
    benchmark::RegisterBenchmark("single_core/literal/noise_10ms", literal)
        ->Unit(benchmark::kMillisecond);
  }
  static const auto noise_01s = noise(2205);
  static const auto noise_1s = noise(22050);
  static const auto noise_10s = noise(220500);
  static const auto tone_1s = tone(22050);
  struct Input {
    const char* name;
    const std::vector<std::int8_t>* samples;
  };
  const Input inputs[] = {{"noise_1s", &noise_1s},
                          {"noise_10s", &noise_10s},
                          {"tone_1s", &tone_1s}};
  const auto add = [](const std::string& name, Target t, int threads,
                      const std::vector<std::int8_t>& s, bool quadrature) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), run, t, threads, s,
                                           quadrature);
    b->Unit(benchmark::kMillisecond);
    // One core: its own CPU time, which other load disturbs least.
    if (threads != 1) b->UseRealTime();
  };
  for (const Target t : dodudov::engine::available_targets()) {
    const std::string target = dodudov::engine::target_name(t);
    for (const Input& in : inputs) {
      add("single_core/" + target + "/" + in.name, t, 1, *in.samples, false);
    }
  }
  // The magnitude view (sine and quadrature) against the classic analysis,
  // and the whole machine, on the best target.
  const Target best = dodudov::engine::best_target();
  const std::string target = dodudov::engine::target_name(best);
  for (const Input& in : inputs) {
    add("single_core_magnitude/" + target + "/" + in.name, best, 1, *in.samples,
        true);
  }
  for (const Input& in : inputs) {
    add("all_cores/" + target + "/" + in.name, best, 0, *in.samples, false);
  }
  static const auto noise_3s = noise(3 * 22050);
  for (const bool batched : {false, true}) {
    for (const int threads : {1, 0}) {
      auto* b = benchmark::RegisterBenchmark(
          (std::string("frames/") + target + "/noise_3s/" +
           (batched ? "batched" : "one_by_one") +
           (threads == 1 ? "/one_core" : "/all_cores"))
              .c_str(),
          frames, best, threads, noise_3s, batched);
      b->Unit(benchmark::kMillisecond);
      if (threads != 1) b->UseRealTime();
    }
  }
  // Batched frames on the other vector targets on one core too, and how
  // they scale with the team.
  for (const Target t : dodudov::engine::available_targets()) {
    if (t == best || t == Target::kScalar) continue;  // above; seconds each
    auto* b = benchmark::RegisterBenchmark(
        (std::string("frames/") + dodudov::engine::target_name(t) +
         "/noise_3s/batched/one_core")
            .c_str(),
        frames, t, 1, noise_3s, true);
    b->Unit(benchmark::kMillisecond);
  }
  for (const int threads : {4, 12}) {
    if (threads > dodudov::engine::available_cores()) continue;
    auto* b = benchmark::RegisterBenchmark(
        ("frames_scaling/" + target + "/noise_3s/" + std::to_string(threads))
            .c_str(),
        frames, best, threads, noise_3s, true);
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
  }
  // Where more threads stop paying for their start: a tenth of a second and
  // one second at growing team sizes.
  for (int threads = 1; threads <= dodudov::engine::available_cores();
       threads *= 2) {
    add("scaling/" + target + "/noise_0.1s/" + std::to_string(threads), best,
        threads, noise_01s, false);
    add("scaling/" + target + "/noise_1s/" + std::to_string(threads), best,
        threads, noise_1s, false);
    add("scaling/" + target + "/noise_10s/" + std::to_string(threads), best,
        threads, noise_10s, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
