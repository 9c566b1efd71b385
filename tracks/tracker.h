// Partial tracks: the peaks of successive frames joined into tracks by a
// peak-continuation rule of the McAulay-Quatieri kind, and optionally each
// track labelled as a harmonic of a fundamental. Plain values in and out:
// nothing here knows how the peaks were found.
//
// Every decision uses IEEE additions, multiplications, divisions and square
// roots only (built with -ffp-contract=off), with fixed tie rules and
// ordered containers, so that the tracks are the same bits on every machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "tracks/option_limits.h"

namespace dodudov::tracks {

struct Peak {
  double frequency_hz = 0;
  double magnitude = 0;     // linear
  double magnitude_db = 0;  // the same in decibels, as the analysis gives it
  double phase_deg = 0;     // of a sine at the frame's time
};

// One frame's peaks, in any order; frames are handed over in ascending time.
struct PeakFrame {
  double time_s = 0;
  std::vector<Peak> peaks;
};

struct TrackPoint {
  std::size_t frame = 0;  // index into the frames handed over
  double time_s = 0;
  double frequency_hz = 0;
  double magnitude = 0;
  double magnitude_db = 0;
  double phase_deg = 0;
};

// From its first point (its birth) to its last (its death), one point per
// frame where it was found; a bridged gap holds no point.
struct Track {
  std::vector<TrackPoint> points;
  // Harmonic mode: the harmonic number (1 is the fundamental; 0 when no
  // point of the track fell in a frame with a fundamental, or when the track
  // lies more than kHarmonicReachCents from its nearest harmonic) and the
  // median distance of the track from h * f0, in cents (0 for h 0).
  int harmonic = 0;
  double inharmonicity_cents = 0;
};

// How far from h * f0 a track may lie, the median over its points, and
// still be harmonic h: a stiff string's partials are sharp by a few tens of
// cents at the tenth harmonic, and a track an octave or a fifth from any
// harmonic (a subharmonic, another voice) is none.
inline constexpr double kHarmonicReachCents = 50;

// The defaults suit real instruments analysed with hops of 5 to 20 ms.
struct TrackOptions {
  // Largest frequency jump from one frame to the next: max_jump_cents at
  // jump_reference_hz, growing as the square root of the frequency (100
  // cents at 4 kHz), since high partials of a real tone move further in
  // cents (vibrato and glides are wider than their fundamental's in Hz and
  // the estimates of weak high partials are less steady); never less than
  // min_jump_hz, which covers low partials whose estimates wander by a
  // fraction of the analysis resolution. Across a bridged gap of g missing
  // frames the allowance is that of g + 1 frames.
  double max_jump_cents = kMaxJumpLimit.fallback;
  double jump_reference_hz = 1000;
  double min_jump_hz = 6;
  // Tracks shorter than this (last point's time minus first's) are dropped:
  // a real partial lasts longer than a few frames, noise peaks do not.
  double min_duration_ms = kMinTrackLimit.fallback;
  // At most this many peaks of a frame take part, the strongest first (ties:
  // the lower frequency), so no frame holds more tracks.
  std::size_t max_tracks = static_cast<std::size_t>(kMaxTracksLimit.fallback);
  // A track that finds no peak may wait this long for one (from its first
  // missing frame to the frame that continues it) and still continue: a
  // partial that fades under a beat or a noise burst for a frame or two.
  double max_gap_ms = kMaxGapLimit.fallback;
  // A caller's flag, polled once a frame: once set, track_peaks() stops and
  // returns no tracks, for a caller that discards them.
  const std::atomic<bool>* cancel = nullptr;
};

// Harmonic labelling. The fundamental of each frame is given (f0_hz, one per
// frame, 0 where there is none) or, when f0_hz is empty, estimated from the
// frame's peaks by two-way mismatch (Maher and Beauchamp 1994) between
// f0_min_hz and f0_max_hz.
struct HarmonicOptions {
  bool enabled = false;
  std::vector<double> f0_hz;
  double f0_min_hz = 50;
  double f0_max_hz = 2000;
  // The strongest candidate_peaks peaks propose candidates, each divided by
  // 1 to candidate_divisors; the strongest measured_peaks peaks are matched
  // against a candidate's harmonics, of which it predicts at most
  // max_harmonic. Of the measured peaks, those within explained_floor_db
  // of the strongest must be explained by the candidate's harmonics.
  std::size_t candidate_peaks = 10;
  int candidate_divisors = 8;
  std::size_t measured_peaks = 20;
  int max_harmonic = 40;
  double explained_floor_db = 25;
};

struct TrackSet {
  std::vector<Track> tracks;         // by birth time, then starting frequency
  std::vector<double> frame_time_s;  // the frames' times, as handed over
  bool harmonic = false;
  std::vector<double> f0_hz;  // harmonic mode: one per frame, 0 for none
  int rate = 0;  // samples per second of the analysis; 0 when not known
};

// The tracks of frames handed over one at a time, in ascending time_s;
// peaks with a frequency not above 0 or not finite are ignored. Nothing of a
// frame is kept but its time (and fundamental): a track shorter than
// min_duration_ms is dropped when it ends, and one that is kept is labelled
// then, so memory follows the tracks kept, not the peaks seen.
class Tracker {
 public:
  explicit Tracker(const TrackOptions& options = {},
                   const HarmonicOptions& harmonic = {});
  // The frame's fundamental from harmonic.f0_hz, or estimated.
  void add(const PeakFrame& frame);
  // Harmonic mode: the frame's fundamental given instead (0: none).
  void add(const PeakFrame& frame, double f0_hz);
  // The tracks of every frame added; the tracker is left empty.
  TrackSet finish();

 private:
  struct Open {
    std::size_t id;  // the order of birth
    Track track;
  };
  void end(Open& open);
  bool cancelled() const;

  TrackOptions options_;
  HarmonicOptions harmonic_;
  std::vector<Open> open_;  // tracks that may still go on, by birth
  std::vector<std::pair<std::size_t, Track>> ended_;  // kept, any order
  std::size_t born_ = 0;
  TrackSet set_;
};

// The tracks of the frames: a Tracker given each in turn.
TrackSet track_peaks(const std::vector<PeakFrame>& frames,
                     const TrackOptions& options = {},
                     const HarmonicOptions& harmonic = {});

// The fundamental of one frame's peaks by two-way mismatch, 0 when no
// candidate lies in [f0_min_hz, f0_max_hz].
double estimate_f0(const std::vector<Peak>& peaks,
                   const HarmonicOptions& options);

// 2^(cents / 1200) and 1200 log2(ratio), by series in basic operations
// only, so that they are the same bits on every machine (a C library's pow
// and log2 may differ in the last place). Within a few units in the last
// place of the true values for any finite argument (ratio above 0).
double ratio_of_cents(double cents);
double cents_of_ratio(double ratio);

}  // namespace dodudov::tracks
