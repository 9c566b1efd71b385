// The tracks of a sound: the magnitude mode's peaks of each frame, placed
// at the frame's middle, handed to the tracker. What the programs, the
// library, the plugin and the page all call, so that they give the same
// tracks bit for bit.
#pragma once

#include <cstdint>

#include "spectrum/magnitude.h"
#include "tracks/tracker.h"

namespace dodudov {
class ProgressSink;
}

namespace dodudov::tracks {

// Frames and hop of the tracks when not asked otherwise: a Hann main lobe
// of +-21.5 Hz resolves the harmonics of notes from about 60 Hz, and 10 ms
// follows vibrato and attacks.
inline constexpr int kTrackFrameMs = 93;
inline constexpr int kTrackHopMs = 10;

struct SoundTracks {
  TrackSet set;
  double maximum = 0;  // the analysis's largest magnitude: 0 when silent
};

// The spectrum options for tracks from what a caller gave: peaks, in frames
// (kTrackFrameMs and kTrackHopMs where frame_ms is 0), at most the tracker's
// max_tracks of them per frame.
SpectrumOptions track_spectrum_options(SpectrumOptions spectrum,
                                       const TrackOptions& track);

// The tracks of the peaks of every frame of samples[0, n) (16-bit,
// magnitude mode). spectrum should come from track_spectrum_options, in the
// magnitude mode. A given fundamental_hz above 0 stands for every frame's in
// harmonic mode; 0 has it estimated. Progress, threads and target as
// stream_spectrum takes them. Each frame's peaks go to the tracker as the
// analysis hands them on, so beside the analysis's own bound memory follows
// the tracks kept.
SoundTracks analyse_tracks(const std::int16_t* samples, std::int64_t n,
                           const SpectrumOptions& spectrum,
                           const TrackOptions& track,
                           const HarmonicOptions& harmonic,
                           double fundamental_hz, ProgressSink& sink);

}  // namespace dodudov::tracks
