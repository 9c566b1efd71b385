// dodudov-partials: the conversion of a sound file, and the magnitude
// analysis (sine and quadrature) against the classic one (sine only).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "sound/decode.h"
#include "spectrum/magnitude.h"
#include "tests/wav_fixture.h"

namespace {

// Ten seconds of a 16-bit, 44.1 kHz stereo chord with a little noise.
std::string ten_second_wav() {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> noise(-200, 200);
  std::vector<int> frames;
  for (int j = 0; j < 441000; ++j) {
    const double t = j / 44100.0;
    frames.push_back(static_cast<int>(
        std::lround(9000 * std::sin(2 * M_PI * 261.63 * t)) + noise(gen)));
    frames.push_back(static_cast<int>(
        std::lround(9000 * std::sin(2 * M_PI * 392 * t)) + noise(gen)));
  }
  return dodudov::testing::wav(1, 16, 2, 44100,
                               dodudov::testing::pcm16(frames));
}

void conversion(benchmark::State& state) {
  const std::string bytes = ten_second_wav();
  dodudov::ConversionOptions options;
  for (auto _ : state) {
    dodudov::SoundResult r =
        dodudov::convert_sound_bytes(bytes, "bench.wav", options);
    if (!r.ok() || r.sound.samples.size() != 220500) {
      state.SkipWithError("conversion failed");
    }
    benchmark::DoNotOptimize(r.sound.samples.data());
  }
}
BENCHMARK(conversion)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> noise(std::int64_t n) {
  std::mt19937 gen(42);
  std::uniform_int_distribution<int> value(1, 255);
  std::vector<std::uint8_t> s(static_cast<std::size_t>(n));
  for (auto& x : s) x = static_cast<std::uint8_t>(value(gen));
  return s;
}

// Coefficients of 1 s of noise on all cores, with (magnitude) or without
// (classic) the quadrature.
void coefficients(benchmark::State& state, bool magnitude) {
  const std::vector<std::uint8_t> s = noise(22050);
  std::vector<std::int64_t> sine(dodudov::kEntryCount);
  std::vector<std::int64_t> quadrature(dodudov::kEntryCount);
  const dodudov::engine::Target target = dodudov::engine::best_target();
  for (auto _ : state) {
    dodudov::engine::compute(target, 0, s.data(), 22050, sine.data(),
                             magnitude ? quadrature.data() : nullptr);
    benchmark::DoNotOptimize(sine.data());
    benchmark::DoNotOptimize(quadrature.data());
  }
}
BENCHMARK_CAPTURE(coefficients, classic, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(coefficients, magnitude, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole magnitude analysis with peaks, as the program runs it.
void magnitude_peaks(benchmark::State& state) {
  const std::vector<std::uint8_t> s = noise(22050);
  dodudov::SpectrumOptions options;
  options.peaks = true;
  dodudov::NullSink sink;
  for (auto _ : state) {
    const dodudov::Spectrum spectrum =
        dodudov::analyse_spectrum(s.data(), 22050, options, sink);
    benchmark::DoNotOptimize(spectrum.frames.data());
  }
}
BENCHMARK(magnitude_peaks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
