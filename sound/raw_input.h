// The core program's input: a raw file of unsigned 8-bit samples read to its
// end, nothing about it checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace dodudov {

enum class LoadStatus { kOk, kReadError, kOutOfMemory };

struct LoadResult {
  LoadStatus status = LoadStatus::kOk;
  // The bytes as they are, in file order (128 the zero line); on failure,
  // what was read before it.
  std::vector<std::uint8_t> samples;
};

// Reads the sample file in one pass to its end and closes it.
LoadResult load_samples(std::FILE* sample_file);

}  // namespace dodudov
