// What the environment asks of the engine. Only the programs read it; they
// pass the answers to the library code, which has no hidden inputs.
#pragma once

#include "engine/engine.h"

namespace dodudov::programs {

// OMP_NUM_THREADS as OpenMP reads it: its first number when positive (at
// most 2^20); otherwise 0, which asks the engine for every core.
int threads_from_environment();

// DODUDOV_TARGET when it names a target this machine runs; otherwise
// (unset, unknown, or not runnable here) the best one.
engine::Target target_from_environment();

}  // namespace dodudov::programs
