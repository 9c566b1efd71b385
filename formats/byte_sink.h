// Where a writer's bytes go: a string of the caller's, or a stdio stream.
// Writers hand over their bytes in pieces and say at the end whether every
// piece arrived, so that one writer serves a file, a pipe and memory alike.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dodudov {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends bytes; false if they could not all be written.
  virtual bool write(std::string_view bytes) = 0;
};

// Appends to a string; false when the string cannot grow.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool write(std::string_view bytes) override;

 private:
  std::string& out_;
};

// Writes to a stream; false on a short write or once the stream has failed.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* out) : out_(out) {}
  bool write(std::string_view bytes) override;

 private:
  std::FILE* out_;
};

}  // namespace dodudov
