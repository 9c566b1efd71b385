// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/magnitude.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/linear.h"
#include "engine/portable_math.h"
#include "engine/progress.h"
#include "engine/team.h"

namespace dodudov {
namespace {

constexpr double kPi = 3.141592653589793;

std::int64_t magnitude_of_int(std::int64_t v) { return v < 0 ? -v : v; }

// The cosine-sum windows: w(j) = sum_m (-1)^m a_m cos(2 pi m j / n).
struct WindowTerms {
  const double* a;
  int count;
  double half_width;
};
constexpr double kRectTerms[] = {1.0};
constexpr double kHannTerms[] = {0.5, 0.5};
constexpr double kBlackmanHarrisTerms[] = {0.35875, 0.48829, 0.14128, 0.01168};
WindowTerms terms_of(Window window) {
  switch (window) {
    case Window::kRect:
      return {kRectTerms, 1, 1.0};
    case Window::kBlackmanHarris:
      return {kBlackmanHarrisTerms, 4, 4.0};
    case Window::kHann:
    default:
      return {kHannTerms, 2, 2.0};
  }
}

// The frame's centre, about which the window is even: (n - 1) / 2 for the
// rect, n / 2 for the periodic windows. A tone's phase at the first sample
// is the bin's, less the turn of its offset over this many samples.
double window_centre(Window window, std::int64_t n) {
  return window == Window::kRect ? static_cast<double>(n - 1) / 2.0
                                 : static_cast<double>(n) / 2.0;
}

// The level and dB an entry would have if the scale were maximum.
int level_on(const SpectrumEntry& e, SpectrumMode mode, double maximum) {
  if (mode == SpectrumMode::kSine) {
    return sine_level(e.sine, static_cast<std::int64_t>(maximum));
  }
  return magnitude_level(e.magnitude, maximum);
}

// Keeps the entries listed on this scale: level above the threshold and, in
// magnitude mode, dB at or above the floor. A scale that can only grow
// makes levels and dB only fall, so entries dropped on an earlier, smaller
// scale would never have been listed.
void keep_listed(std::vector<SpectrumEntry>& entries,
                 const SpectrumOptions& options, double maximum,
                 bool final_levels) {
  const bool magnitude = options.mode == SpectrumMode::kMagnitude;
  const int threshold = effective_threshold(options);
  std::size_t kept = 0;
  for (SpectrumEntry& e : entries) {
    const int level = level_on(e, options.mode, maximum);
    if (std::abs(level) <= threshold) continue;
    double db = 0;
    if (magnitude) {
      db = decibels(e.magnitude, maximum);
      if (!(db >= options.min_db)) continue;
    }
    if (final_levels) {
      e.level = level;
      e.magnitude_db = db;
    }
    entries[kept++] = e;
  }
  entries.resize(kept);
}

// The engine's per mille of a batch of frames as per mille of all the
// work: units of frames computed, out of a total that grows when frames
// must be computed again. Never goes back.
class WorkProgress {
 public:
  WorkProgress(ProgressSink& sink, std::int64_t total)
      : sink_(sink), total_(std::max<std::int64_t>(1, total)) {}
  void add_to_total(std::int64_t more) { total_ += more; }
  void report(std::int64_t done_frames, std::int64_t per_mille,
              std::int64_t batch) {
    const std::int64_t value = std::min<std::int64_t>(
        1000, (done_frames * 1000 + per_mille * batch) / total_);
    if (value > shown_) sink_.report(Progress::kComputing, shown_ = value);
  }

 private:
  ProgressSink& sink_;
  std::int64_t total_;
  std::int64_t shown_ = -1;
};

class BatchProgress final : public ProgressSink {
 public:
  BatchProgress(WorkProgress& work, std::int64_t done, std::int64_t batch)
      : work_(work), done_(done), batch_(batch) {}
  void report(Progress event, std::int64_t value) override {
    if (event == Progress::kComputing) work_.report(done_, value, batch_);
  }

 private:
  WorkProgress& work_;
  std::int64_t done_;
  std::int64_t batch_;
};

// The frames' candidate entries (every bin, or the peaks), unfiltered by
// the scale, one frame at a time in any order; the frame's largest
// magnitude in *largest. done counts the frames already computed, for the
// progress.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual SpectrumFrame frame(std::int64_t i, std::int64_t done,
                              double* largest) = 0;
};

// The sine mode: the classic truncating sums, a frame at a time.
class SineFrames final : public FrameSource {
 public:
  SineFrames(const std::uint8_t* samples,
             const std::vector<std::int64_t>& starts, std::int64_t length,
             const SpectrumOptions& options, WorkProgress& work)
      : samples_(samples),
        starts_(starts),
        length_(length),
        options_(options),
        work_(work),
        target_(options.target.value_or(engine::best_target())) {}

  SpectrumFrame frame(std::int64_t i, std::int64_t done,
                      double* largest) override {
    const std::int64_t* sine = compute(i, done);
    SpectrumFrame f;
    f.start = starts_[static_cast<std::size_t>(i)];
    f.time_s = static_cast<double>(f.start) / kSampleRate;
    f.entries.reserve(kEntryCount);
    double top = 0;
    for (int k = 0; k < kEntryCount; ++k) {
      top = std::max(top, static_cast<double>(magnitude_of_int(sine[k])));
      SpectrumEntry e;
      e.bin = kLowestFrequency + k;
      e.frequency_hz = e.bin;
      e.sine = sine[k];
      f.entries.push_back(e);
    }
    *largest = top;
    return f;
  }

 private:
  // Frames of one length share their rows, so they are computed a batch at
  // a time; the whole input, one frame of any length, alone.
  static constexpr std::int64_t kBatch = 128;
  const std::int64_t* compute(std::int64_t i, std::int64_t done) {
    if (i >= first_ && i < first_ + count_) {
      return sine_.data() + (i - first_) * kEntryCount;
    }
    const auto total = static_cast<std::int64_t>(starts_.size());
    first_ = i;
    count_ = options_.frame_ms > 0 ? std::min(kBatch, total - i) : 1;
    sine_.resize(static_cast<std::size_t>(count_ * kEntryCount));
    BatchProgress progress(work_, done, count_);
    if (options_.frame_ms > 0) {
      engine::compute_frames(target_, options_.threads, samples_,
                             starts_.data() + i, count_, length_, sine_.data(),
                             nullptr, &progress, options_.cancel);
    } else {
      engine::compute(target_, options_.threads, samples_ + starts_[i], length_,
                      sine_.data(), nullptr, &progress, options_.cancel);
    }
    return sine_.data();
  }

  const std::uint8_t* samples_;
  const std::vector<std::int64_t>& starts_;
  std::int64_t length_;
  const SpectrumOptions& options_;
  WorkProgress& work_;
  engine::Target target_;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
  std::vector<std::int64_t> sine_;
};

// The candidate entries of one frame's magnitudes m; sine and quadrature
// are the frame's sums, or null for an average, whose entries then carry 0
// and whose phases come from first_sine and first_quadrature, the first
// frame's.
std::vector<SpectrumEntry> magnitude_entries(
    const double* m, const std::int64_t* sine, const std::int64_t* quadrature,
    const std::int64_t* phase_sine, const std::int64_t* phase_quadrature,
    std::int64_t length, double scale, const SpectrumOptions& options,
    const PeakModel* model = nullptr) {
  std::vector<SpectrumEntry> entries;
  const int reach = peak_reach(length);
  // The candidates: the peaks, or every bin.
  std::vector<int> bins;
  bins.reserve(kEntryCount);
  for (int k = 0; k < kEntryCount; ++k) {
    if (!options.peaks || is_peak(m, k, reach)) bins.push_back(k);
  }
  // The dB are on the largest candidate over all frames, which is not
  // below this frame's strongest candidate's bin (refinement only raises a
  // peak, and the strongest peak is always kept): in peaks mode its
  // strongest peak, not its strongest bin, which may be an end bin (energy
  // below 20 Hz) and never a peak; else its strongest bin. No refinement
  // raises a bin by more than the scalloping at half a bin, so a bin below
  // the floor from there can never be listed, and is not refined at all. A
  // decibel of slack keeps the last bits of pow out of it.
  double floor = 0;
  if (std::isfinite(options.min_db)) {
    double strongest = 0;
    for (const int k : bins) strongest = std::max(strongest, m[k]);
    const double gain =
        1.0 /
        std::fabs(window_shape(
            options.window, 0.5 * static_cast<double>(length) / kSampleRate));
    floor = strongest * std::pow(10.0, (options.min_db - 1.0) / 20.0) / gain;
  }
  for (const int k : bins) {
    if (m[k] < floor) continue;
    SpectrumEntry e;
    e.bin = kLowestFrequency + k;
    e.frequency_hz = e.bin;
    e.magnitude = m[k];
    e.phase_deg = phase_degrees(phase_sine[k], phase_quadrature[k]);
    if (sine != nullptr) {
      e.sine = sine[k];
      e.quadrature = quadrature[k];
    }
    if (options.peaks) {
      const PeakEstimate p = refine_peak(m, phase_sine, phase_quadrature, k,
                                         length, options.window, model);
      e.frequency_hz = p.frequency_hz;
      e.magnitude = p.magnitude;
      e.phase_deg = p.phase_deg;
      e.refined = p.refined;
    }
    entries.push_back(e);
  }
  if (options.peaks) keep_distinct_peaks(entries, length, options.window);
  keep_strongest(entries, options.top);
  for (SpectrumEntry& e : entries) e.magnitude *= scale;
  return entries;
}

double largest_magnitude(const std::vector<SpectrumEntry>& entries) {
  double top = 0;
  for (const SpectrumEntry& e : entries) top = std::max(top, e.magnitude);
  return top;
}

// Frames computed by the linear engine a batch at a time.
class LinearBatches {
 public:
  // batch: frames per engine call, at most kBatch.
  LinearBatches(const std::int16_t* samples,
                const std::vector<std::int64_t>& starts, std::int64_t length,
                const SpectrumOptions& options, WorkProgress& work,
                std::int64_t batch = kBatch)
      : samples_(samples),
        starts_(starts),
        length_(length),
        options_(options),
        work_(work),
        batch_(std::clamp<std::int64_t>(batch, 1, kBatch)),
        target_(options.target.value_or(engine::best_target())),
        weights_(window_weights(options.window, length)) {}

  // Makes frame i one of the computed batch; returns its place there.
  std::int64_t compute(std::int64_t i, std::int64_t done) {
    if (i >= first_ && i < first_ + count_) return i - first_;
    const auto total = static_cast<std::int64_t>(starts_.size());
    first_ = i;
    count_ = std::min(batch_, total - i);
    const auto size = static_cast<std::size_t>(count_ * kEntryCount);
    sine_.resize(size);
    cosine_.resize(size);
    engine::LinearFrames frames;
    frames.samples = samples_;
    frames.starts = starts_.data() + i;
    frames.count = count_;
    frames.length = length_;
    frames.weights = weights_.data();
    BatchProgress progress(work_, done, count_);
    engine::compute_linear(target_, options_.threads, frames, sine_.data(),
                           cosine_.data(), &progress, options_.cancel);
    return 0;
  }
  // From sums to the amplitude in full scale: a sine of amplitude A in
  // 16-bit samples (32768 A) against the reference (32767) through the
  // weights gives |S + iC| = 32768 A 32767 (sum of w) / 2 at its frequency.
  double scale() const {
    std::int64_t sum = 0;
    for (const std::int32_t w : weights_) sum += w;
    return sum == 0
               ? 0.0
               : 2.0 / (32768.0 * kReferenceScale * static_cast<double>(sum));
  }
  const std::int64_t* sine(std::int64_t place) const {
    return sine_.data() + place * kEntryCount;
  }
  const std::int64_t* cosine(std::int64_t place) const {
    return cosine_.data() + place * kEntryCount;
  }
  std::int64_t count() const { return count_; }

  // Frames per engine call: the engine packs its kernel's rows once per
  // call and sweeps every frame over them, so more frames pay for that
  // better (128: a tenth of the time); the results take 22 MB.
  static constexpr std::int64_t kBatch = 128;

 private:
  const std::int16_t* samples_;
  const std::vector<std::int64_t>& starts_;
  std::int64_t length_;
  const SpectrumOptions& options_;
  WorkProgress& work_;
  std::int64_t batch_;
  engine::Target target_;
  std::vector<std::int32_t> weights_;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
  std::vector<std::int64_t> sine_;
  std::vector<std::int64_t> cosine_;
};

// The magnitude mode in frames.
class MagnitudeFrames final : public FrameSource {
 public:
  MagnitudeFrames(const std::int16_t* samples,
                  const std::vector<std::int64_t>& starts, std::int64_t length,
                  const SpectrumOptions& options, WorkProgress& work)
      // Where every entry is listed, each frame's listing costs far more
      // than its sums, and the entries kept for the levels take up to 32 MiB
      // beside the batch: half a batch keeps the two within 64 MiB.
      : batches_(
            samples, starts, length, options, work,
            options.peaks ? LinearBatches::kBatch : LinearBatches::kBatch / 2),
        starts_(starts),
        length_(length),
        options_(options) {}

  SpectrumFrame frame(std::int64_t i, std::int64_t done,
                      double* largest) override {
    const std::int64_t place = batches_.compute(i, done);
    const auto ready = static_cast<std::int64_t>(ready_.size());
    if (i < ready_first_ || i >= ready_first_ + ready) {
      find_entries(i, place,
                   std::min(batches_.count() - place, frames_at_once()));
    }
    const SpectrumFrame& f = ready_[static_cast<std::size_t>(i - ready_first_)];
    *largest = largest_magnitude(f.entries);
    return f;
  }

 private:
  bool shared_out() const { return options_.peaks || options_.top > 0; }

  // Frames whose entries are found together: as many as the most entries
  // a frame can keep allow in kReadyBytes, so that memory stays bounded
  // (peaks are more than their reach apart).
  static constexpr std::size_t kReadyBytes = std::size_t{16} << 20;
  std::int64_t frames_at_once() const {
    if (!shared_out()) return 1;
    std::int64_t most = kEntryCount;
    if (options_.peaks) most = kEntryCount / (peak_reach(length_) + 1) + 1;
    if (options_.top > 0) most = std::min<std::int64_t>(most, options_.top);
    return std::max<std::int64_t>(
        1,
        static_cast<std::int64_t>(kReadyBytes / sizeof(SpectrumEntry)) / most);
  }

  // The entries of count frames from frame first (at place in the
  // computed batch). Peaks, or the strongest entries, are found with the
  // frames shared out over the thread team: finding and refining peaks
  // costs as much as the sums, and each frame's entries are its own,
  // whichever thread finds them. Every entry of a frame is the calling
  // thread's work alone: those lists are large, and each thread's
  // allocator would keep its own share of them.
  void find_entries(std::int64_t first, std::int64_t place,
                    std::int64_t count) {
    ready_first_ = -1;
    ready_.assign(static_cast<std::size_t>(count), SpectrumFrame{});
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(count));
    const double scale = batches_.scale();
    engine::run_team<double>(
        shared_out() ? options_.threads : 1, -1, static_cast<int>(count),
        count * engine::kWorkPerThread, kEntryCount, nullptr, options_.cancel,
        [&](int g, double* m) {
          const auto p = static_cast<std::size_t>(g);
          try {
            const std::int64_t* s = batches_.sine(place + g);
            const std::int64_t* c = batches_.cosine(place + g);
            for (int k = 0; k < kEntryCount; ++k) {
              m[k] = magnitude_of(s[k], c[k]);
            }
            SpectrumFrame& f = ready_[p];
            f.start = starts_[static_cast<std::size_t>(first + g)];
            f.time_s = static_cast<double>(f.start) / kSampleRate;
            f.entries = magnitude_entries(m, s, c, s, c, length_, scale,
                                          options_, &model_);
          } catch (...) {
            failed[p] = std::current_exception();
          }
        });
    for (const std::exception_ptr& e : failed) {
      if (e) std::rethrow_exception(e);
    }
    ready_first_ = first;
  }

  LinearBatches batches_;
  const std::vector<std::int64_t>& starts_;
  std::int64_t length_;
  const SpectrumOptions& options_;
  // The refinement's first levels, shared by every frame's peaks: 2^16
  // values (512 KiB, which stay in a core's cache; more levels cost more in
  // misses than they spare) take a quarter off a core's whole run.
  PeakModel model_{options_.window, length_, options_.peaks ? 16 : 0};
  std::int64_t ready_first_ = -1;
  std::vector<SpectrumFrame> ready_;
};

// Collects what it is handed: the whole spectrum in memory.
class Collect final : public FrameConsumer {
 public:
  explicit Collect(Spectrum& out) : out_(out) {}
  void begin(const Spectrum& header) override {
    out_.mode = header.mode;
    out_.frame_length = header.frame_length;
    out_.frames_averaged = header.frames_averaged;
    out_.peaks = header.peaks;
    out_.maximum = header.maximum;
  }
  void frame(const SpectrumFrame& frame) override {
    out_.frames.push_back(frame);
  }

 private:
  Spectrum& out_;
};

bool is_cancelled(const SpectrumOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

// The frames of source on one scale, handed to consumer in order (see
// stream_spectrum).
void stream_frames(FrameSource& source, std::int64_t count, Spectrum header,
                   const SpectrumOptions& options, WorkProgress& work,
                   FrameConsumer& consumer, std::size_t keep_bytes) {
  // The levels need the maximum over every frame, so no frame can be
  // handed on before the last is computed. The frames' entries are kept
  // while they fit in keep_bytes, pruned on the maximum so far (a scale
  // that only grows makes levels only fall); the frames after them are
  // computed for their maximum alone, and again once it is known.
  std::vector<SpectrumFrame> kept;
  std::size_t kept_bytes = 0;
  std::int64_t keeping = count;  // the first frame not kept
  double maximum = 0;
  for (std::int64_t i = 0; i < count && !is_cancelled(options); ++i) {
    double largest = 0;
    SpectrumFrame frame = source.frame(i, i, &largest);
    maximum = std::max(maximum, largest);
    if (i >= keeping) continue;
    keep_listed(frame.entries, options, maximum, false);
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
    keep_listed(frame.entries, options, maximum, true);
    consumer.frame(frame);
    std::vector<SpectrumEntry>().swap(frame.entries);
  }
  for (std::int64_t i = keeping; i < count && !is_cancelled(options); ++i) {
    double largest = 0;
    SpectrumFrame frame = source.frame(i, count + i - keeping, &largest);
    keep_listed(frame.entries, options, maximum, true);
    consumer.frame(frame);
  }
  consumer.end();
}

// The whole-file magnitude analysis: the power of the averaged frames'
// bins, summed in frame order and divided by their count.
void stream_average(const std::int16_t* samples, std::int64_t n,
                    const SpectrumOptions& options, ProgressSink& sink,
                    FrameConsumer& consumer) {
  const std::vector<std::int64_t> starts = averaged_frame_starts(n);
  const std::int64_t length = std::min(n, kAveragedFrame);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  LinearBatches batches(samples, starts, length, options, work);
  std::vector<double> power(kEntryCount, 0.0);
  std::vector<std::int64_t> first_sine(kEntryCount);
  std::vector<std::int64_t> first_cosine(kEntryCount);
  for (std::int64_t i = 0; i < count && !is_cancelled(options); ++i) {
    const std::int64_t place = batches.compute(i, i);
    const std::int64_t* s = batches.sine(place);
    const std::int64_t* c = batches.cosine(place);
    if (i == 0) {
      std::copy(s, s + kEntryCount, first_sine.begin());
      std::copy(c, c + kEntryCount, first_cosine.begin());
    }
    for (int k = 0; k < kEntryCount; ++k) {
      const auto sd = static_cast<double>(s[k]);
      const auto cd = static_cast<double>(c[k]);
      power[static_cast<std::size_t>(k)] += sd * sd + cd * cd;
    }
  }
  std::vector<double> m(kEntryCount);
  for (int k = 0; k < kEntryCount; ++k) {
    m[static_cast<std::size_t>(k)] =
        std::sqrt(power[static_cast<std::size_t>(k)] /
                  static_cast<double>(std::max<std::int64_t>(1, count)));
  }
  const bool single = count == 1;
  SpectrumFrame frame;
  frame.entries = magnitude_entries(
      m.data(), single ? first_sine.data() : nullptr,
      single ? first_cosine.data() : nullptr, first_sine.data(),
      first_cosine.data(), length, batches.scale(), options);
  Spectrum header;
  header.mode = SpectrumMode::kMagnitude;
  header.frame_length = length;
  header.frames_averaged = count;
  header.peaks = options.peaks;
  header.maximum = largest_magnitude(frame.entries);
  keep_listed(frame.entries, options, header.maximum, true);
  consumer.begin(header);
  if (!is_cancelled(options)) consumer.frame(frame);
  consumer.end();
}

std::vector<std::int16_t> widened(const std::uint8_t* bytes, std::int64_t n) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    out[static_cast<std::size_t>(j)] =
        static_cast<std::int16_t>((static_cast<int>(bytes[j]) - 128) * 256);
  }
  return out;
}
}  // namespace

double wrap_degrees(double d) {
  double w = std::remainder(d, 360.0);  // [-180, 180]
  if (w <= -180.0) w += 360.0;
  return w;
}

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
  const int low = std::max(0, k - reach);
  const int high = std::min(kEntryCount - 1, k + reach);
  // Nearest first, on both sides in turn: most bins fail at a neighbour,
  // and the reach of a short frame spans hundreds of bins.
  for (int d = 1; k - d >= low || k + d <= high; ++d) {
    if (k - d >= low && !(m[k] > m[k - d])) return false;
    if (k + d <= high && !(m[k] >= m[k + d])) return false;
  }
  return true;
}

double window_shape(Window window, double u) {
  if (u == 0) return 1.0;
  const WindowTerms t = terms_of(window);
  // sinc(u - m) = (-1)^m sin(pi u) / (pi (u - m)): one sine for every term.
  const double s = portable_sin_pi(u);
  double sum = 0;
  for (int m = 1 - t.count; m < t.count; ++m) {
    const int a = m < 0 ? -m : m;
    const double c = a == 0 ? t.a[0] : t.a[a] / 2.0;
    const double v = u - m;
    if (v == 0) {
      sum += c;
    } else {
      sum += c * ((a % 2 == 1) ? -s : s) / (kPi * v);
    }
  }
  return sum / t.a[0];
}

double main_lobe_half_width(Window window) {
  return terms_of(window).half_width;
}

double side_lobe_envelope(Window window, double u) {
  const WindowTerms t = terms_of(window);
  double sum = 0;
  for (int m = 1 - t.count; m < t.count; ++m) {
    const int a = m < 0 ? -m : m;
    const double c = a == 0 ? t.a[0] : t.a[a] / 2.0;
    sum += ((a % 2 == 1) ? -c : c) / (u - m);
  }
  return std::fabs(sum) / (kPi * t.a[0]);
}

double decibels(double m, double maximum) {
  if (!(m > 0) || !(maximum > 0))
    return -std::numeric_limits<double>::infinity();
  return 20.0 * portable_log10(m / maximum);
}

PeakModel::PeakModel(Window window, std::int64_t n, int cached_levels)
    : window_(window),
      n_(n),
      reach_(peak_reach(n)),
      t_(static_cast<double>(n) / kSampleRate),
      lowest_(ratio(-0.5)),
      highest_(ratio(0.5)) {
  if (cached_levels > 0) {
    nodes_ = std::size_t{1} << cached_levels;
    values_ = std::make_unique<std::atomic<double>[]>(nodes_);
    for (std::size_t i = 0; i < nodes_; ++i) {
      values_[i].store(std::numeric_limits<double>::quiet_NaN(),
                       std::memory_order_relaxed);
    }
  }
}

double PeakModel::ratio(double d) const {
  const double s = reach_;
  return (std::fabs(window_shape(window_, (s - d) * t_)) -
          std::fabs(window_shape(window_, (s + d) * t_))) /
         std::fabs(window_shape(window_, d * t_));
}

double PeakModel::at_node(std::size_t i, double mid) const {
  if (i >= nodes_) return ratio(mid);
  double v = values_[i].load(std::memory_order_relaxed);
  if (std::isnan(v)) {
    v = ratio(mid);
    values_[i].store(v, std::memory_order_relaxed);
  }
  return v;
}

PeakEstimate refine_peak(const double* m, const std::int64_t* sine,
                         const std::int64_t* quadrature, int k, std::int64_t n,
                         Window window, const PeakModel* shared) {
  const double b = m[k];
  PeakEstimate e{static_cast<double>(kLowestFrequency + k), b,
                 sine != nullptr ? phase_degrees(sine[k], quadrature[k]) : 0.0,
                 false};
  const int s = peak_reach(n);
  if (n < 2 || k - s < 0 || k + s >= kEntryCount || !(b > 0)) return e;
  const double t = static_cast<double>(n) / kSampleRate;
  // The model's ratio (m[k+s] - m[k-s]) / m[k] for a tone at k + d: it
  // rises with d on [-1/2, 1/2], where the three bins lie on the main lobe.
  const bool usable =
      shared != nullptr && shared->length() == n && shared->window() == window;
  const std::optional<PeakModel> own =
      usable ? std::nullopt
             : std::optional<PeakModel>(std::in_place, window, n, 0);
  const PeakModel& model = usable ? *shared : *own;
  double lo = -0.5;
  double hi = 0.5;
  const double lowest = model.lowest();
  const double highest = model.highest();
  // A tone halfway between two bins sits on the range's very end, which
  // the rounding of the sums may pass by a little.
  const double slack = 1e-6 * (highest - lowest);
  const double raw = (m[k + s] - m[k - s]) / b;
  if (!(raw >= lowest - slack && raw <= highest + slack)) return e;
  const double observed = std::clamp(raw, lowest, highest);
  // Forty halvings leave the offset within 1e-12 Hz.
  std::size_t node = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (model.at_node(node, mid) < observed) {
      lo = mid;
      node = 2 * node + 1;
    } else {
      hi = mid;
      node = 2 * node;
    }
  }
  const double d = 0.5 * (lo + hi);
  const double gain = std::fabs(window_shape(window, d * t));
  if (!(gain > 0)) return e;
  e.frequency_hz = static_cast<double>(kLowestFrequency + k) + d;
  e.magnitude = b / gain;
  if (sine != nullptr) {
    e.phase_deg = wrap_degrees(
        e.phase_deg - 360.0 * d * window_centre(window, n) / kSampleRate);
  }
  e.refined = true;
  return e;
}

void keep_distinct_peaks(std::vector<SpectrumEntry>& peaks, std::int64_t n,
                         Window window) {
  if (peaks.size() < 2) return;
  const double t = static_cast<double>(n) / kSampleRate;
  const double half = main_lobe_half_width(window);
  std::vector<std::size_t> order(peaks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return peaks[a].magnitude > peaks[b].magnitude;
                   });
  const double strongest = peaks[order[0]].magnitude;
  // The kept peaks by frequency, so that only those near enough to explain
  // a peak are looked at; and every peak seen so far (all stronger), for
  // the clusters.
  std::vector<const SpectrumEntry*> kept;
  std::vector<double> seen;
  std::vector<bool> keep(peaks.size(), false);
  for (const std::size_t i : order) {
    const SpectrumEntry& p = peaks[i];
    const auto near = std::lower_bound(seen.begin(), seen.end(),
                                       p.frequency_hz - kModulationHz);
    const bool clustered =
        near != seen.end() && *near <= p.frequency_hz + kModulationHz;
    seen.insert(std::lower_bound(seen.begin(), seen.end(), p.frequency_hz),
                p.frequency_hz);
    if (clustered) continue;
    // Beyond this distance not even the strongest peak explains p.
    double reach = 2.0 * half;
    while (reach < 1e7 &&
           kSideLobeMargin * strongest * side_lobe_envelope(window, reach) >=
               p.magnitude) {
      reach *= 2.0;
    }
    const double lo_hz = p.frequency_hz - reach / t;
    const double hi_hz = p.frequency_hz + reach / t;
    auto it = std::lower_bound(
        kept.begin(), kept.end(), lo_hz,
        [](const SpectrumEntry* q, double f) { return q->frequency_hz < f; });
    bool explained = false;
    for (; it != kept.end() && (*it)->frequency_hz <= hi_hz; ++it) {
      const SpectrumEntry& q = **it;
      const double u = std::fabs(p.frequency_hz - q.frequency_hz) * t;
      if (u < half || p.magnitude <= kSideLobeMargin * q.magnitude *
                                         side_lobe_envelope(window, u)) {
        explained = true;
        break;
      }
    }
    if (explained) continue;
    keep[i] = true;
    kept.insert(
        std::lower_bound(kept.begin(), kept.end(), &p,
                         [](const SpectrumEntry* a, const SpectrumEntry* b) {
                           return a->frequency_hz < b->frequency_hz;
                         }),
        &p);
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (keep[i]) peaks[out++] = peaks[i];
  }
  peaks.resize(out);
}

void keep_strongest(std::vector<SpectrumEntry>& entries, int top) {
  if (top <= 0 || entries.size() <= static_cast<std::size_t>(top)) return;
  std::vector<SpectrumEntry> by_strength = entries;
  std::stable_sort(by_strength.begin(), by_strength.end(),
                   [](const SpectrumEntry& a, const SpectrumEntry& b) {
                     return a.magnitude > b.magnitude;
                   });
  by_strength.resize(static_cast<std::size_t>(top));
  std::sort(by_strength.begin(), by_strength.end(),
            [](const SpectrumEntry& a, const SpectrumEntry& b) {
              return a.bin < b.bin;
            });
  entries = std::move(by_strength);
}

std::vector<std::int64_t> averaged_frame_starts(std::int64_t n) {
  if (n <= kAveragedFrame) return {0};
  std::vector<std::int64_t> starts;
  std::int64_t start = 0;
  for (; start + kAveragedFrame <= n; start += kAveragedHop) {
    starts.push_back(start);
  }
  if (starts.back() + kAveragedFrame < n) starts.push_back(n - kAveragedFrame);
  return starts;
}

std::string frames_problem(std::int64_t n, const SpectrumOptions& options) {
  if (options.frame_ms <= 0) return "";
  if (options.mode == SpectrumMode::kMagnitude &&
      options.frame_ms > kLongestMagnitudeFrameMs) {
    return "frames of the magnitude mode are at most 1000 ms long (its bins "
           "are a hertz apart); use --mode sine for longer ones";
  }
  if (milliseconds_to_samples(options.frame_ms) > n) {
    return "frames of " + std::to_string(options.frame_ms) +
           " ms are longer than the input (" + std::to_string(n) +
           " samples at 22050/s)";
  }
  return "";
}
void stream_spectrum(const std::int16_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer, std::size_t keep_bytes) {
  Spectrum header;
  header.mode = SpectrumMode::kMagnitude;
  header.peaks = options.peaks;
  if (options.frame_ms <= 0) {
    if (n > 0) {
      stream_average(samples, n, options, sink, consumer);
    } else {
      // Nothing to sum: one frame, and nothing in it.
      consumer.begin(header);
      consumer.frame(SpectrumFrame{});
      consumer.end();
    }
    return;
  }
  header.frame_length = milliseconds_to_samples(options.frame_ms);
  const std::vector<std::int64_t> starts = frame_starts(n, options);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  MagnitudeFrames source(samples, starts, header.frame_length, options, work);
  stream_frames(source, count, header, options, work, consumer, keep_bytes);
}

void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer, std::size_t keep_bytes) {
  if (options.mode == SpectrumMode::kMagnitude) {
    const std::vector<std::int16_t> wide = widened(samples, n);
    stream_spectrum(wide.data(), n, options, sink, consumer, keep_bytes);
    return;
  }
  Spectrum header;
  header.mode = SpectrumMode::kSine;
  header.frame_length =
      options.frame_ms > 0 ? milliseconds_to_samples(options.frame_ms) : n;
  const std::vector<std::int64_t> starts = frame_starts(n, options);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  SineFrames source(samples, starts, header.frame_length, options, work);
  stream_frames(source, count, header, options, work, consumer, keep_bytes);
}

Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink) {
  Spectrum result;
  Collect collect(result);
  stream_spectrum(samples, n, options, sink, collect,
                  std::numeric_limits<std::size_t>::max());
  return result;
}

Spectrum analyse_spectrum(const std::int16_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink) {
  Spectrum result;
  Collect collect(result);
  stream_spectrum(samples, n, options, sink, collect,
                  std::numeric_limits<std::size_t>::max());
  return result;
}
}  // namespace dodudov
