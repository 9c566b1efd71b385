// Sound files to the analyser's samples: decoding with libsndfile and
// resampling to the analysis rate (analysis_rate(), sound/convert.h) with
// libsoxr, block by block, then the conversion of sound/convert.h. A sound
// at the analysis rate already passes no resampler at all. Memory holds the
// analyser's samples (a byte each, or two when wide) and a fixed amount
// besides, whatever the length of the sound.
#pragma once

#include <cstdint>
#include <string>

#include "engine/progress.h"
#include "sound/convert.h"

namespace dodudov {

// Reads fd to its end (a file, a pipe or a terminal alike), decodes and
// converts it, reporting Progress::kLoading to progress (when not null and
// the length is known). path is only recorded in the info. The descriptor
// stays open. A regular file is decoded twice, once for the peak and once
// for the bytes; anything else is first copied to an unlinked temporary file
// (in memory if none can be made), and refused as soon as its first
// kRecogniseLimit bytes show no format.
SoundResult read_sound(int fd, const std::string& path,
                       const ConversionOptions& options,
                       ProgressSink* progress = nullptr);

// The same from bytes already in memory.
SoundResult convert_sound_bytes(const std::string& bytes,
                                const std::string& path,
                                const ConversionOptions& options);

// Frames of interleaved channels in full scale held in memory, rate frames
// per second (channels and rate at least 1), mixed, resampled (to
// analysis_rate(rate, options)) and converted exactly as a file's decoded
// frames are. options.raw is not looked at.
SoundResult convert_samples(const double* interleaved, std::int64_t frames,
                            int channels, int rate,
                            const ConversionOptions& options);

// How much of a stream may pass without a format that libsndfile knows
// before it is refused (an ID3 tag with a picture may come first).
inline constexpr long kRecogniseLimit = 16L << 20;

}  // namespace dodudov
