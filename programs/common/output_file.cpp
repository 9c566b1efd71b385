#include "programs/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dodudov::tools {
namespace {

// Temporary files that a terminating signal must remove. A handler, in
// whichever thread, may only read what is complete: a slot's path is written
// before the slot is marked in use, and the mark is cleared before the path
// changes. Lock-free atomics are safe in a handler.
struct Pending {
  std::atomic<bool> in_use{false};
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<Pending, 8> pending;

// Every signal whose default action ends the process and that comes from
// outside the program's code: a user, a terminal, a limit, a timer, a pipe.
// The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGABRT
// are left alone: they mean the program itself went wrong, its memory (this
// table too) may be damaged, and their core dump and sanitizer reports must
// come as they would.
constexpr int kSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals above and every real-time signal, whose default ends the
// process too.
sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

extern "C" void remove_pending_and_die(int signal_number) {
  for (const Pending& p : pending) {
    if (p.in_use.load(std::memory_order_acquire)) ::unlink(p.path);
  }
  // The signal's own ending (status, core, the shell's message), as if it
  // had not been caught.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Only a signal at its default action is caught: one ignored when the
// program started (nohup) stays ignored, and a handler already there (this
// one, installed before, or a runtime's) is kept.
void catch_terminating_signals() {
  const sigset_t caught = terminating_signals();
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (sigismember(&caught, s) != 1) continue;
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 ||
        (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    action.sa_mask = caught;
    ::sigaction(s, &action, nullptr);
  }
}

int remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (!pending[i].in_use.load(std::memory_order_relaxed)) {
      std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
      pending[i].in_use.store(true, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0) {
    pending[static_cast<std::size_t>(slot)].in_use.store(
        false, std::memory_order_release);
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file that writing to path would reach: symlinks followed one by one,
// the last one possibly dangling (then its target is the file to create).
// Fails with ELOOP, as the system would, when the links do not end.
bool resolve(const std::string& path, std::string& file) {
  file = path;
  for (int depth = 0; depth <= 40; ++depth) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(file.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    file = target[0] == '/' ? std::string(target)
                            : directory_of(file) + std::string(target);
  }
  errno = ELOOP;
  return false;
}

// Gives the replacement the target's owner, group and mode, as far as this
// user may; set-id bits only with the owner kept.
void copy_attributes(int fd, const struct stat& target) {
  mode_t mode = target.st_mode & 07777;
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    // The group alone may still be allowed (a group of this user).
    if (::fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(S_ISGID);
    }
  }
  ::fchmod(fd, mode);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open_in_place(const std::string& path) {
  stream_ = std::fopen(path.c_str(), "wb");
  return stream_ != nullptr;
}

bool OutputFile::open(const std::string& target) {
  // What the name reaches now, links followed by the system: a pipe behind
  // /dev/stdout is reached this way though its link names no path.
  struct stat reached {};
  if (::stat(target.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode)) {
    return open_in_place(target);
  }
  if (!resolve(target, final_path_)) return false;
  struct stat st {};
  const bool exists = ::stat(final_path_.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    return open_in_place(final_path_);
  }
  const std::string dir = directory_of(final_path_);
  std::string pattern = (dir.empty() ? "./." : dir + ".") +
                        final_path_.substr(dir.size()) + ".XXXXXX";
  catch_terminating_signals();
  // Blocked while the name is made and recorded, so that a signal finds
  // every temporary file that exists.
  const sigset_t block = terminating_signals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  const int fd = ::mkstemp(pattern.data());
  const int mkstemp_error = errno;
  if (fd >= 0) {
    temporary_path_ = pattern;
    slot_ = remember(pattern);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    // A directory that allows no new file may still hold a writable target.
    if (exists && (mkstemp_error == EACCES || mkstemp_error == EPERM ||
                   mkstemp_error == EROFS)) {
      if (open_in_place(final_path_)) return true;
    }
    errno = mkstemp_error;
    return false;
  }
  if (exists) {
    copy_attributes(fd, st);
  } else {
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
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
    if (ok) {
      forget(slot_);
      temporary_path_.clear();
    }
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
    forget(slot_);
    temporary_path_.clear();
  }
}

}  // namespace dodudov::tools
