#include "tracks/analysis.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "spectrum/magnitude.h"
#include "tracks/tracker.h"

namespace dodudov::tracks {
namespace {

// Keeps each frame's peaks for the tracker, a few numbers each. A peak is
// what the window saw about its middle, so a track point is placed there:
// at the frame's first sample plus n / 2, with the phase carried along to
// that time.
class PeakFrames final : public FrameConsumer {
 public:
  void begin(const Spectrum& header) override {
    maximum_ = header.maximum;
    half_s_ = static_cast<double>(header.frame_length) / 2.0 / kSampleRate;
  }
  void frame(const SpectrumFrame& frame) override {
    PeakFrame f;
    f.time_s = frame.time_s + half_s_;
    f.peaks.reserve(frame.entries.size());
    for (const SpectrumEntry& e : frame.entries) {
      const double turns = e.frequency_hz * half_s_;
      f.peaks.push_back(
          {e.frequency_hz, e.magnitude, e.magnitude_db,
           wrap_degrees(e.phase_deg + 360.0 * (turns - std::floor(turns)))});
    }
    frames_.push_back(std::move(f));
  }
  const std::vector<PeakFrame>& frames() const { return frames_; }
  double maximum() const { return maximum_; }

 private:
  std::vector<PeakFrame> frames_;
  double maximum_ = 0;
  double half_s_ = 0;
};

}  // namespace

SpectrumOptions track_spectrum_options(SpectrumOptions spectrum,
                                       const TrackOptions& track) {
  spectrum.peaks = true;
  if (spectrum.frame_ms == 0) {
    spectrum.frame_ms = kTrackFrameMs;
    if (spectrum.hop_ms == 0) spectrum.hop_ms = kTrackHopMs;
  }
  if (spectrum.top == 0) spectrum.top = static_cast<int>(track.max_tracks);
  return spectrum;
}

SoundTracks analyse_tracks(const std::int16_t* samples, std::int64_t n,
                           const SpectrumOptions& spectrum,
                           const TrackOptions& track, HarmonicOptions harmonic,
                           double fundamental_hz, ProgressSink& sink) {
  PeakFrames peaks;
  stream_spectrum(samples, n, spectrum, sink, peaks);
  if (harmonic.enabled && fundamental_hz > 0) {
    harmonic.f0_hz.assign(peaks.frames().size(), fundamental_hz);
  }
  return {track_peaks(peaks.frames(), track, harmonic), peaks.maximum()};
}

}  // namespace dodudov::tracks
