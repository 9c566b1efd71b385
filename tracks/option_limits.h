// The analysis' and the tracks' options as every surface offers them: each
// one's name (as dodudov-partials spells it, without the dashes), its
// default, its range and its meaning. The program, the library, the plugin
// and the page's bindings take their numbers from here; a test holds the
// page, the manual pages and the Python docs to the same.
#pragma once

#include <string>
#include <string_view>

#include "engine/constants.h"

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

// The longest frame or hop that the program takes, a day: anything longer
// is surely a mistake.
inline constexpr int kLongestMs = 86400000;

// The tracks' frames and hop; the frames stop where the magnitude mode's
// do (kLongestMagnitudeFrameMs, held equal where both are seen, as is the
// floor's default with kDefaultMinDb: the tracker needs no spectrum). A
// Hann main lobe of +-21.5 Hz resolves the harmonics of notes from about
// 60 Hz, and 10 ms follows vibrato and attacks.
// clang-format off
inline constexpr OptionLimit kFrameLimit{
    "frames", 93, 1, 1000, "ms",
    "the tracks' frames of this length"};
inline constexpr OptionLimit kHopLimit{
    "hop", 10, 0, kLongestMs, "ms",
    "a frame every hop; 0: the frame"};
inline constexpr OptionLimit kMinDbLimit{
    "min-db", -60, -1000, 0, "dB",
    "entries at most this far below the strongest, or -inf for all"};
inline constexpr OptionLimit kTopLimit{
    "top", 0, 1, kEntryCount, "",
    "the strongest entries of each frame; 0: all"};

// Tracks.
inline constexpr OptionLimit kMaxJumpLimit{
    "max-jump", 50, 1, 2400, "cents",
    "the largest jump from frame to frame at 1 kHz"};
inline constexpr OptionLimit kMinTrackLimit{
    "min-track", 25, 0, 60000, "ms",
    "shorter tracks are left out"};
inline constexpr OptionLimit kMaxGapLimit{
    "max-gap", 25, 0, 60000, "ms",
    "the longest gap a track bridges"};
inline constexpr OptionLimit kMaxTracksLimit{
    "max-tracks", 100, 1, kEntryCount, "",
    "tracks at once, the strongest"};
inline constexpr OptionLimit kFundamentalLimit{
    "fundamental", 0, kLowestFrequency, kHighestFrequency, "Hz",
    "the harmonics' fundamental, or auto to estimate it in each frame"};
// clang-format on

inline constexpr OptionLimit kOptionLimits[] = {
    kFrameLimit,  kHopLimit,       kMinDbLimit,
    kTopLimit,    kMaxJumpLimit,   kMinTrackLimit,
    kMaxGapLimit, kMaxTracksLimit, kFundamentalLimit};

// A limit as the messages write it: whole numbers without decimals.
inline std::string limit_text(double v) {
  return std::to_string(static_cast<long long>(v));
}

// "LOW..HIGH", and with unit "LOW..HIGH UNIT" (a count has none).
inline std::string range_text(double low, double high) {
  return limit_text(low) + ".." + limit_text(high);
}
inline std::string range_text(const OptionLimit& limit) {
  return range_text(limit.low, limit.high);
}
inline std::string range_with_unit(const OptionLimit& limit) {
  std::string s = range_text(limit);
  if (!limit.unit.empty()) (s += ' ') += limit.unit;
  return s;
}

}  // namespace dodudov::tracks
