// What the Vamp plugin computes, apart from the host: the host's float
// blocks to the analyser's samples through the library's own conversion,
// and a frame's spectrum and peaks in dB relative to its strongest entry.
// Kept free of the Vamp SDK so that the tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dodudov/dodudov.h"

namespace dodudov::vamp {

// A 32-bit float WAV file of frames (channels interleaved, full scale 1) at
// rate: the library reads files, so handing it the host's samples as one
// is what makes them go through exactly the mixing, resampling,
// normalisation and quantisation that dodudov-partials applies to a file.
std::string float_wav(std::span<const float> interleaved, int channels,
                      int rate);

// The analyser's samples of those frames: mixed to mono, resampled to
// 22050/s, normalised (the largest magnitude to 127/128 of full scale),
// quantised. Empty when the library refuses them.
std::vector<std::uint8_t> analyser_samples(std::span<const float> interleaved,
                                           int channels, int rate);

// 20 log10(m / maximum); min_db when that is lower, or maximum is 0.
double decibels(double m, double maximum, double min_db);

struct Peak {
  double frequency_hz = 0;
  double db = 0;
};

// What a frame's outputs need; a later output (tracks of peaks across
// frames) takes the peaks from here too.
struct FrameAnalysis {
  std::vector<float> spectrum_db;  // api::kEntryCount, 20..11025 Hz
  std::vector<Peak> peaks;         // ascending frequency
};

struct FrameSettings {
  double min_db = -60;  // peaks below are dropped, the spectrum held there
  int top = 0;          // the strongest N peaks; 0: all
};

// Of peaks (their frequency and magnitude) in a frame whose strongest
// entry is maximum: those not below min_db, at most the top strongest
// (the lower frequency first among equals), in ascending frequency.
std::vector<Peak> select_peaks(const std::vector<api::Entry>& peaks,
                               double maximum, const FrameSettings& settings);

// The spectrum and peaks of one frame of analyser samples; none when the
// library fails (out of memory).
std::optional<FrameAnalysis> analyse_frame(
    std::span<const std::uint8_t> samples, const FrameSettings& settings);

// The classic levels of the whole input as dodudov lists them: every
// frequency whose |level| is above 0, in ascending order.
std::vector<api::Partial> classic_levels(std::span<const std::uint8_t> samples);

}  // namespace dodudov::vamp
