// The vector targets that this CPU runs, in Highway's target bits.
#pragma once

#include <cstdint>

namespace dodudov::engine {

// HWY_SCALAR and HWY_EMU128 always; on x86 SSE4, AVX2, AVX3 and AVX3_DL as
// the CPU and OS allow; NEON on 64-bit Arm; the WASM targets in WebAssembly.
std::int64_t detect_cpu_targets();

}  // namespace dodudov::engine
