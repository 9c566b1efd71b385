// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/magnitude.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/portable_math.h"
#include "engine/progress.h"

namespace dodudov {
namespace {

constexpr double kPi = 3.141592653589793;

// Angle of (x, y) reduced to whole turns: (-180, 180].
double wrap_degrees(double d) {
  double w = std::remainder(d, 360.0);  // [-180, 180]
  if (w <= -180.0) w += 360.0;
  return w;
}

// The angle pi * (m mod 44100) / 22050 as the argument of portable_sin_cos_pi,
// reduced in integers so that long frames lose no precision.
double turns_of_samples(std::int64_t m) {
  constexpr std::int64_t kTwoPeriods = std::int64_t{2} * kSampleRate;
  return static_cast<double>(m % kTwoPeriods) / kSampleRate;
}

std::int64_t magnitude_of_int(std::int64_t v) { return v < 0 ? -v : v; }

struct Workspace {
  std::vector<std::int64_t> sine = std::vector<std::int64_t>(kEntryCount);
  std::vector<std::int64_t> quadrature = std::vector<std::int64_t>(kEntryCount);
  std::vector<double> magnitude = std::vector<double>(kEntryCount);
};

// The level an entry would have if the scale were maximum.
int level_on(const SpectrumEntry& e, SpectrumMode mode, double maximum) {
  if (mode == SpectrumMode::kSine) {
    return sine_level(e.sine, static_cast<std::int64_t>(maximum));
  }
  return magnitude_level(magnitude_of(e.sine, e.quadrature), maximum);
}

// Keeps the entries whose level on this scale is above the threshold. A
// scale that can only grow makes the levels only fall, so entries dropped
// on an earlier, smaller scale would never have been listed.
void keep_listed(std::vector<SpectrumEntry>& entries, SpectrumMode mode,
                 double maximum, int threshold, bool final_levels) {
  std::size_t kept = 0;
  for (SpectrumEntry& e : entries) {
    const int level = level_on(e, mode, maximum);
    if (std::abs(level) > threshold) {
      if (final_levels) e.level = level;
      entries[kept++] = e;
    }
  }
  entries.resize(kept);
}

// The engine's per mille of one frame as per mille of all the work: units
// of frames computed, out of a total that grows when frames must be
// computed again. Never goes back.
class WorkProgress {
 public:
  WorkProgress(ProgressSink& sink, std::int64_t total)
      : sink_(sink), total_(std::max<std::int64_t>(1, total)) {}
  void add_to_total(std::int64_t more) { total_ += more; }
  void report(std::int64_t done_frames, std::int64_t per_mille) {
    const std::int64_t value =
        std::min<std::int64_t>(1000, (done_frames * 1000 + per_mille) / total_);
    if (value > shown_) sink_.report(Progress::kComputing, shown_ = value);
  }

 private:
  ProgressSink& sink_;
  std::int64_t total_;
  std::int64_t shown_ = -1;
};

class FrameProgress final : public ProgressSink {
 public:
  FrameProgress(WorkProgress& work, std::int64_t done)
      : work_(work), done_(done) {}
  void report(Progress event, std::int64_t value) override {
    if (event == Progress::kComputing) work_.report(done_, value);
  }

 private:
  WorkProgress& work_;
  std::int64_t done_;
};

// One frame's coefficients and its candidate entries (all of them, or the
// peaks), unfiltered; the frame's largest magnitude in *maximum.
SpectrumFrame compute_frame(const std::uint8_t* samples, std::int64_t start,
                            std::int64_t len, const SpectrumOptions& options,
                            engine::Target target, int reach, Workspace& w,
                            ProgressSink& progress, double* maximum) {
  const bool magnitude = options.mode == SpectrumMode::kMagnitude;
  const bool peaks = magnitude && options.peaks;
  engine::compute(target, options.threads, samples + start, len, w.sine.data(),
                  magnitude ? w.quadrature.data() : nullptr, &progress,
                  options.cancel);
  SpectrumFrame frame;
  frame.start = start;
  frame.time_s = static_cast<double>(start) / kSampleRate;
  double largest = 0;
  for (int k = 0; k < kEntryCount; ++k) {
    const double m = magnitude
                         ? magnitude_of(w.sine[k], w.quadrature[k])
                         : static_cast<double>(magnitude_of_int(w.sine[k]));
    w.magnitude[k] = m;
    largest = std::max(largest, m);
  }
  for (int k = 0; k < kEntryCount; ++k) {
    if (peaks && !is_peak(w.magnitude.data(), k, reach)) continue;
    SpectrumEntry e;
    e.bin = kLowestFrequency + k;
    e.frequency_hz = e.bin;
    e.sine = w.sine[k];
    if (magnitude) {
      e.quadrature = w.quadrature[k];
      e.magnitude = w.magnitude[k];
      e.phase_deg = phase_degrees(e.sine, e.quadrature);
      if (peaks) {
        const PeakEstimate p =
            refine_peak(w.sine.data(), w.quadrature.data(), k, len);
        e.frequency_hz = p.frequency_hz;
        e.magnitude = p.magnitude;
        e.phase_deg = p.phase_deg;
      }
    }
    frame.entries.push_back(e);
  }
  *maximum = largest;
  return frame;
}

// Collects what it is handed: the whole spectrum in memory.
class Collect final : public FrameConsumer {
 public:
  explicit Collect(Spectrum& out) : out_(out) {}
  void begin(const Spectrum& header) override {
    out_.mode = header.mode;
    out_.frame_length = header.frame_length;
    out_.maximum = header.maximum;
  }
  void frame(const SpectrumFrame& frame) override {
    out_.frames.push_back(frame);
  }

 private:
  Spectrum& out_;
};

}  // namespace

std::int64_t milliseconds_to_samples(int ms) {
  return (static_cast<std::int64_t>(ms) * kSampleRate + 500) / 1000;
}

std::vector<std::int64_t> frame_starts(std::int64_t n,
                                       const SpectrumOptions& options) {
  if (options.frame_ms <= 0) return {0};
  const std::int64_t length = milliseconds_to_samples(options.frame_ms);
  const int hop_ms = options.hop_ms > 0 ? options.hop_ms : options.frame_ms;
  std::vector<std::int64_t> starts;
  // Each start is rounded on its own, so that the hops do not drift.
  for (std::int64_t i = 0;; ++i) {
    const std::int64_t start = (i * hop_ms * kSampleRate + 500) / 1000;
    if (start + length > n) break;
    starts.push_back(start);
  }
  return starts;
}

double magnitude_of(std::int64_t sine, std::int64_t quadrature) {
  const auto s = static_cast<double>(sine);
  const auto c = static_cast<double>(quadrature);
  return std::sqrt(s * s + c * c);
}

int magnitude_level(double m, double maximum) {
  if (maximum == 0) return 0;
  return static_cast<int>(std::floor(127.0 * m / maximum + 0.5));
}

int sine_level(std::int64_t s, std::int64_t maximum) {
  return maximum == 0 ? 0 : static_cast<int>(s * 127 / maximum);
}

double phase_degrees(std::int64_t sine, std::int64_t quadrature) {
  return portable_atan2_degrees(static_cast<double>(quadrature),
                                static_cast<double>(sine));
}

int peak_reach(std::int64_t n) {
  if (n > kSampleRate) return 2;
  return n <= 0 ? 1
                : static_cast<int>(
                      std::max<std::int64_t>(1, kSampleRate / (2 * n)));
}

bool is_peak(const double* m, int k, int reach) {
  if (k < 1 || k > kEntryCount - 2) return false;
  for (int i = std::max(0, k - reach); i < k; ++i) {
    if (!(m[k] > m[i])) return false;
  }
  for (int i = k + 1; i <= std::min(kEntryCount - 1, k + reach); ++i) {
    if (!(m[k] >= m[i])) return false;
  }
  return true;
}

// A tone A e^(i 2 pi f0 t) gives at bin k + m of an n-sample frame, with
// d = f0 - k and T = n / 22050 s, the complex value
//   Z_m = B e^(i pi m (n - 1) / 22050) D(d - m),  D(x) = sin(pi x T) / x,
// up to a relative 4e-9. Y_m = Z_m e^(-i pi m (n - 1) / 22050) removes the
// known turn, and with a = cos(pi T) the ratios of D satisfy
//   d = (Y_1 - Y_-1) / (Y_1 + Y_-1 - 2 a Y_0)
// exactly: Jacobsen's estimator, which is this with T = 1 (a = -1) and
// bins 1/T apart. The real part is taken, and an estimate that is not
// finite or lies more than one bin off is not used.
PeakEstimate refine_peak(const std::int64_t* sine,
                         const std::int64_t* quadrature, int k,
                         std::int64_t n) {
  const double m0 = magnitude_of(sine[k], quadrature[k]);
  PeakEstimate e{static_cast<double>(kLowestFrequency + k), m0,
                 phase_degrees(sine[k], quadrature[k])};
  if (n < 2) return e;
  double ws = 0;
  double wc = 0;
  portable_sin_cos_pi(turns_of_samples(n - 1), &ws, &wc);
  // Y_1 = Z_1 (wc - i ws), Y_-1 = Z_-1 (wc + i ws), Z = C + i S.
  const auto z1r = static_cast<double>(quadrature[k + 1]);
  const auto z1i = static_cast<double>(sine[k + 1]);
  const auto zmr = static_cast<double>(quadrature[k - 1]);
  const auto zmi = static_cast<double>(sine[k - 1]);
  const double y1r = z1r * wc + z1i * ws;
  const double y1i = z1i * wc - z1r * ws;
  const double ymr = zmr * wc - zmi * ws;
  const double ymi = zmi * wc + zmr * ws;
  const auto y0r = static_cast<double>(quadrature[k]);
  const auto y0i = static_cast<double>(sine[k]);
  const double a = portable_cos_pi(turns_of_samples(n));
  const double num_r = y1r - ymr;
  const double num_i = y1i - ymi;
  const double den_r = y1r + ymr - 2.0 * a * y0r;
  const double den_i = y1i + ymi - 2.0 * a * y0i;
  const double den2 = den_r * den_r + den_i * den_i;
  if (!(den2 > 0)) return e;
  const double d = (num_r * den_r + num_i * den_i) / den2;
  if (!(std::fabs(d) <= 1.0)) return e;
  // The bin saw the tone through D(d) / D(0) = sin(pi d T) / (pi d T).
  const double x = d * static_cast<double>(n) / kSampleRate;
  const double sx = portable_sin_pi(x);
  if (x != 0 && sx == 0) return e;
  const double gain = x == 0 ? 1.0 : (kPi * x) / sx;
  e.frequency_hz = static_cast<double>(kLowestFrequency + k) + d;
  e.magnitude = m0 * std::fabs(gain);
  // The phase at sample 0: the bin's, less the turn of the offset d over
  // the frame, and half a turn more where D(d) is negative.
  double phase =
      e.phase_deg - 180.0 * d * static_cast<double>(n - 1) / kSampleRate;
  if (gain < 0) phase += 180.0;
  e.phase_deg = wrap_degrees(phase);
  return e;
}

void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer, std::size_t keep_bytes) {
  Spectrum header;
  header.mode = options.mode;
  header.frame_length =
      options.frame_ms > 0 ? milliseconds_to_samples(options.frame_ms) : n;
  const std::int64_t len = header.frame_length;
  const std::vector<std::int64_t> starts = frame_starts(n, options);
  const auto count = static_cast<std::int64_t>(starts.size());
  const engine::Target target = options.target.value_or(engine::best_target());
  const int reach = peak_reach(len);
  Workspace w;
  WorkProgress work(sink, count);
  // The levels need the maximum over every frame, so no frame can be
  // handed on before the last is computed. The frames' entries are kept
  // while they fit in keep_bytes, pruned on the maximum so far (a scale
  // that only grows makes levels only fall); the frames after them are
  // computed for their maximum alone, and again once it is known.
  std::vector<SpectrumFrame> kept;
  std::size_t kept_bytes = 0;
  std::int64_t keeping = count;  // the first frame not kept
  double maximum = 0;
  const auto cancelled = [&] {
    return options.cancel != nullptr && options.cancel->load();
  };
  for (std::int64_t i = 0; i < count && !cancelled(); ++i) {
    FrameProgress progress(work, i);
    double largest = 0;
    SpectrumFrame frame =
        compute_frame(samples, starts[static_cast<std::size_t>(i)], len,
                      options, target, reach, w, progress, &largest);
    maximum = std::max(maximum, largest);
    if (i >= keeping) continue;
    keep_listed(frame.entries, options.mode, maximum, options.threshold, false);
    kept_bytes +=
        sizeof(SpectrumFrame) + frame.entries.size() * sizeof(SpectrumEntry);
    if (kept_bytes > keep_bytes) {
      keeping = i;
      work.add_to_total(count - i);
      continue;
    }
    frame.entries.shrink_to_fit();
    kept.push_back(std::move(frame));
  }
  header.maximum = maximum;
  consumer.begin(header);
  for (SpectrumFrame& frame : kept) {
    keep_listed(frame.entries, options.mode, maximum, options.threshold, true);
    consumer.frame(frame);
    std::vector<SpectrumEntry>().swap(frame.entries);
  }
  for (std::int64_t i = keeping; i < count && !cancelled(); ++i) {
    FrameProgress progress(work, count + i - keeping);
    double largest = 0;
    SpectrumFrame frame =
        compute_frame(samples, starts[static_cast<std::size_t>(i)], len,
                      options, target, reach, w, progress, &largest);
    keep_listed(frame.entries, options.mode, maximum, options.threshold, true);
    consumer.frame(frame);
  }
  consumer.end();
}

Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink) {
  Spectrum result;
  Collect collect(result);
  stream_spectrum(samples, n, options, sink, collect,
                  std::numeric_limits<std::size_t>::max());
  return result;
}

}  // namespace dodudov
