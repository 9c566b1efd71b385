// The spectrum views of the analyser's samples: the classic sine levels and
// the phase-independent magnitude, over the whole input or over frames, with
// peak picking and refinement of each peak between the whole frequencies.
// Every number is computed from the engine's exact integer coefficients with
// plain IEEE double operations, so results are the same on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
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

struct SpectrumOptions {
  SpectrumMode mode = SpectrumMode::kMagnitude;
  // Magnitude mode only: keep the whole frequencies whose magnitude exceeds
  // the lower neighbour's and is at least the upper one's, each refined.
  bool peaks = false;
  int frame_ms = 0;  // 0: the whole input is one frame
  int hop_ms = 0;    // 0: the frame length
  // Entries whose level magnitude is strictly above it are listed.
  int threshold = 0;
  int threads = 0;  // 0: every core
  // The engine target; none: the best one.
  std::optional<engine::Target> target;
  // Polled by the engine, and between frames: once set, the analysis stops
  // and its result is incomplete (the caller discards it).
  const std::atomic<bool>* cancel = nullptr;
};

// Frame length and hop in samples: round(ms * 22050 / 1000), half up.
std::int64_t milliseconds_to_samples(int ms);

// First samples of the frames of n samples: every frame lies wholly inside,
// so a recording shorter than one frame has none. Without frames, {0}.
std::vector<std::int64_t> frame_starts(std::int64_t n,
                                       const SpectrumOptions& options);

// M = sqrt(S^2 + C^2), each operation rounded to double.
double magnitude_of(std::int64_t sine, std::int64_t quadrature);
// floor(127 * m / maximum + 0.5); 0 when maximum is 0.
int magnitude_level(double m, double maximum);
// trunc(127 * s / maximum), as the classic analysis scales; 0 when maximum is
// 0.
int sine_level(std::int64_t s, std::int64_t maximum);
// atan2(C, S) in degrees, -180..180; 0 for (0, 0).
double phase_degrees(std::int64_t sine, std::int64_t quadrature);

// A peak at bin index k (frequency 20 + k) of a frame of length n samples,
// refined from the complex bins C + iS of k - 1, k and k + 1.
struct PeakEstimate {
  double frequency_hz;
  double magnitude;
  double phase_deg;
};
PeakEstimate refine_peak(const std::int64_t* sine,
                         const std::int64_t* quadrature, int k, std::int64_t n);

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
void stream_spectrum(const std::uint8_t* samples, std::int64_t n,
                     const SpectrumOptions& options, ProgressSink& sink,
                     FrameConsumer& consumer,
                     std::size_t keep_bytes = kKeptFrameBytes);

// Sine and quadrature coefficients of each frame, levels on one scale,
// entries above the threshold, all in memory (one pass). Reports
// Progress::kComputing (per mille of the frames done) to sink. Throws
// std::bad_alloc when memory runs out.
Spectrum analyse_spectrum(const std::uint8_t* samples, std::int64_t n,
                          const SpectrumOptions& options, ProgressSink& sink);

}  // namespace dodudov
