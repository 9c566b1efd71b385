#include "programs/dodudov-partials/progress_bar.h"

#include <unistd.h>

#include <algorithm>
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
  if (!enabled_ ||
      (event != Progress::kComputing && event != Progress::kLoading)) {
    return;
  }
  if ((value == shown_ && event == shown_event_) ||
      std::chrono::steady_clock::now() - start_ < delay_) {
    return;
  }
  shown_ = value;
  shown_event_ = event;
  const int filled = static_cast<int>(value * kWidth / 1000);
  const std::string bar =
      std::string(static_cast<std::size_t>(filled), '#') +
      std::string(static_cast<std::size_t>(kWidth - filled), '.');
  // The loading comes before the analysis, which has the bar to itself.
  const int width = std::fprintf(out_, "\rdodudov-partials: %s[%s] %3d%%",
                                 event == Progress::kLoading ? "loading " : "",
                                 bar.c_str(), static_cast<int>(value / 10));
  drawn_width_ = std::max(drawn_width_, width - 1);
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", drawn_width_, "");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace dodudov::partials
