// An output file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace dodudov::tools {

// Writes to a temporary file beside the target and renames it over the
// target on commit, so a failed run leaves no partial output behind. The
// replacement keeps the target's mode, and its owner and group where the
// system permits; a symlink, dangling or not, has the file it names written.
// The target is written in place instead when it cannot be replaced without
// side effects: when it is not a regular file (a pipe, /dev/stdout, a
// device), when it has more than one link (the links keep sharing it), or
// when its directory does not allow a new file. On any signal whose default
// action ends the process, but for the program's own faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), the temporary file is
// removed before the signal takes its course.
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
  bool open_in_place(const std::string& path);
  void discard();

  std::FILE* stream_ = nullptr;
  std::string final_path_;
  std::string temporary_path_;  // empty when written in place
  int slot_ = -1;               // the temporary's entry for signal handlers
};

}  // namespace dodudov::tools
