// The analysis' and the tracks' options as every surface offers them: each
// one's name (as dodudov-partials spells it, without the dashes), its
// default, its range and its meaning. The program, the library, the plugin
// and the page's bindings take their numbers from here; a test holds the
// page, the manual pages and the Python docs to the same.
#pragma once

#include <string_view>

#include "engine/constants.h"
#include "spectrum/magnitude.h"

namespace dodudov::tracks {

struct OptionLimit {
  std::string_view name;
  double fallback;  // the default
  double low;       // the range, both ends included
  double high;
  std::string_view unit;  // empty for a count
  std::string_view meaning;

  bool holds(double v) const { return v >= low && v <= high; }
};

// A frame or hop as long as a day, the longest the program takes; the
// magnitude mode's frames stop at kLongestMagnitudeFrameMs.
inline constexpr OptionLimit kFrameLimit{
    "frames", 0, 1, kLongestMagnitudeFrameMs, "ms",
    "frames of this length (magnitude mode); 0: the whole input"};
inline constexpr OptionLimit kHopLimit{"hop", 0, 1, 86400000, "ms",
                                       "a frame every hop; 0: the frame"};
inline constexpr OptionLimit kMinDbLimit{
    "min-db", kDefaultMinDb, -1000, 0, "dB",
    "entries at most this far below the strongest, or -inf for all"};
inline constexpr OptionLimit kTopLimit{
    "top", 0, 1, kEntryCount, "", "the strongest entries of each frame"};

// Tracks.
inline constexpr OptionLimit kMaxJumpLimit{
    "max-jump", 50, 1, 2400, "cents",
    "the largest jump from frame to frame at 1 kHz"};
inline constexpr OptionLimit kMinTrackLimit{
    "min-track", 25, 0, 60000, "ms", "shorter tracks are left out"};
inline constexpr OptionLimit kMaxGapLimit{
    "max-gap", 25, 0, 60000, "ms", "the longest gap a track bridges"};
inline constexpr OptionLimit kMaxTracksLimit{
    "max-tracks", 100, 1, kEntryCount, "", "tracks at once, the strongest"};
inline constexpr OptionLimit kFundamentalLimit{
    "fundamental", 0, kLowestFrequency, kHighestFrequency, "Hz",
    "the harmonics' fundamental, or auto to estimate it in each frame"};

inline constexpr OptionLimit kOptionLimits[] = {
    kFrameLimit,   kHopLimit,      kMinDbLimit,     kTopLimit,
    kMaxJumpLimit, kMinTrackLimit, kMaxGapLimit,    kMaxTracksLimit,
    kFundamentalLimit};

}  // namespace dodudov::tracks
