// Reading a file's first bytes to tell what it is, then handing the whole
// file to a reader that takes a FILE*: pipes cannot be rewound.
#pragma once

#include <cstdio>
#include <string>

namespace dodudov::programs {

// A stream that gives the bytes read ahead, then the rest of another.
struct PrefixedStream {
  std::FILE* rest;
  std::string prefix;
  std::size_t given;
};

// A read-only stream over stream (which must outlive it), or nullptr with
// errno set.
std::FILE* open_prefixed(PrefixedStream& stream);

// Appends the rest of in to bytes; false with errno set on a read error.
bool read_rest(std::FILE* in, std::string& bytes);

}  // namespace dodudov::programs
