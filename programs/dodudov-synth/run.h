// The run sequence of one dodudov-synth invocation: the arguments, the
// input's format told from its start, and the player of that format.
#pragma once

namespace dodudov::synth {

// Returns the exit status: 0, 1 on failure, 2 on a usage error.
int run(int argc, char** argv);

}  // namespace dodudov::synth
