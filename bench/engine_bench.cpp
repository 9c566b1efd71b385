// Engine throughput: ns per (frequency, sample) step for each target on one
// core, and the whole computation on all cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/engine.h"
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

void run(benchmark::State& state, Target target, int threads,
         const std::vector<std::int8_t>& s) {
  std::vector<std::int64_t> c(dodudov::kEntryCount);
  for (auto _ : state) {
    dodudov::engine::compute(target, threads, s.data(),
                             static_cast<std::int64_t>(s.size()), c.data());
    benchmark::DoNotOptimize(c.data());
  }
  const double steps =
      static_cast<double>(s.size()) * dodudov::kEntryCount * state.iterations();
  state.counters["ns_per_step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] =
      threads > 0 ? threads : dodudov::engine::default_threads();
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

void register_all() {
  benchmark::RegisterBenchmark("single_core/literal/noise_10ms", literal)
      ->Unit(benchmark::kMillisecond);
  static const auto noise_1s = noise(22050);
  static const auto noise_10s = noise(220500);
  static const auto tone_1s = tone(22050);
  for (const Target t : dodudov::engine::available_targets()) {
    const std::string name = dodudov::engine::target_name(t);
    benchmark::RegisterBenchmark(("single_core/" + name + "/noise_1s").c_str(),
                                 run, t, 1, noise_1s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("single_core/" + name + "/noise_10s").c_str(),
                                 run, t, 1, noise_10s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("single_core/" + name + "/tone_1s").c_str(),
                                 run, t, 1, tone_1s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("all_cores/" + name + "/noise_1s").c_str(),
                                 run, t, 0, noise_1s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("all_cores/" + name + "/noise_10s").c_str(),
                                 run, t, 0, noise_10s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("all_cores/" + name + "/tone_1s").c_str(),
                                 run, t, 0, tone_1s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const Target best = dodudov::engine::available_targets().back();
  for (int threads = 1; threads <= dodudov::engine::default_threads();
       threads *= 2) {
    benchmark::RegisterBenchmark(
        ("scaling/" + std::string(dodudov::engine::target_name(best)) +
         "/noise_10s/" + std::to_string(threads))
            .c_str(),
        run, best, threads, noise_10s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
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
