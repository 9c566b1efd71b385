// The scheduling of a spectrum's frames: their sums computed by the engine
// a batch at a time, their entries found over the thread team, and the
// frames handed on in order once their shared maximum is known (see
// stream_spectrum).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/progress.h"
#include "spectrum/magnitude.h"

namespace dodudov {

// The sine mode's frames of the bytes, or the whole input as one frame.
void stream_sine_frames(const std::uint8_t* samples, std::int64_t n,
                        const SpectrumOptions& options, ProgressSink& sink,
                        FrameConsumer& consumer, std::size_t awaiting_bytes);
// The magnitude mode's frames (options.frame_ms > 0).
void stream_magnitude_frames(const std::int16_t* samples, std::int64_t n,
                             const SpectrumOptions& options, ProgressSink& sink,
                             FrameConsumer& consumer,
                             std::size_t awaiting_bytes);
// The whole-file magnitude analysis of n > 0 samples: the power of the
// averaged frames' bins, summed in frame order and divided by their count.
void stream_average(const std::int16_t* samples, std::int64_t n,
                    const SpectrumOptions& options, ProgressSink& sink,
                    FrameConsumer& consumer);

}  // namespace dodudov
