// The spectrum views of the analyser's samples: the classic sine levels and
// the phase-independent magnitude, over the whole input or over frames, with
// peak picking and refinement of each peak between the whole frequencies
// (the windows and the peaks have their own headers, included here).
// Every number is computed from the engine's exact integer coefficients with
// plain IEEE double operations, so results are the same on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dodudov/values.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/portable_math.h"  // IWYU pragma: export
#include "engine/progress.h"
#include "spectrum/peaks.h"    // IWYU pragma: export
#include "spectrum/windows.h"  // IWYU pragma: export

namespace dodudov {

// The spectrum's values are the public ones: they are stable, and the
// library hands them out without a copy.
using SpectrumMode = api::Mode;
using SpectrumEntry = api::Entry;
using SpectrumFrame = api::Frame;
using Spectrum = api::Spectrum;

// The magnitude mode's default floor: a single note's harmonics down to
// about -60 dB, without the noise below them.
inline constexpr double kDefaultMinDb = -60.0;

// The longest frame of the magnitude mode: its bins are a hertz apart, and a
// frame longer than a second has a main lobe narrower than that, which the
// bins then miss. The whole-file analysis averages frames of a second (rate
// samples) every half second.
inline constexpr int kLongestMagnitudeFrameMs = 1000;

struct SpectrumOptions {
  SpectrumMode mode = SpectrumMode::kMagnitude;
  // Magnitude mode only: keep the whole frequencies whose magnitude exceeds
  // the lower neighbours' and is at least the upper ones', each refined,
  // less those that a stronger peak's window explains.
  bool peaks = false;
  int frame_ms = 0;  // 0: the whole input (averaged in magnitude mode)
  int hop_ms = 0;    // 0: the frame length
  // Entries whose level magnitude is strictly above it are listed; none: 0
  // in sine mode, no level test in magnitude mode.
  std::optional<int> threshold;
  // Magnitude mode only: the samples' rate, an analysis rate (8000..192000;
  // the sine mode is at kSampleRate alone). Its whole frequencies 20 to
  // rate / 2 are the bins.
  int rate = kSampleRate;
  Window window = Window::kHann;
  double min_db = kDefaultMinDb;  // entries at or above it are listed
  int top = 0;                    // the strongest top of each frame; 0: all
  int threads = 0;                // 0: every core
  // The engine target; none: the best one.
  std::optional<engine::Target> target;
  // Polled by the engine, and between frames: once set, the analysis stops
  // and its result is incomplete (the caller discards it).
  const std::atomic<bool>* cancel = nullptr;
};

// The threshold in force: the given one, or the mode's default.
inline int effective_threshold(const SpectrumOptions& options) {
  if (options.threshold) return *options.threshold;
  return options.mode == SpectrumMode::kSine ? 0 : -1;
}

// The rate the options' frames and times count in: the magnitude mode's
// rate; the sine mode's bytes are at kSampleRate alone.
inline int frames_rate(const SpectrumOptions& options) {
  return options.mode == SpectrumMode::kMagnitude ? options.rate : kSampleRate;
}

// Frame length and hop in samples: round(ms * rate / 1000), half up.
std::int64_t milliseconds_to_samples(int ms, int rate);

// First samples of the frames of n samples: every frame lies wholly inside,
// so a recording shorter than one frame has none. Without frames, {0}.
std::vector<std::int64_t> frame_starts(std::int64_t n,
                                       const SpectrumOptions& options);

// The frames whose power the whole-file magnitude analysis of n samples at
// rate averages: one frame of all n when n is at most a second (rate
// samples); else frames of a second every half second (rate / 2, rounded
// down), and one more that ends at the last sample when they do not.
std::vector<std::int64_t> averaged_frame_starts(std::int64_t n, int rate);

// Why the options cannot analyse n samples, or empty when they can: frames
// longer than the input, or longer than a second in magnitude mode.
std::string frames_problem(std::int64_t n, const SpectrumOptions& options);

// M = sqrt(S^2 + C^2), each operation rounded to double.
double magnitude_of(std::int64_t sine, std::int64_t quadrature);
// floor(127 * m / maximum + 0.5); 0 when maximum is 0.
int magnitude_level(double m, double maximum);
// trunc(127 * s / maximum), as the classic analysis scales; 0 when maximum is
// 0.
int sine_level(std::int64_t s, std::int64_t maximum);
// atan2(C, S) in degrees, -180..180; 0 for (0, 0).
double phase_degrees(std::int64_t sine, std::int64_t quadrature);

// 20 log10(m / maximum), from portable operations; -infinity for m = 0.
double decibels(double m, double maximum);

// An angle in degrees reduced to whole turns: (-180, 180].
double wrap_degrees(double d);

// Where the frames of a spectrum go, one at a time and in order, each with
// its final levels: begin() first with the mode, the frame length and the
// maximum (no frames), then every frame, then end().
class FrameConsumer {
 public:
  virtual ~FrameConsumer() = default;
  virtual void begin(const Spectrum& header) = 0;
  virtual void frame(const SpectrumFrame& frame) = 0;
  virtual void end() {}
};

// What analyse_spectrum gives, handed to consumer frame by frame. The levels
// share the maximum of all the frames, which only the last one settles:
// until then the frames' entries wait in memory while they take at most
// awaiting_bytes, and the frames beyond are computed once for the maximum
// and again for their entries. Memory is bounded whatever the length; the work
// is at most twice the analysis. Reports Progress::kComputing (per mille of
// that work, never going back) to sink. Throws std::bad_alloc when memory
// runs out.
inline constexpr std::size_t kEntriesAwaitingMaximumBytes = std::size_t{32}
                                                            << 20;
//
// The sine mode analyses the bytes; the magnitude mode the 16-bit samples,
// and bytes b enter it as (b - 128) * 256.
void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer,
                     std::size_t awaiting_bytes = kEntriesAwaitingMaximumBytes);
// Magnitude mode only.
void stream_spectrum(const std::int16_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer,
                     std::size_t awaiting_bytes = kEntriesAwaitingMaximumBytes);

// Sine and quadrature coefficients of each frame, levels on one scale,
// entries above the threshold, all in memory (one pass). Reports
// Progress::kComputing (per mille of the frames done) to sink. Throws
// std::bad_alloc when memory runs out.
Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink);
Spectrum analyse_spectrum(const std::int16_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink);

}  // namespace dodudov
