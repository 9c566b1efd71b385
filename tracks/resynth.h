// Additive resynthesis of partial tracks: an oscillator per track, its
// amplitude interpolated linearly between the track's points, its phase a
// cubic through each pair of points that meets both measured phases and
// both frequencies (McAulay and Quatieri 1986), so that a steady partial
// comes back as the sine it was and a moving one turns without a click.
// Once the time or the pitch is scaled, the measured phases no longer fit
// and the phase is the integral of the linearly interpolated frequency from
// the track's first measured phase instead. Each track fades in before its
// first point and out after its last, so that births and deaths do not
// click; a bridged gap is played through, interpolated like any segment.
#pragma once

#include <cstdint>
#include <vector>

#include "tracks/tracker.h"

namespace dodudov::tracks {

// The longest sound that is synthesised, a day: the bound of dodudov-synth's
// seconds too.
inline constexpr double kMaxSeconds = 86400;

struct SynthOptions {
  int rate = 44100;        // samples per second
  double time_scale = 1;   // > 0; 2 plays twice as long
  double pitch_scale = 1;  // > 0; 2 plays an octave up
  double fade_ms = 5;      // >= 0: the ramps before a birth, after a death
};

// What kept the tracks from being made ready to play; nothing is rendered
// then (length() is 0).
enum class SynthStatus {
  kOk,
  kTooLong,      // the sound would last past kMaxSeconds
  kBadPoint,     // a time, frequency, magnitude or phase is not finite, or
                 // a time or magnitude is below 0
  kOutOfMemory,  // the oscillators do not fit in memory
};

// A point's phase is that of sin at its time: the track there sounds
// magnitude * sin(phase + 2 pi f (t - time_s)), magnitude as the linear
// amplitude of the output sample (1 is full scale). Any finite phase is an
// angle: it is reduced modulo 360 degrees, exactly, before it is used.
// Where a track is at half the rate or above, where it would alias, it is
// silent: its frequency taken as the line between its points, the track
// fades out over fade_ms before it gets there and in again after it comes
// back, so that a glide across half the rate leaves and returns without a
// click. A track that is nowhere below is left out. A track's times
// ascend, as the tracks' readers and the library require.
class TrackSynth {
 public:
  // Never throws: what went wrong is status(), so that no caller, on
  // whatever thread, has an exception to catch.
  TrackSynth(const std::vector<Track>& tracks,
             const SynthOptions& options) noexcept;

  SynthStatus status() const { return status_; }

  // When the last fade ends, in seconds (also when that is too long).
  double seconds() const { return seconds_; }

  // Samples up to the end of the last fade: sample j is at time j / rate.
  std::int64_t length() const { return length_; }

  // The tracks that are somewhere at half the rate or above, and silent
  // there.
  std::size_t silenced() const { return silenced_; }

  // Samples [start, start + count) of the sum into out, the tracks added in
  // their order, so that any split into blocks gives the same samples.
  // Magnitudes whose sum could leave the range of doubles (1e308) are all
  // taken down by one power of two first, which only fit() undoes.
  void render(std::int64_t start, std::int64_t count,
              double* out) const noexcept;

  // Makes rendered samples, the largest of which in magnitude is peak, into
  // the sum fitted to full scale: scaled down to just fit when the sum is
  // louder than full scale, as they are otherwise.
  void fit(double peak, double* samples, std::int64_t count) const noexcept;

  // The same for all the rendered samples at once.
  void scale_to_fit(std::vector<double>& samples) const noexcept;

 private:
  // theta(t) = phase + t (w + t (a + t b)) for t from the segment's start;
  // amplitude from amp to amp + t * slope.
  struct Segment {
    double start_s;
    double phase;
    double w;
    double a;
    double b;
    double amp;
    double slope;
  };
  // Times at which a track is at half the rate or above.
  struct Silence {
    double from_s;
    double to_s;
  };
  struct Oscillator {
    std::vector<Segment> segments;  // the fade-in first, the fade-out last
    double end_s;                   // the fade-out's end
    // In time order, each more than two fades after the one before, so that
    // no time is within a fade of two of them; empty for most tracks.
    std::vector<Silence> silences;
  };
  void build(const std::vector<Track>& tracks, const SynthOptions& options);

  std::vector<Oscillator> oscillators_;
  int rate_;
  double fade_s_;
  SynthStatus status_ = SynthStatus::kOk;
  double seconds_ = 0;
  std::int64_t length_ = 0;
  std::size_t silenced_ = 0;
  int shift_ = 0;  // the magnitudes were multiplied by 2^-shift_
};

}  // namespace dodudov::tracks
