#include "tracks/analysis.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/constants.h"
#include "spectrum/magnitude.h"
#include "tracks/tracker.h"

namespace dodudov::tracks {
namespace {

// Hands each frame's peaks to the tracker as the analysis gives them. A
// peak is what the window saw about its middle, so a track point is placed
// there: at the frame's first sample plus n / 2, with the phase carried
// along to that time.
class PeakFrames final : public FrameConsumer {
 public:
  PeakFrames(const TrackOptions& track, const HarmonicOptions& harmonic,
             double fundamental_hz, int rate)
      : tracker_(track, harmonic),
        fundamental_hz_(fundamental_hz),
        rate_(rate) {}
  void begin(const Spectrum& header) override {
    maximum_ = header.maximum;
    half_s_ = static_cast<double>(header.frame_length) / 2.0 / rate_;
  }
  void frame(const SpectrumFrame& frame) override {
    f_.time_s = frame.time_s + half_s_;
    f_.peaks.clear();
    for (const SpectrumEntry& e : frame.entries) {
      const double turns = e.frequency_hz * half_s_;
      f_.peaks.push_back(
          {e.frequency_hz, e.magnitude, e.magnitude_db,
           wrap_degrees(e.phase_deg + 360.0 * (turns - std::floor(turns)))});
    }
    if (fundamental_hz_ > 0) {
      tracker_.add(f_, fundamental_hz_);
    } else {
      tracker_.add(f_);
    }
  }
  SoundTracks finish() {
    SoundTracks found{tracker_.finish(), maximum_};
    found.set.rate = rate_;
    return found;
  }

 private:
  Tracker tracker_;
  double fundamental_hz_;
  int rate_;
  PeakFrame f_;  // one frame's peaks at a time
  double maximum_ = 0;
  double half_s_ = 0;
};

static_assert(kFrameLimit.high == kLongestMagnitudeFrameMs);
static_assert(kMinDbLimit.fallback == kDefaultMinDb);

}  // namespace

TrackAnalysis track_analysis(const TrackRequest& request) {
  TrackAnalysis a;
  SpectrumOptions& spectrum = a.spectrum;
  spectrum.mode = SpectrumMode::kMagnitude;
  spectrum.peaks = true;
  spectrum.rate = request.rate;
  spectrum.window = request.window;
  spectrum.min_db = request.min_db;
  spectrum.threshold = request.threshold;
  spectrum.frame_ms = request.frame_ms;
  spectrum.hop_ms = request.hop_ms;
  if (spectrum.frame_ms == 0) {
    spectrum.frame_ms = kTrackFrameMs;
    if (spectrum.hop_ms == 0) spectrum.hop_ms = kTrackHopMs;
  }
  spectrum.top =
      request.top != 0 ? request.top : static_cast<int>(request.max_tracks);
  spectrum.threads = request.threads;
  spectrum.target = request.target;
  spectrum.cancel = request.cancel;
  a.track.max_jump_cents = request.max_jump_cents;
  a.track.min_duration_ms = request.min_track_ms;
  a.track.max_tracks = request.max_tracks;
  a.track.max_gap_ms = request.max_gap_ms;
  a.track.cancel = request.cancel;
  a.harmonic.enabled = request.harmonic;
  a.fundamental_hz = request.fundamental_hz;
  return a;
}

SoundTracks analyse_tracks(const std::int16_t* samples, std::int64_t n,
                           const TrackAnalysis& analysis, ProgressSink& sink) {
  PeakFrames peaks(analysis.track, analysis.harmonic, analysis.fundamental_hz,
                   analysis.spectrum.rate);
  stream_spectrum(samples, n, analysis.spectrum, sink, peaks);
  return peaks.finish();
}

}  // namespace dodudov::tracks
