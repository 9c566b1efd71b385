#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace dodudov::tools {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    stream_ = std::fopen(target.c_str(), "wb");
    return stream_ != nullptr;
  }
  final_path_ = target;
  // Through a symlink the file it names is replaced, as fopen would write it.
  char resolved[PATH_MAX];
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::realpath(target.c_str(), resolved) != nullptr) {
    final_path_ = resolved;
  }
  const std::size_t slash = final_path_.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : final_path_.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? final_path_ : final_path_.substr(slash + 1);
  std::string pattern =
      dir + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  temporary_path_ = pattern;
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int saved = errno;
    ::close(fd);
    discard();
    errno = saved;
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int saved = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  if (ok && !temporary_path_.empty()) {
    ok = std::rename(temporary_path_.c_str(), final_path_.c_str()) == 0;
    saved = errno;
    if (ok) temporary_path_.clear();
  }
  if (!ok) {
    discard();
    // An error flag without errno (a short write) still needs a reason.
    errno = saved != 0 ? saved : EIO;
  }
  return ok;
}

void OutputFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

}  // namespace dodudov::tools
