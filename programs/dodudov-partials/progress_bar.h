// A progress bar on a terminal, over the loading of the sound and then over
// the analysis: drawn only once the work has lasted half a second, and wiped
// when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "engine/progress.h"

namespace dodudov::partials {

// Whether a bar belongs on descriptor fd: a terminal, and not --quiet.
bool wants_progress_bar(bool quiet, int fd);

class ProgressBar final : public ProgressSink {
 public:
  // Draws on out only when enabled, and only once delay has passed.
  ProgressBar(std::FILE* out, bool enabled,
              std::chrono::milliseconds delay = std::chrono::milliseconds(500));
  ~ProgressBar() override;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void report(Progress event, std::int64_t value) override;
  void finish();  // wipes the bar

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
  std::int64_t shown_ = -1;
  Progress shown_event_ = Progress::kComputing;
  int drawn_width_ = 0;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dodudov::partials
