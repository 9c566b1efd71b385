// Long recordings that are mostly silent, described compactly: they reach
// what short inputs cannot (offsets past half the sine period, where the
// engine reads its rows mirrored, and long skipped silences) at the cost of
// their few sounding samples. Silence leaves every sum unchanged, so the
// model below steps through the sounding samples only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/tables.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using dodudov::kEntryCount;

// Chunks of three bytes: a gap of silence (two bytes, little-endian, in
// units of 7 samples so that gaps reach every offset), then one sample.
// Consecutive chunks with gap 0 make sounding runs.
std::vector<std::int8_t> expand(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int8_t> samples;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::size_t gap = 7 * (data[i] | (std::size_t{data[i + 1]} << 8));
    samples.insert(samples.end(), gap, 0);
    samples.push_back(static_cast<std::int8_t>(data[i + 2] ^ 0x80U));
  }
  return samples;
}

std::vector<std::int64_t> model(const std::vector<std::int8_t>& s) {
  struct Sound {
    std::int64_t j;
    std::int32_t sample;
  };
  std::vector<Sound> sounds;
  for (std::size_t j = 0; j < s.size(); ++j) {
    if (s[j] != 0) sounds.push_back({static_cast<std::int64_t>(j), s[j]});
  }
  const std::int8_t* sine = dodudov::quantised_sine_table();
  const std::int32_t* step_floor =
      dodudov::step_floor_table() + dodudov::kMaxStepProduct;
  std::vector<std::int64_t> c(kEntryCount, 0);
  for (int k = 0; k < kEntryCount; ++k) {
    const std::int64_t f = dodudov::kLowestFrequency + k;
    std::int64_t sum = 0;
    for (const Sound& sound : sounds) {
      const std::int32_t p =
          sine[sound.j * f % dodudov::kSampleRate] * sound.sample;
      sum = dodudov::accumulate_step(sum, p, step_floor[p]);
    }
    c[k] = sum;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 3 * 400) return -1;
  const std::vector<std::int8_t> s = expand(data, size);
  // Long enough to pass the sine period many times, small enough to fuzz.
  if (s.size() > 4'000'000) return -1;
  const std::vector<std::int64_t> expected = model(s);
  const int threads = 1 + static_cast<int>(size % 3);
  std::vector<std::uint8_t> bytes(s.size());  // the analyser's, x + 128
  for (std::size_t j = 0; j < s.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(s[j] + 128);
  }
  for (const auto target : dodudov::engine::available_targets()) {
    std::vector<std::int64_t> c(kEntryCount, -1);
    dodudov::engine::compute(target, threads, bytes.data(),
                             static_cast<std::int64_t>(bytes.size()), c.data());
    for (int k = 0; k < kEntryCount; ++k) {
      DODUDOV_FUZZ_CHECK(
          c[k] == expected[k], "%s, %zu samples, %d Hz: %lld, model %lld",
          dodudov::engine::target_name(target), s.size(), k + 20,
          static_cast<long long>(c[k]), static_cast<long long>(expected[k]));
    }
  }
  return 0;
}
