// What the Vamp plugin computes, apart from the host: the host's float
// blocks to the analyser's samples through the library's own conversion,
// and a frame's spectrum and peaks as dodudov-partials computes them.
// Kept free of the Vamp SDK so that the tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dodudov/dodudov.h"
#include "tracks/option_limits.h"

namespace dodudov::vamp {

// A 32-bit float WAV file of frames (channels interleaved, full scale 1) at
// rate: the library reads files, so handing it the host's samples as one
// is what makes them go through exactly the mixing, resampling,
// normalisation and quantisation that dodudov-partials applies to a file.
std::string float_wav(std::span<const float> interleaved, int channels,
                      int rate);

// The rate at which the magnitude outputs analyse samples at rate: their
// own, held to the rates the analysis takes (kLowestAnalysisRate..
// kHighestAnalysisRate), as dodudov-partials analyses a file by default.
int analysis_rate(int rate);

// The analyser's samples of those frames: mixed to mono, resampled to
// 22050/s (the classic analysis's one rate), normalised (the largest
// magnitude to 127/128 of full scale), quantised to the bytes of the sine
// mode. Empty when the library refuses them.
std::vector<std::uint8_t> analyser_samples(std::span<const float> interleaved,
                                           int channels, int rate);

// The same at analysis_rate(rate), resampled only when that is not rate,
// quantised to the magnitude mode's 16 bits.
std::vector<std::int16_t> wide_samples(std::span<const float> interleaved,
                                       int channels, int rate);

struct Peak {
  double frequency_hz = 0;
  double db = 0;
};

// What a frame's outputs need; a later output (tracks of peaks across
// frames) takes the peaks from here too.
struct FrameAnalysis {
  // api::entry_count(sample_rate), 20 Hz..sample_rate / 2
  std::vector<float> spectrum_db;
  std::vector<Peak> peaks;  // ascending frequency
};

// dodudov-partials' options of the same names, with its defaults.
struct FrameSettings {
  api::Window window = api::Window::kHann;
  double min_db = -60;  // peaks below are left out, the spectrum held there
  int top = 0;          // the strongest N peaks; 0: all
};

// The spectrum and peaks of one frame of 16-bit samples at sample_rate,
// the frame being all of them: every bin's dB relative to the strongest
// bin, held at min_db, and the peaks with their dB relative to the
// strongest peak. None when the library fails (no samples, a rate it does
// not take, out of memory).
std::optional<FrameAnalysis> analyse_frame(
    std::span<const std::int16_t> samples, int sample_rate,
    const FrameSettings& settings);

// dodudov-partials --tracks' options of the same names, with its defaults.
struct TrackSettings {
  api::Window window = api::Window::kHann;
  double min_db = tracks::kMinDbLimit.fallback;
  int frame_ms = static_cast<int>(tracks::kFrameLimit.fallback);
  int hop_ms = static_cast<int>(tracks::kHopLimit.fallback);
  double max_jump_cents = tracks::kMaxJumpLimit.fallback;
  double min_track_ms = tracks::kMinTrackLimit.fallback;
  int max_tracks = static_cast<int>(tracks::kMaxTracksLimit.fallback);
  double max_gap_ms = tracks::kMaxGapLimit.fallback;
};

// The partial tracks of the whole input's 16-bit samples at sample_rate,
// as dodudov-partials --tracks finds them. None when the library refuses
// the rate or the settings or runs out of memory.
std::optional<api::Tracks> analyse_tracks(std::span<const std::int16_t> samples,
                                          int sample_rate,
                                          const TrackSettings& settings);

// The frames of interleaved up to the last one that is not all zeros: the
// host pads the last block with zeros, which are no part of the sound (and
// would add frames to its tracks).
std::span<const float> without_padding(std::span<const float> interleaved,
                                       std::size_t channels);

// The MIDI velocity, 1..127, whose gain is db by the curve that General
// MIDI synthesisers follow (DLS's, 40 log10(velocity / 127) dB): hosts
// such as Sonic Visualiser take a note's second value as its velocity.
// Levels from about -84 dB down are 1, as 0 would be no note; above 0 dB,
// 127.
float midi_velocity(double db);

// The classic levels of the whole input as dodudov lists them: every
// frequency whose |level| is above 0, in ascending order.
std::vector<api::Partial> classic_levels(std::span<const std::uint8_t> samples);

}  // namespace dodudov::vamp
