#include "programs/common/prefixed_stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace dodudov::programs {
namespace {

ssize_t read_prefixed(void* cookie, char* to, std::size_t size) {
  auto* s = static_cast<PrefixedStream*>(cookie);
  if (s->given < s->prefix.size()) {
    const std::size_t n = std::min(size, s->prefix.size() - s->given);
    // Bytes, not a string: no terminator is wanted.
    std::copy_n(s->prefix.data() + s->given, n, to);
    s->given += n;
    return static_cast<ssize_t>(n);
  }
  const std::size_t n = std::fread(to, 1, size, s->rest);
  return n == 0 && std::ferror(s->rest) ? -1 : static_cast<ssize_t>(n);
}

}  // namespace

std::FILE* open_prefixed(PrefixedStream& stream) {
  cookie_io_functions_t io{};
  io.read = read_prefixed;
  return fopencookie(&stream, "rb", io);
}

bool read_rest(std::FILE* in, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    bytes.append(buffer, n);
    if (n < sizeof buffer) return !std::ferror(in);
  }
}

}  // namespace dodudov::programs
