// A progress bar on a terminal: drawn only once the work has lasted half a
// second, and wiped when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "analysis/analysis.h"

namespace dodudov::partials {

class ProgressBar final : public ProgressSink {
 public:
  // Draws on out only when enabled.
  ProgressBar(std::FILE* out, bool enabled);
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
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dodudov::partials
