// Sound files to the analyser's samples: decoding with libsndfile, the mix to
// mono, resampling to 22050/s with libsoxr, normalisation and quantisation to
// unsigned 8 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dodudov/values.h"

namespace dodudov {

struct ConversionOptions {
  // The bytes are already the analyser's: unsigned 8-bit, mono, 22050/s,
  // taken unchanged (no decoding, no normalisation).
  bool raw = false;
  // Scale so that the largest magnitude becomes 127/128 of full scale.
  bool normalize = true;
  // The analysed part, in seconds of the 22050/s samples: [from_s, to_s).
  double from_s = 0;
  std::optional<double> to_s;
};

// A part that ends where it starts, or before, holds nothing: every front end
// refuses it, with this one message.
inline bool is_empty_part(const ConversionOptions& options) {
  return options.to_s && *options.to_s <= options.from_s;
}
inline constexpr char kEmptyPartMessage[] = "--to must be later than --from";

// What was read, as the results report it (the public value).
using SoundInfo = api::SoundInfo;

struct Sound {
  SoundInfo info;
  std::vector<std::uint8_t> samples;  // the analyser's bytes, 128 the zero line
};

enum class SoundStatus {
  kOk,
  kReadError,   // the descriptor could not be read: reason is strerror
  kNotASound,   // libsndfile refused the bytes: reason is its message
  kResampling,  // libsoxr failed: reason is its message
  kOutOfMemory,
};

struct SoundResult {
  SoundStatus status = SoundStatus::kOk;
  std::string reason;
  Sound sound;
  bool ok() const { return status == SoundStatus::kOk; }
};

// Reads fd to its end (a file, a pipe or a terminal alike), decodes and
// converts it. path is only recorded in the info. The descriptor stays open.
SoundResult read_sound(int fd, const std::string& path,
                       const ConversionOptions& options);

// The same from bytes already in memory.
SoundResult convert_sound_bytes(const std::string& bytes,
                                const std::string& path,
                                const ConversionOptions& options);

// The conversion after decoding: frames of interleaved channels in
// [-1, 1] full scale at rate per second. Fills samples and clipped, and the
// samples count of info.
SoundResult convert_frames(const double* interleaved, std::int64_t frames,
                           int channels, int rate,
                           const ConversionOptions& options);

// One value in full scale to the analyser's unsigned byte:
// clamp(round(128 x) + 128, 0, 255), rounding half away from zero; sets
// *clipped when the clamp changed it.
std::uint8_t quantise_sample(double x, bool* clipped);

// First sample and end (exclusive) of [from_s, to_s) among n samples at
// 22050/s: round(from_s * 22050) and round(to_s * 22050), limited to n.
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};
SampleRange trimmed_range(std::int64_t n, const ConversionOptions& options);

}  // namespace dodudov
