// Sound files through libsndfile: the format that the output's name and the
// options ask for, the WAV's size limit, and the writing of the file, to a
// pipe too.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dodudov::synth {

// The mono file that output's extension (.wav, .flac or .raw, in any case)
// names, at rate and bits; nothing, after saying why, when the name tells
// no format or the format cannot hold the samples asked for.
std::optional<SF_INFO> sound_format(const std::string& output, int rate,
                                    int bits);

// Whether samples of bits each fit in the file that info describes; false
// after saying why (a WAV holds 4 GiB).
bool sound_fits(const std::string& output, const SF_INFO& info, int bits,
                std::int64_t samples);

// Creates output and encodes into it what write_samples writes to the file
// it is given (false when a write fails); output replaces an earlier file
// only once complete. Returns the exit status after saying what is wrong.
int write_sound(const std::string& output, SF_INFO info,
                const std::function<bool(SNDFILE*)>& write_samples);

}  // namespace dodudov::synth
