#include "programs/dodudov-synth/render_loop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "programs/dodudov-synth/parallel_for.h"
#include "programs/dodudov-synth/program.h"

namespace dodudov::synth {
namespace {

// A percentage on standard error when it is a terminal, once the work has
// lasted half a second; wiped at the end.
class Percent {
 public:
  explicit Percent(std::int64_t total)
      : enabled_(::isatty(STDERR_FILENO) == 1),
        total_(std::max<std::int64_t>(1, total)),
        start_(std::chrono::steady_clock::now()) {}
  ~Percent() { finish(); }
  Percent(const Percent&) = delete;
  Percent& operator=(const Percent&) = delete;
  void at(std::int64_t done) {
    if (!enabled_ || std::chrono::steady_clock::now() - start_ <
                         std::chrono::milliseconds(500)) {
      return;
    }
    const std::int64_t percent = done * 100 / total_;
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", kProgram, static_cast<int>(percent));
    std::fflush(stderr);
  }
  void finish() {
    if (shown_ < 0) return;
    std::fprintf(stderr, "\r%*s\r", 20, "");
    std::fflush(stderr);
    shown_ = -1;
  }

 private:
  bool enabled_;
  std::int64_t total_;
  std::int64_t shown_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

bool render_and_write(std::int64_t samples, int threads,
                      const RenderBlock& render, const WriteBlock& write) {
  const std::int64_t blocks = (samples + kBlock - 1) / kBlock;
  // A batch of blocks is computed side by side, then taken in order.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t batch =
      4 * std::int64_t{threads > 0 ? threads : static_cast<int>(cores)};
  std::vector<std::vector<double>> computed(static_cast<std::size_t>(
      std::max<std::int64_t>(1, std::min(batch, blocks))));
  Percent progress(2 * blocks);
  // Blocks [first, first + computed.size()) of the sum, as far as they go.
  const auto compute = [&](std::int64_t first) {
    const std::int64_t n = std::min<std::int64_t>(
        static_cast<std::int64_t>(computed.size()), blocks - first);
    parallel_for(threads, n, [&](std::int64_t i) {
      const std::int64_t start = (first + i) * kBlock;
      std::vector<double>& block = computed[static_cast<std::size_t>(i)];
      block.resize(static_cast<std::size_t>(
          std::min<std::int64_t>(samples - start, kBlock)));
      render(start, block);
    });
    return n;
  };
  double peak = 0;
  for (std::int64_t first = 0; first < blocks;) {
    const std::int64_t n = compute(first);
    for (std::int64_t i = 0; i < n; ++i) {
      for (double s : computed[static_cast<std::size_t>(i)]) {
        peak = std::max(peak, std::fabs(s));
      }
    }
    first += n;
    progress.at(first);
  }
  for (std::int64_t first = 0; first < blocks;) {
    const std::int64_t n = compute(first);
    for (std::int64_t i = 0; i < n; ++i) {
      if (!write(peak, computed[static_cast<std::size_t>(i)])) return false;
    }
    first += n;
    progress.at(blocks + first);
  }
  return true;
}

}  // namespace dodudov::synth
