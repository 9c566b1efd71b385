// TEMPORARY stand-in (replaced by the linear branch).
#include "engine/linear.h"

#include <cmath>
#include <thread>

#include "engine/constants.h"
#include "engine/progress.h"

namespace dodudov {
namespace {
struct Tables {
  std::int16_t s[kSampleRate];
  std::int16_t c[kSampleRate];
  Tables() {
    for (int r = 0; r < kSampleRate; ++r) {
      s[r] = static_cast<std::int16_t>(std::lround(32767 * std::sin(2 * M_PI * r / kSampleRate)));
      c[r] = static_cast<std::int16_t>(std::lround(32767 * std::cos(2 * M_PI * r / kSampleRate)));
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}
}  // namespace
const std::int16_t* reference_sine_table() { return tables().s; }
const std::int16_t* reference_cosine_table() { return tables().c; }
std::vector<std::int32_t> window_weights(Window window, std::int64_t n) {
  std::vector<std::int32_t> w(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    const double a = 2 * M_PI * static_cast<double>(j) / static_cast<double>(n);
    double h = 1;
    if (window == Window::kHann) h = 0.5 - 0.5 * std::cos(a);
    if (window == Window::kBlackmanHarris)
      h = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
          0.01168 * std::cos(3 * a);
    w[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(std::lround(32768 * h));
  }
  return w;
}
}  // namespace dodudov

namespace dodudov::engine {
Target compute_linear(Target target, int threads, const LinearFrames& fr,
                      std::int64_t* sine, std::int64_t* cosine,
                      ProgressSink* sink, const std::atomic<bool>* cancel,
                      int /*start_limit*/) {
  const std::int16_t* rs = reference_sine_table();
  const std::int16_t* rc = reference_cosine_table();
  const int team = threads > 0 ? threads : available_cores();
  std::vector<std::int64_t> y(static_cast<std::size_t>(fr.length * fr.count));
  for (std::int64_t i = 0; i < fr.count; ++i)
    for (std::int64_t j = 0; j < fr.length; ++j)
      y[i * fr.length + j] = std::int64_t{fr.weights[j]} * fr.samples[fr.starts[i] + j];
  std::atomic<std::int64_t> next{0};
  const std::int64_t pieces = fr.count * 64;
  auto work = [&] {
    for (;;) {
      const std::int64_t p = next++;
      if (p >= pieces || (cancel && cancel->load())) return;
      const std::int64_t i = p / 64;
      const int b = static_cast<int>(p % 64);
      for (int k = b; k < kEntryCount; k += 64) {
        const int f = kLowestFrequency + k;
        std::int64_t s = 0, c = 0;
        int idx = 0;
        const std::int64_t* yi = &y[i * fr.length];
        for (std::int64_t j = 0; j < fr.length; ++j) {
          s += yi[j] * rs[idx];
          c += yi[j] * rc[idx];
          idx += f;
          if (idx >= kSampleRate) idx -= kSampleRate;
        }
        sine[i * kEntryCount + k] = s;
        cosine[i * kEntryCount + k] = c;
      }
    }
  };
  std::vector<std::thread> ts;
  for (int t = 1; t < team; ++t) ts.emplace_back(work);
  work();
  for (auto& t : ts) t.join();
  if (sink) sink->report(Progress::kComputing, 1000);
  return target;
}
}  // namespace dodudov::engine
