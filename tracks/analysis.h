// The tracks of a sound: the magnitude mode's peaks of each frame, placed
// at the frame's middle, handed to the tracker. What the programs, the
// library, the plugin and the page all call, so that they give the same
// tracks bit for bit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "spectrum/magnitude.h"
#include "tracks/option_limits.h"
#include "tracks/tracker.h"

namespace dodudov {
class ProgressSink;
}

namespace dodudov::tracks {

// Frames and hop of the tracks when not asked otherwise.
inline constexpr int kTrackFrameMs = static_cast<int>(kFrameLimit.fallback);
inline constexpr int kTrackHopMs = static_cast<int>(kHopLimit.fallback);

struct SoundTracks {
  TrackSet set;
  double maximum = 0;  // the analysis's largest magnitude: 0 when silent
};

// What a caller asks of the tracks, in dodudov-partials' terms, checked
// against option_limits.h by the caller. Zero frame_ms has kTrackFrameMs
// (and, with zero hop_ms, kTrackHopMs); zero top has max_tracks.
struct TrackRequest {
  int rate = kSampleRate;  // the samples' rate, an analysis rate
  Window window = Window::kHann;
  double min_db = kMinDbLimit.fallback;
  std::optional<int> threshold;  // as SpectrumOptions takes it
  int frame_ms = 0;
  int hop_ms = 0;
  int top = 0;
  double max_jump_cents = kMaxJumpLimit.fallback;
  double min_track_ms = kMinTrackLimit.fallback;
  std::size_t max_tracks = static_cast<std::size_t>(kMaxTracksLimit.fallback);
  double max_gap_ms = kMaxGapLimit.fallback;
  bool harmonic = false;      // label harmonics
  double fundamental_hz = 0;  // above 0: every frame's; 0: estimated
  int threads = 0;
  std::optional<engine::Target> target;
  const std::atomic<bool>* cancel =
      nullptr;  // both the analysis' and tracker's
};

// The analysis' and the tracker's options for a request: peaks of the
// magnitude mode in frames.
struct TrackAnalysis {
  SpectrumOptions spectrum;
  TrackOptions track;
  HarmonicOptions harmonic;
  double fundamental_hz = 0;
};

TrackAnalysis track_analysis(const TrackRequest& request);

// The tracks of the peaks of every frame of samples[0, n) (16-bit), as
// track_analysis() has them analysed. Progress as stream_spectrum takes it.
// Each frame's peaks go to the tracker as the analysis hands them on, so
// beside the analysis's own bound memory follows the tracks kept.
SoundTracks analyse_tracks(const std::int16_t* samples, std::int64_t n,
                           const TrackAnalysis& analysis, ProgressSink& sink);

}  // namespace dodudov::tracks
