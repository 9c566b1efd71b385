// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/magnitude.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/linear.h"
#include "engine/portable_math.h"
#include "engine/progress.h"
#include "spectrum/frame_stream.h"

namespace dodudov {
namespace {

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

// The whole spectrum of the samples in memory, every frame kept.
template <typename Sample>
Spectrum collected(const Sample* samples, std::int64_t n,
                   const SpectrumOptions& options, ProgressSink& sink) {
  Spectrum result;
  Collect collect(result);
  stream_spectrum(samples, n, options, sink, collect,
                  std::numeric_limits<std::size_t>::max());
  return result;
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

std::int64_t milliseconds_to_samples(int ms, int rate) {
  return (static_cast<std::int64_t>(ms) * rate + 500) / 1000;
}

std::vector<std::int64_t> frame_starts(std::int64_t n,
                                       const SpectrumOptions& options) {
  if (options.frame_ms <= 0) return {0};
  const int rate = frames_rate(options);
  const std::int64_t length = milliseconds_to_samples(options.frame_ms, rate);
  const int hop_ms = options.hop_ms > 0 ? options.hop_ms : options.frame_ms;
  std::vector<std::int64_t> starts;
  // Each start is rounded on its own, so that the hops do not drift.
  for (std::int64_t i = 0;; ++i) {
    const std::int64_t start = (i * hop_ms * rate + 500) / 1000;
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

double decibels(double m, double maximum) {
  if (!(m > 0) || !(maximum > 0))
    return -std::numeric_limits<double>::infinity();
  return 20.0 * portable_log10(m / maximum);
}

std::vector<std::int64_t> averaged_frame_starts(std::int64_t n, int rate) {
  const std::int64_t frame = rate;
  const std::int64_t hop = rate / 2;
  if (n <= frame) return {0};
  std::vector<std::int64_t> starts;
  std::int64_t start = 0;
  for (; start + frame <= n; start += hop) starts.push_back(start);
  if (starts.back() + frame < n) starts.push_back(n - frame);
  return starts;
}

std::string frames_problem(std::int64_t n, const SpectrumOptions& options) {
  if (options.frame_ms <= 0) return "";
  if (options.mode == SpectrumMode::kMagnitude &&
      options.frame_ms > kLongestMagnitudeFrameMs) {
    return "frames of the magnitude mode are at most 1000 ms long (its bins "
           "are a hertz apart); use --mode sine for longer ones";
  }
  const int rate = frames_rate(options);
  if (milliseconds_to_samples(options.frame_ms, rate) > n) {
    return "frames of " + std::to_string(options.frame_ms) +
           " ms are longer than the input (" + std::to_string(n) +
           " samples at " + std::to_string(rate) + "/s)";
  }
  return "";
}

void stream_spectrum(const std::int16_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer, std::size_t awaiting_bytes) {
  if (options.frame_ms > 0) {
    stream_magnitude_frames(samples, n, options, sink, consumer,
                            awaiting_bytes);
  } else if (n > 0) {
    stream_average(samples, n, options, sink, consumer);
  } else {
    // Nothing to sum: one frame, and nothing in it.
    Spectrum header;
    header.mode = SpectrumMode::kMagnitude;
    header.peaks = options.peaks;
    consumer.begin(header);
    consumer.frame(SpectrumFrame{});
    consumer.end();
  }
}

void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer, std::size_t awaiting_bytes) {
  if (options.mode == SpectrumMode::kMagnitude) {
    const std::vector<std::int16_t> wide = widened(samples, n);
    stream_spectrum(wide.data(), n, options, sink, consumer, awaiting_bytes);
    return;
  }
  stream_sine_frames(samples, n, options, sink, consumer, awaiting_bytes);
}

Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink) {
  return collected(samples, n, options, sink);
}

Spectrum analyse_spectrum(const std::int16_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink) {
  return collected(samples, n, options, sink);
}
}  // namespace dodudov
