// Sound files to the analyser's samples: decoding with libsndfile and
// resampling to 22050/s with libsoxr, then the conversion of sound/convert.h.
#pragma once

#include <string>

#include "sound/convert.h"

namespace dodudov {

// Reads fd to its end (a file, a pipe or a terminal alike), decodes and
// converts it. path is only recorded in the info. The descriptor stays open.
SoundResult read_sound(int fd, const std::string& path,
                       const ConversionOptions& options);

// The same from bytes already in memory.
SoundResult convert_sound_bytes(const std::string& bytes,
                                const std::string& path,
                                const ConversionOptions& options);

}  // namespace dodudov
