// An output file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace dodudov::tools {

// Writes to a temporary file beside the target and renames it over the
// target on commit, so a failed run leaves no partial output behind. A target
// that exists and is not a regular file (a pipe, /dev/stdout, a device) is
// written in place, since it cannot be replaced.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Returns false with errno set if nothing can be created.
  bool open(const std::string& target);
  std::FILE* stream() const { return stream_; }
  // Flushes, closes and renames; returns false with errno set on any
  // failure, and then the temporary is gone.
  bool commit();

 private:
  void discard();

  std::FILE* stream_ = nullptr;
  std::string final_path_;
  std::string temporary_path_;  // empty when written in place
};

}  // namespace dodudov::tools
