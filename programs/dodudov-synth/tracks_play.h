// Partial tracks played into a sound file: an oscillator per track, for the
// tracks' length.
#pragma once

#include <string>
#include <vector>

#include "programs/dodudov-synth/arguments.h"
#include "tracks/resynth.h"

namespace dodudov::synth {

// Plays the tracks into output; input names them in messages. The tracks
// are let go once the oscillators are made of them. Returns the exit status
// after saying what is wrong.
int play_tracks(const std::string& input, const std::string& output,
                std::vector<tracks::Track> tracks,
                const TrackArguments& arguments);

}  // namespace dodudov::synth
