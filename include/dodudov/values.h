// The plain values that libdodudov's results are made of: a spectrum's
// frames and entries, what is known of a sound, and partial tracks. The
// library's own analysis fills the spectrum's very types, so nothing is
// copied on the way out; tracks are copied out of the tracker's own.
//
// Unlike the option objects of dodudov.h, these structs are laid out in the
// caller's own code: their size and field offsets are compiled into every
// program that holds them (in std::vector<Entry>, std::vector<TrackPoint>,
// Tracks, SoundInfo, ...). Their layout is therefore fixed for every 1.x
// version: a field added, removed or moved would break programs built
// against libdodudov.so.1, and comes only with a new SONAME
// (libdodudov.so.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dodudov::api {

enum class Mode {
  kSine,       // the classic levels, -127..127, as dodudov lists them
  kMagnitude,  // phase-independent levels, 0..127
};

// The window of the magnitude mode's frames (the sine mode has none).
enum class Window {
  kHann,            // the default
  kBlackmanHarris,  // 4 terms, side lobes below -92 dB
  kRect,            // no window: the plain correlation
};

struct Entry {
  int bin = 0;              // whole frequency, Hz
  double frequency_hz = 0;  // the bin, or the refined frequency of a peak
  int level = 0;            // -127..127 (sine) or 0..127 (magnitude)
  // magnitude mode: the amplitude of a sine that gives this bin, in full
  // scale (a sine of peak 0.5 gives 0.5 at its frequency); refined for peaks
  double magnitude = 0;
  double phase_deg = 0;  // magnitude mode: atan2(C, S), refined for peaks
  std::int64_t sine = 0;
  std::int64_t quadrature = 0;  // magnitude mode only
  // magnitude mode: 20 log10(magnitude / maximum), 0 for the strongest
  double magnitude_db = 0;
  // peaks: whether the refinement was used (false: the bin's own values)
  bool refined = false;
};

struct Frame {
  std::int64_t start = 0;  // first sample
  double time_s = 0;       // start / 22050
  std::vector<Entry> entries;
};

struct Spectrum {
  Mode mode = Mode::kMagnitude;
  std::int64_t frame_length = 0;  // samples per frame
  bool peaks = false;             // the entries are the refined peaks
  // Magnitude mode without frames: the one-second frames whose power the
  // single frame averages (1 when the input is a second or less). Such a
  // frame has no integer sums: its entries' sine and quadrature are 0.
  std::int64_t frames_averaged = 1;
  // The largest |S| (sine) or the largest listed magnitude (magnitude) over
  // all frames: the scale of every level and dB, so that frames compare.
  double maximum = 0;
  std::vector<Frame> frames;
};

struct SoundInfo {
  std::string path;
  int channels = 0;
  int rate = 0;
  std::int64_t frames_read = 0;  // frames decoded from the file
  double duration_s = 0;         // frames_read / rate
  std::int64_t samples = 0;      // analyser samples after trimming
  std::int64_t clipped = 0;      // samples the clamp changed
};

// One point of a partial track: the peak it was found as, at the middle of
// its frame.
struct TrackPoint {
  std::size_t frame = 0;  // index into Tracks::frame_time_s
  double time_s = 0;      // the frame's middle, in seconds
  double frequency_hz = 0;
  double magnitude = 0;     // a sine's amplitude in full scale
  double magnitude_db = 0;  // relative to the analysis's strongest peak
  double phase_deg = 0;     // of a sine at time_s
};

// A track from its birth to its death, one point per frame where it was
// found (a bridged gap holds none).
struct Track {
  std::vector<TrackPoint> points;
  // Harmonic mode: the harmonic number (1 the fundamental; 0 when no point
  // fell in a frame with a fundamental, or when the track lies more than 50
  // cents from its nearest harmonic) and the median distance of the track
  // from harmonic * f0, in cents (0 for harmonic 0).
  int harmonic = 0;
  double inharmonicity_cents = 0;
};

struct Tracks {
  std::vector<Track> tracks;         // by birth time, then frequency
  std::vector<double> frame_time_s;  // every analysed frame's middle
  bool harmonic = false;             // a fundamental was asked for
  std::vector<double> f0_hz;         // harmonic mode: per frame, 0 for none
  double maximum = 0;                // the largest magnitude; 0: silence
};

}  // namespace dodudov::api
