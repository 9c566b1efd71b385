// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/frame_stream.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/linear.h"
#include "engine/progress.h"
#include "engine/team.h"
#include "spectrum/frame_entries.h"
#include "spectrum/magnitude.h"
#include "spectrum/peaks.h"

namespace dodudov {
namespace {

std::int64_t magnitude_of_int(std::int64_t v) { return v < 0 ? -v : v; }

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

// What the engine computes frames from, and which of them its batch holds:
// count frames from first.
template <typename Sample>
class FrameBatch {
 protected:
  FrameBatch(const Sample* samples, const std::vector<std::int64_t>& starts,
             std::int64_t length, const SpectrumOptions& options,
             WorkProgress& work)
      : samples_(samples),
        starts_(starts),
        length_(length),
        options_(options),
        work_(work),
        target_(options.target.value_or(engine::best_target())) {}

  bool holds(std::int64_t i) const {
    return i >= first_ && i < first_ + count_;
  }
  // The batch becomes frame i and those after it, at most most of them.
  void start_batch(std::int64_t i, std::int64_t most) {
    first_ = i;
    count_ = std::min(most, static_cast<std::int64_t>(starts_.size()) - i);
  }

  const Sample* samples_;
  const std::vector<std::int64_t>& starts_;
  std::int64_t length_;
  const SpectrumOptions& options_;
  WorkProgress& work_;
  engine::Target target_;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
};

// The sine mode: the classic truncating sums, a frame at a time.
class SineFrames final : public FrameSource, private FrameBatch<std::uint8_t> {
 public:
  SineFrames(const std::uint8_t* samples,
             const std::vector<std::int64_t>& starts, std::int64_t length,
             const SpectrumOptions& options, WorkProgress& work)
      : FrameBatch(samples, starts, length, options, work) {}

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
    if (holds(i)) return sine_.data() + (i - first_) * kEntryCount;
    start_batch(i, options_.frame_ms > 0 ? kBatch : 1);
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

  std::vector<std::int64_t> sine_;
};

// Frames computed by the linear engine a batch at a time.
class LinearBatches : private FrameBatch<std::int16_t> {
 public:
  // batch: frames per engine call, at most kBatch, and fewer where their
  // sums and weighted samples would pass kBatchBytes.
  LinearBatches(const std::int16_t* samples,
                const std::vector<std::int64_t>& starts, std::int64_t length,
                const SpectrumOptions& options, WorkProgress& work,
                std::int64_t batch = kBatch)
      : FrameBatch(samples, starts, length, options, work),
        entries_(linear_entry_count(options.rate)),
        batch_(std::clamp<std::int64_t>(
            std::min(batch, kBatchBytes / frame_bytes(entries_, length)), 1,
            kBatch)),
        weights_(window_weights(options.window, length)) {}

  // The bins of each frame.
  int entries() const { return entries_; }

  // Makes frame i one of the computed batch; returns its place there.
  std::int64_t compute(std::int64_t i, std::int64_t done) {
    if (holds(i)) return i - first_;
    start_batch(i, batch_);
    const auto size = static_cast<std::size_t>(count_ * entries_);
    sine_.resize(size);
    cosine_.resize(size);
    engine::LinearFrames frames;
    frames.samples = samples_;
    frames.starts = starts_.data() + i;
    frames.count = count_;
    frames.length = length_;
    frames.weights = weights_.data();
    frames.rate = options_.rate;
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
    return sine_.data() + place * entries_;
  }
  const std::int64_t* cosine(std::int64_t place) const {
    return cosine_.data() + place * entries_;
  }
  std::int64_t count() const { return count_; }

  // Frames per engine call: the engine packs its kernel's rows once per
  // call and sweeps every frame over them, so more frames pay for that
  // better; their sums are all held at once, which bounds the batch.
  static constexpr std::int64_t kBatch = 128;
  // What one call's frames may hold at once: at high rates a frame has
  // many more bins and samples, and the batch gets shorter instead.
  static constexpr std::int64_t kBatchBytes = std::int64_t{32} << 20;
  // A frame's sine and cosine sums and its weighted samples (doubles) in
  // the engine.
  static std::int64_t frame_bytes(int entries, std::int64_t length) {
    return 2 * static_cast<std::int64_t>(sizeof(std::int64_t)) * entries +
           static_cast<std::int64_t>(sizeof(double)) * length;
  }

 private:
  int entries_;
  std::int64_t batch_;
  std::vector<std::int32_t> weights_;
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
      // than its sums, so the packing matters less, and the entries kept
      // for the levels take their most beside the batch's sums: half a
      // batch keeps the sums the smaller share of the two.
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
                   std::min(batches_.count() - place, frames_per_pass()));
    }
    const SpectrumFrame& f = ready_[static_cast<std::size_t>(i - ready_first_)];
    *largest = largest_magnitude(f.entries);
    return f;
  }

 private:
  // Whether each frame keeps only some of its bins, its peaks or its
  // strongest: then a frame's entries are few, and the frames of a pass
  // are filtered side by side over the thread team.
  bool entries_filtered() const { return options_.peaks || options_.top > 0; }

  // Frames whose entries one pass finds together: as many as the most
  // entries a frame can keep allow in kReadyBytes, so that memory stays
  // bounded (peaks are more than their neighbourhood's half-width apart).
  static constexpr std::size_t kReadyBytes = std::size_t{16} << 20;
  std::int64_t frames_per_pass() const {
    if (!entries_filtered()) return 1;
    const int bins = batches_.entries();
    std::int64_t most = bins;
    if (options_.peaks) {
      most = bins / (peak_neighbourhood(length_, options_.rate) + 1) + 1;
    }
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
        entries_filtered() ? options_.threads : 1, -1, static_cast<int>(count),
        count * engine::kWorkPerThread, batches_.entries(), nullptr,
        options_.cancel, [&](int g, double* m) {
          const auto p = static_cast<std::size_t>(g);
          try {
            const std::int64_t* s = batches_.sine(place + g);
            const std::int64_t* c = batches_.cosine(place + g);
            for (int k = 0; k < batches_.entries(); ++k) {
              m[k] = magnitude_of(s[k], c[k]);
            }
            SpectrumFrame& f = ready_[p];
            f.start = starts_[static_cast<std::size_t>(first + g)];
            f.time_s = static_cast<double>(f.start) / options_.rate;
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
  // values, which stay in a core's cache (more levels cost more in misses
  // than they spare).
  PeakModel model_{options_.window, length_, options_.rate,
                   options_.peaks ? 16 : 0};
  std::int64_t ready_first_ = -1;
  std::vector<SpectrumFrame> ready_;
};

bool is_cancelled(const SpectrumOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

// The frames of source on one scale, handed to consumer in order (see
// stream_spectrum).
void stream_frames(FrameSource& source, std::int64_t count, Spectrum header,
                   const SpectrumOptions& options, WorkProgress& work,
                   FrameConsumer& consumer, std::size_t awaiting_bytes) {
  // The levels need the maximum over every frame, so no frame can be
  // handed on before the last is computed. The frames' entries are kept
  // while they fit in awaiting_bytes, pruned on the maximum so far (a scale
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
    if (kept_bytes > awaiting_bytes) {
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

}  // namespace

void stream_average(const std::int16_t* samples, std::int64_t n,
                    const SpectrumOptions& options, ProgressSink& sink,
                    FrameConsumer& consumer) {
  const std::vector<std::int64_t> starts =
      averaged_frame_starts(n, options.rate);
  const std::int64_t length = std::min<std::int64_t>(n, options.rate);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  LinearBatches batches(samples, starts, length, options, work);
  const int bins = batches.entries();
  const auto size = static_cast<std::size_t>(bins);
  std::vector<double> power(size, 0.0);
  std::vector<std::int64_t> first_sine(size);
  std::vector<std::int64_t> first_cosine(size);
  for (std::int64_t i = 0; i < count && !is_cancelled(options); ++i) {
    const std::int64_t place = batches.compute(i, i);
    const std::int64_t* s = batches.sine(place);
    const std::int64_t* c = batches.cosine(place);
    if (i == 0) {
      std::copy(s, s + bins, first_sine.begin());
      std::copy(c, c + bins, first_cosine.begin());
    }
    for (int k = 0; k < bins; ++k) {
      const auto sd = static_cast<double>(s[k]);
      const auto cd = static_cast<double>(c[k]);
      power[static_cast<std::size_t>(k)] += sd * sd + cd * cd;
    }
  }
  std::vector<double> m(size);
  for (int k = 0; k < bins; ++k) {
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

void stream_magnitude_frames(const std::int16_t* samples, std::int64_t n,
                             const SpectrumOptions& options, ProgressSink& sink,
                             FrameConsumer& consumer,
                             std::size_t awaiting_bytes) {
  Spectrum header;
  header.mode = SpectrumMode::kMagnitude;
  header.peaks = options.peaks;
  header.frame_length = milliseconds_to_samples(options.frame_ms, options.rate);
  const std::vector<std::int64_t> starts = frame_starts(n, options);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  MagnitudeFrames source(samples, starts, header.frame_length, options, work);
  stream_frames(source, count, header, options, work, consumer, awaiting_bytes);
}

void stream_sine_frames(const std::uint8_t* samples, std::int64_t n,
                        const SpectrumOptions& options, ProgressSink& sink,
                        FrameConsumer& consumer, std::size_t awaiting_bytes) {
  Spectrum header;
  header.mode = SpectrumMode::kSine;
  header.frame_length =
      options.frame_ms > 0
          ? milliseconds_to_samples(options.frame_ms, kSampleRate)
          : n;
  const std::vector<std::int64_t> starts = frame_starts(n, options);
  const auto count = static_cast<std::int64_t>(starts.size());
  WorkProgress work(sink, count);
  SineFrames source(samples, starts, header.frame_length, options, work);
  stream_frames(source, count, header, options, work, consumer, awaiting_bytes);
}

}  // namespace dodudov
