// The vector targets that this CPU runs, in Highway's target bits.
#pragma once

#include <cstdint>

namespace dodudov::engine {

// HWY_SCALAR and HWY_EMU128 always; on x86 SSE4, AVX2, AVX3 and AVX3_DL as
// the CPU and OS allow; NEON on 64-bit Arm; the WASM targets in WebAssembly.
std::int64_t detect_cpu_targets();

#if defined(__x86_64__) || defined(__i386__)
// What x86's CPUID and XGETBV report: leaf 1's ECX and EDX, leaf 7's EBX and
// ECX, leaf 0x80000001's ECX, and the state the OS saves (XCR0; 0 without
// OSXSAVE).
struct CpuFeatures {
  std::uint32_t max_leaf;
  std::uint32_t leaf1_ecx;
  std::uint32_t leaf1_edx;
  std::uint32_t leaf7_ebx;
  std::uint32_t leaf7_ecx;
  std::uint32_t extended_ecx;
  std::uint64_t saved_state;
};

// The targets those features allow, as detect_cpu_targets() answers.
std::int64_t x86_targets(const CpuFeatures& cpu);
#endif

}  // namespace dodudov::engine
