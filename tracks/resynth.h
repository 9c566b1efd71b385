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

struct SynthOptions {
  int rate = 44100;        // samples per second
  double time_scale = 1;   // > 0; 2 plays twice as long
  double pitch_scale = 1;  // > 0; 2 plays an octave up
  double fade_ms = 5;      // >= 0: the ramps before a birth, after a death
};

// A point's phase is that of sin at its time: the track there sounds
// magnitude * sin(phase + 2 pi f (t - time_s)), magnitude as the linear
// amplitude of the output sample (1 is full scale).
class TrackSynth {
 public:
  TrackSynth(const std::vector<Track>& tracks, const SynthOptions& options);

  // Samples up to the end of the last fade: sample j is at time j / rate.
  std::int64_t length() const { return length_; }

  // Samples [start, start + count) of the sum into out, the tracks added in
  // their order, so that any split into blocks gives the same samples.
  void render(std::int64_t start, std::int64_t count, double* out) const;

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
  struct Oscillator {
    std::vector<Segment> segments;  // the fade-in first, the fade-out last
    double end_s;                   // the fade-out's end
  };
  std::vector<Oscillator> oscillators_;
  int rate_;
  std::int64_t length_ = 0;
};

// What a sum whose largest sample is peak is multiplied by to fit full
// scale: 1 / peak when louder than full scale, 1 otherwise.
double fit_scale(double peak);

// The whole sum, scaled so that it fits full scale.
void scale_to_fit(std::vector<double>& samples);

}  // namespace dodudov::tracks
