#include "programs/dodudov-partials/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dodudov::partials {

namespace {
constexpr int kWidth = 40;
}  // namespace

bool wants_progress_bar(bool quiet, int fd) {
  return !quiet && ::isatty(fd) == 1;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled,
                         std::chrono::milliseconds delay)
    : out_(out),
      enabled_(enabled),
      delay_(delay),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::report(Progress event, std::int64_t value) {
  if (!enabled_ || event != Progress::kComputing) return;
  if (value == shown_ || std::chrono::steady_clock::now() - start_ < delay_) {
    return;
  }
  shown_ = value;
  const int filled = static_cast<int>(value * kWidth / 1000);
  const std::string bar =
      std::string(static_cast<std::size_t>(filled), '#') +
      std::string(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(out_, "\rdodudov-partials: [%s] %3d%%", bar.c_str(),
               static_cast<int>(value / 10));
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", kWidth + 25, "");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace dodudov::partials
