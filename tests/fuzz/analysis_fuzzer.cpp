// A short byte string as the sample file: loading, every engine target and
// normalisation must agree with the scalar reference and keep the levels'
// invariants.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "sound/raw_input.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/scalar_reference.h"

namespace {

using dodudov::kEntryCount;

// Each step of the reference costs a few nanoseconds for 11006 frequencies:
// longer inputs would only slow the search.
constexpr std::size_t kMaxSamples = 4096;

// The bytes as a real, seekable file, the kind the driver hands over.
std::FILE* memory_file(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("samples", MFD_CLOEXEC);
  DODUDOV_FUZZ_CHECK(fd >= 0, "memfd_create failed");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    DODUDOV_FUZZ_CHECK(put > 0, "write to memfd failed");
    done += static_cast<std::size_t>(put);
  }
  DODUDOV_FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
  std::FILE* file = fdopen(fd, "rb");
  DODUDOV_FUZZ_CHECK(file != nullptr, "fdopen failed");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > kMaxSamples) return -1;
  dodudov::LoadResult loaded = dodudov::load_samples(memory_file(data, size));
  DODUDOV_FUZZ_CHECK(loaded.status == dodudov::LoadStatus::kOk, "load failed");
  const std::vector<std::uint8_t>& bytes = loaded.samples;
  DODUDOV_FUZZ_CHECK(bytes.size() == size, "loaded %zu of %zu bytes",
                     bytes.size(), size);
  std::vector<std::int8_t> s(size);  // the reference's samples, byte - 128
  for (std::size_t j = 0; j < size; ++j) {
    DODUDOV_FUZZ_CHECK(bytes[j] == data[j], "byte %zu is %d, not %d", j,
                       bytes[j], data[j]);
    s[j] = static_cast<std::int8_t>(static_cast<int>(data[j]) - 128);
  }
  const auto n = static_cast<std::int64_t>(size);

  std::vector<std::int64_t> expected(kEntryCount, -1);
  dodudov::testing::scalar_coefficients(s.data(), n, expected.data());

  // The program's own path (the best target, every core)...
  std::vector<std::int64_t> c(kEntryCount, -1);
  dodudov::NullSink sink;
  dodudov::compute_coefficients(dodudov::engine::best_target(), 0, bytes.data(),
                                n, c.data(), sink);
  for (int k = 0; k < kEntryCount; ++k) {
    DODUDOV_FUZZ_CHECK(c[k] == expected[k], "%d Hz: %lld, reference %lld",
                       k + 20, static_cast<long long>(c[k]),
                       static_cast<long long>(expected[k]));
  }
  // ...and every compiled target, on a team whose size the input picks.
  const int threads = 1 + static_cast<int>(size % 4);
  for (const auto target : dodudov::engine::available_targets()) {
    std::vector<std::int64_t> t(kEntryCount, -1);
    dodudov::engine::compute(target, threads, bytes.data(), n, t.data());
    for (int k = 0; k < kEntryCount; ++k) {
      DODUDOV_FUZZ_CHECK(
          t[k] == expected[k], "%s, %d threads, %d Hz: %lld, reference %lld",
          dodudov::engine::target_name(target), threads, k + 20,
          static_cast<long long>(t[k]), static_cast<long long>(expected[k]));
    }
  }
  DODUDOV_FUZZ_CHECK(c[kEntryCount - 1] == 0, "11025 Hz is %lld",
                     static_cast<long long>(c[kEntryCount - 1]));

  std::vector<std::int8_t> levels(kEntryCount, -128);
  const std::int64_t maximum =
      dodudov::normalise_coefficients(c.data(), levels.data(), sink);
  std::int64_t largest = 0;
  bool full_scale = false;
  for (int k = 0; k < kEntryCount; ++k) {
    const std::int64_t magnitude = c[k] < 0 ? -c[k] : c[k];
    if (magnitude > largest) largest = magnitude;
    const int level = levels[k];
    DODUDOV_FUZZ_CHECK(level >= -127 && level <= 127, "%d Hz: level %d", k + 20,
                       level);
    DODUDOV_FUZZ_CHECK((level > 0) <= (c[k] > 0) && (level < 0) <= (c[k] < 0),
                       "%d Hz: level %d, coefficient %lld", k + 20, level,
                       static_cast<long long>(c[k]));
    full_scale |= level == 127 || level == -127;
  }
  DODUDOV_FUZZ_CHECK(maximum == largest, "maximum %lld, largest %lld",
                     static_cast<long long>(maximum),
                     static_cast<long long>(largest));
  DODUDOV_FUZZ_CHECK(full_scale == (maximum > 0),
                     "maximum %lld, a level of 127: %d",
                     static_cast<long long>(maximum), full_scale);
  return 0;
}
