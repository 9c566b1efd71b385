// The spectrum views of the analyser's samples: the classic sine levels and
// the phase-independent magnitude, over the whole input or over frames, with
// peak picking and refinement of each peak between the whole frequencies.
// Every number is computed from the engine's exact integer coefficients with
// plain IEEE double operations, so results are the same on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dodudov/values.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/portable_math.h"  // IWYU pragma: export
#include "engine/progress.h"

namespace dodudov {

// The spectrum's values are the public ones: they are stable, and the
// library hands them out without a copy.
using SpectrumMode = api::Mode;
using SpectrumEntry = api::Entry;
using SpectrumFrame = api::Frame;
using Spectrum = api::Spectrum;

using Window = api::Window;

// The magnitude mode's default floor: a single note's harmonics down to
// about -60 dB, without the noise below them.
inline constexpr double kDefaultMinDb = -60.0;

// The longest frame of the magnitude mode: its bins are a hertz apart, and a
// frame longer than a second has a main lobe narrower than that, which the
// bins then miss. The whole-file analysis averages frames of this length.
inline constexpr int kLongestMagnitudeFrameMs = 1000;
inline constexpr std::int64_t kAveragedFrame = kSampleRate;
inline constexpr std::int64_t kAveragedHop = kSampleRate / 2;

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
  // Magnitude mode only.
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

// Frame length and hop in samples: round(ms * 22050 / 1000), half up.
std::int64_t milliseconds_to_samples(int ms);

// First samples of the frames of n samples: every frame lies wholly inside,
// so a recording shorter than one frame has none. Without frames, {0}.
std::vector<std::int64_t> frame_starts(std::int64_t n,
                                       const SpectrumOptions& options);

// The frames whose power the whole-file magnitude analysis of n samples
// averages: one frame of all n when n is at most a second; else frames of a
// second every half second, and one more that ends at the last sample when
// they do not.
std::vector<std::int64_t> averaged_frame_starts(std::int64_t n);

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

// The window's transform on frequency offsets u in units of 1/T (T the
// frame's length in seconds), relative to its value at 0: the continuous
// form of a cosine-sum window, sum_m c_m sinc(u - m). Exact to a relative
// 1e-3 or so for frames of a hundred samples, better for longer ones.
double window_shape(Window window, double u);
// Half the main lobe's width in units of 1/T: 1 (rect), 2 (hann), 4
// (blackman-harris).
double main_lobe_half_width(Window window);
// An upper bound of |window_shape(u)| at |u| >= main_lobe_half_width: the
// side lobes' envelope.
double side_lobe_envelope(Window window, double u);
// 20 log10(m / maximum), from portable operations; -infinity for m = 0.
double decibels(double m, double maximum);

// A peak at bin index k (frequency 20 + k) of a frame of n samples, refined
// from the magnitudes m of bins k - s, k and k + s, s = peak_reach(n), on
// the window's shape: the offset d in [-0.5, 0.5] Hz whose model gives the
// observed (m[k+s] - m[k-s]) / m[k], found by bisection. When the observed
// ratio is outside what the window can give, the bin's own values stay and
// refined is false. sine and quadrature, when not null, give the phase (at
// the frame's first sample); else phase_deg is 0.
struct PeakEstimate {
  double frequency_hz;
  double magnitude;
  double phase_deg;
  bool refined;
};

// The refinement's model for frames of n samples and one window: its ratio
// for a tone at offset d, and the values the bisection meets on its first
// levels, which are the same for every peak of every such frame. Those are
// kept once computed (cached levels 0: none), by whichever thread needs
// them first: each is a pure function of its place, so a race between
// threads stores the same bits twice, and the refinement gives the same
// bits with the values kept as without.
class PeakModel {
 public:
  PeakModel(Window window, std::int64_t n, int cached_levels);
  Window window() const { return window_; }
  std::int64_t length() const { return n_; }
  // (|W((s - d) t)| - |W((s + d) t)|) / |W(d t)|, W the window's shape,
  // s = peak_reach(n), t = n / 22050.
  double ratio(double d) const;
  double lowest() const { return lowest_; }    // ratio(-0.5)
  double highest() const { return highest_; }  // ratio(0.5)
  // ratio(mid) at node i of the bisection (1 at its first midpoint, 0;
  // 2 i below and 2 i + 1 above the midpoint of node i).
  double at_node(std::size_t i, double mid) const;

 private:
  Window window_;
  std::int64_t n_;
  int reach_;
  double t_;
  double lowest_;
  double highest_;
  std::size_t nodes_ = 0;
  std::unique_ptr<std::atomic<double>[]> values_;  // NaN until computed
};

// model, when not null, must be of n and window (else it is not used).
PeakEstimate refine_peak(const double* m, const std::int64_t* sine,
                         const std::int64_t* quadrature, int k, std::int64_t n,
                         Window window, const PeakModel* model = nullptr);

// Whether bin index k is a peak of the magnitudes m[0..kEntryCount): above
// the bins up to reach below it and not below those up to reach above it
// (so a flat top gives one peak, its lowest bin). The two end bins, which
// lack a neighbour, never are.
bool is_peak(const double* m, int k, int reach);

// The reach of peaks in frames of n samples: the bins within a quarter of
// the main lobe, 22050 / (2 n), at least 1. Frames of half a second to one
// second compare a bin with its two neighbours only; shorter ones have a
// main lobe so wide that the exact integer sums ripple along its top, and
// two tones closer than 1/T could not be told apart there anyway. Frames
// longer than one second have a main lobe narrower than the bins, which
// then fall on side lobes of alternating height: their reach is 2.
int peak_reach(std::int64_t n);

// Keeps the peaks that no stronger peak of the frame explains: a peak within
// a stronger one's main lobe, or below kSideLobeMargin times that one's
// side-lobe envelope at their distance, is dropped (n: the frame's length).
// The margin allows for the wider lobes of tones that change within the
// frame. Order and ties: by magnitude, then by frequency.
inline constexpr double kSideLobeMargin = 10.0;  // 20 dB
// Peaks closer than this to a stronger one are heard as one partial that
// beats or wavers (vibrato makes side peaks a vibrato rate apart, up to 8 Hz
// or so), and are not listed either: nor is a peak this close to one of
// those, so a whole cluster of side peaks goes with its partial.
inline constexpr double kModulationHz = 8.0;
void keep_distinct_peaks(std::vector<api::Entry>& peaks, std::int64_t n,
                         Window window);

// An angle in degrees reduced to whole turns: (-180, 180].
double wrap_degrees(double d);

// Keeps the top strongest entries (by magnitude, the lower frequency first
// among equals), in frequency order; top 0 keeps every one.
void keep_strongest(std::vector<api::Entry>& entries, int top);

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
// until then the frames' entries are kept while they take at most
// keep_bytes, and the frames beyond are computed once for the maximum and
// again for their entries. Memory is bounded whatever the length; the work
// is at most twice the analysis. Reports Progress::kComputing (per mille of
// that work, never going back) to sink. Throws std::bad_alloc when memory
// runs out.
inline constexpr std::size_t kKeptFrameBytes = std::size_t{32} << 20;
//
// The sine mode analyses the bytes; the magnitude mode the 16-bit samples,
// and bytes b enter it as (b - 128) * 256.
void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer,
                     std::size_t keep_bytes = kKeptFrameBytes);
// Magnitude mode only.
void stream_spectrum(const std::int16_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer,
                     std::size_t keep_bytes = kKeptFrameBytes);

// Sine and quadrature coefficients of each frame, levels on one scale,
// entries above the threshold, all in memory (one pass). Reports
// Progress::kComputing (per mille of the frames done) to sink. Throws
// std::bad_alloc when memory runs out.
Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink);
Spectrum analyse_spectrum(const std::int16_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink);

}  // namespace dodudov
