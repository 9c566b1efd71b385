#include "sound/raw_input.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace dodudov {
namespace {

// Size of a regular file, used only to reserve the buffer once; the count
// itself always comes from reading to the end.
std::size_t size_hint(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    return 0;
  }
  return static_cast<std::size_t>(st.st_size);
}

// A block of anonymous memory, given back to the system as soon as it goes
// (a freed heap block may stay with the process).
class Block {
 public:
  explicit Block(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(p);
  }
  ~Block() { ::munmap(data_, size_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_;
};

constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kSmallestBlock = 1 << 20;

// A file of known size is read straight into a buffer of that size.
void read_sized(std::FILE* file, std::size_t hint,
                std::vector<std::uint8_t>& s) {
  s.reserve(hint);
  unsigned char chunk[kChunk];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    s.insert(s.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
}

// A pipe's length is known only at its end, and a growing vector would hold
// its old and its new copy at once. Blocks each an eighth of what came
// before, moved into a buffer of the final size and freed one by one as they
// are copied, keep the peak within an eighth of one copy.
void read_unsized(std::FILE* file, std::vector<std::uint8_t>& s) {
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<std::size_t> filled;
  std::size_t total = 0;
  for (;;) {
    blocks.push_back(
        std::make_unique<Block>(std::max(kSmallestBlock, total / 8)));
    const Block& block = *blocks.back();
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    filled.push_back(got);
    total += got;
    if (got < block.size()) break;
  }
  s.reserve(total);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const unsigned char* from = blocks[i]->data();
    s.insert(s.end(), from, from + filled[i]);
    blocks[i].reset();
  }
}

}  // namespace

LoadResult load_samples(std::FILE* sample_file) {
  LoadResult result;
  try {
    const std::size_t hint = size_hint(sample_file);
    if (hint > 0) {
      read_sized(sample_file, hint, result.samples);
    } else {
      read_unsized(sample_file, result.samples);
    }
    if (std::ferror(sample_file)) result.status = LoadStatus::kReadError;
  } catch (const std::bad_alloc&) {
    result.status = LoadStatus::kOutOfMemory;
  }
  std::fclose(sample_file);
  return result;
}

}  // namespace dodudov
