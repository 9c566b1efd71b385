#include "tests/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dodudov::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern =
      (std::filesystem::path(parent) / "dodudov-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string tone_bytes(int hz, int amplitude, std::int64_t n, bool cosine) {
  std::string bytes(static_cast<std::size_t>(n), '\0');
  for (std::int64_t j = 0; j < n; ++j) {
    const double x = 2.0 * M_PI * hz * static_cast<double>(j) / 22050.0;
    const double v = amplitude * (cosine ? std::cos(x) : std::sin(x));
    bytes[j] = static_cast<char>(128 + static_cast<int>(std::lround(v)));
  }
  return bytes;
}

std::string noise_bytes(std::int64_t n, std::uint32_t seed, bool allow_zero) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  for (auto& b : bytes) {
    int v = byte(gen);
    while (!allow_zero && v == 128) v = byte(gen);
    b = static_cast<char>(v);
  }
  return bytes;
}

std::vector<std::uint8_t> to_bytes(const std::vector<std::int8_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(samples[i] + 128);
  }
  return bytes;
}

std::vector<std::int8_t> to_samples(const std::string& bytes) {
  std::vector<std::int8_t> samples(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    samples[i] = static_cast<std::int8_t>(
        static_cast<int>(static_cast<unsigned char>(bytes[i])) - 128);
  }
  return samples;
}

namespace {

std::string drain(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return data;
}

// In a child about to run a program: whatever the test runner ignored or
// blocked, the program starts with every signal at its default; and one
// that dumps core leaves no file.
void reset_signals() {
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

}  // namespace

ProgramResult run_program(const std::string& binary,
                          const std::vector<std::string>& args,
                          const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2] = {-1, -1};
  // Close-on-exec, so the child holds no stray pipe end (a stray write end
  // of its own stdin would keep it from ever seeing the end of the input).
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (options.stdin_is_pipe && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = options.stdin_is_pipe
                       ? in_pipe[0]
                       : open(options.stdin_path.c_str(), O_RDONLY);
    const int out = options.stdout_path.empty()
                        ? out_pipe[1]
                        : open(options.stdout_path.c_str(), O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err_pipe[1], 2);
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit,
                         options.address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.stack_limit != 0) {
      const rlimit limit{options.stack_limit, options.stack_limit};
      setrlimit(RLIMIT_STACK, &limit);
    }
    for (const int fd : options.closed_fds) close(fd);
    reset_signals();
    if (options.user_id >= 0 &&
        (setgroups(groups.size(), groups.data()) != 0 ||
         setgid(options.user_id) != 0 || setuid(options.user_id) != 0)) {
      _exit(126);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::thread feeder;
  if (options.stdin_is_pipe) {
    close(in_pipe[0]);
    feeder = std::thread([&] {
      const std::string& data = options.stdin_data;
      std::size_t done = 0;
      while (done < data.size()) {
        const ssize_t put =
            write(in_pipe[1], data.data() + done, data.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      close(in_pipe[1]);
    });
  }
  ProgramResult result;
  std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
  result.out = drain(out_pipe[0]);
  err_reader.join();
  if (feeder.joinable()) feeder.join();
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);
  result.max_rss_kib = usage.ru_maxrss;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

int start_program(const std::string& binary,
                  const std::vector<std::string>& args) {
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    reset_signals();
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int finish_program(int pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace dodudov::testing
