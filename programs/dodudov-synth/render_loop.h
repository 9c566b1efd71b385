// The one loop that both kinds of input are played through: a sum rendered
// in blocks, side by side, twice; the first pass finds the loudest sample,
// the second hands each block, in order, to be scaled and written. Nothing
// of the length of the output is held.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace dodudov::synth {

// Samples a block: the last one of a sound may be shorter.
inline constexpr std::int64_t kBlock = 4096;

// Fills block with samples [start, start + block.size()) of the sum; called
// on several threads at once.
using RenderBlock =
    std::function<void(std::int64_t start, std::vector<double>& block)>;

// Writes the next block, given the largest sample magnitude of them all;
// false when it could not. The block may be changed.
using WriteBlock = std::function<bool(double peak, std::vector<double>& block)>;

// Renders samples [0, samples) on up to threads threads (0: every core) and
// writes them; false as soon as a write fails. A percentage of the two
// passes is shown on a terminal.
bool render_and_write(std::int64_t samples, int threads,
                      const RenderBlock& render, const WriteBlock& write);

}  // namespace dodudov::synth
