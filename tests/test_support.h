// Fixtures shared by the tests: temporary files, recordings, program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dodudov::testing {

// Sanitizer builds, whose shadow memory changes what a child may reserve or
// keep resident: AddressSanitizer adds an eighth to the heap, ThreadSanitizer
// several times it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DODUDOV_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define DODUDOV_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DODUDOV_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define DODUDOV_TSAN 1
#endif
#ifdef DODUDOV_TSAN
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  // One inside parent instead.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Bytes of a tone: 128 + round(amplitude * sin or cos(2pi * hz * j / 22050)).
std::string tone_bytes(int hz, int amplitude, std::int64_t n, bool cosine);
// Deterministic noise bytes, never 128 unless allow_zero.
std::string noise_bytes(std::int64_t n, std::uint32_t seed, bool allow_zero);
// Samples (byte - 128) of a byte string.
std::vector<std::int8_t> to_samples(const std::string& bytes);

// The analyser's bytes of samples x: x + 128 each, as the engine reads them.
std::vector<std::uint8_t> to_bytes(const std::vector<std::int8_t>& samples);

struct ProgramResult {
  int status = -1;  // exit status as the shell sees it, or -1 if killed
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // peak resident set size of the child
};

struct RunOptions {
  std::string stdin_path = "/dev/null";
  bool stdin_is_pipe = false;  // feed stdin_data through a pipe instead
  std::string stdin_data;
  std::string stdout_path;  // send standard output there instead of capturing
  std::uint64_t address_space_limit = 0;  // RLIMIT_AS of the child, if set
  std::uint64_t stack_limit = 0;  // RLIMIT_STACK (and so thread stacks), if set
  std::vector<int> closed_fds;    // standard streams the child starts without
  int user_id = -1;  // run the child as this user and group (needs root)
  std::vector<unsigned> groups;  // and with these supplementary groups
};

// Runs the real program with these arguments (argv[0] is added) and captures
// what it writes to its output streams. Like start_program, the child starts
// with every signal at its default action and unblocked, and no core file.
ProgramResult run_program(const std::string& binary,
                          const std::vector<std::string>& args,
                          const RunOptions& options = {});

// Starts the program with these arguments, its output streams on /dev/null,
// every signal at its default action and unblocked, no core file, and
// returns without waiting.
int start_program(const std::string& binary,
                  const std::vector<std::string>& args);

// Waits for a started program: its exit status, or 128 + the signal that
// ended it.
int finish_program(int pid);

}  // namespace dodudov::testing
