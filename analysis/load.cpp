#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "analysis/analysis.h"

namespace dodudov {
namespace {

// Size of a regular file, used only to reserve the buffer once; the count
// itself always comes from reading to the end.
std::size_t size_hint(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return 0;
  }
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace

LoadResult load_samples(std::FILE* sample_file) {
  LoadResult result;
  try {
    result.samples.reserve(size_hint(sample_file));
    unsigned char chunk[1 << 16];
    for (;;) {
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, sample_file);
      const std::size_t old = result.samples.size();
      result.samples.resize(old + got);
      for (std::size_t i = 0; i < got; ++i) {
        // 128 is the zero line: flipping the top bit gives byte - 128.
        result.samples[old + i] = static_cast<std::int8_t>(chunk[i] ^ 0x80U);
      }
      if (got < sizeof chunk) break;
    }
    if (std::ferror(sample_file)) result.status = LoadStatus::kReadError;
  } catch (const std::bad_alloc&) {
    result.status = LoadStatus::kOutOfMemory;
  }
  std::fclose(sample_file);
  if (result.status != LoadStatus::kOk) result.samples = {};
  return result;
}

}  // namespace dodudov
