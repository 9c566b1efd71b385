// Which of Highway's targets this CPU and its OS can run, found without
// Highway's runtime library, so that the programs need not load it (and the
// C++ runtime it brings) at every start. Each target asks for the features
// that Highway compiles it with; the tests hold the answer to Highway's own.
#include "analysis/cpu_targets.h"

#include <cstdint>

#include "hwy/targets.h"

#if HWY_ARCH_X86
#include <cpuid.h>
#elif HWY_ARCH_ARM_A64
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace dodudov::engine {

#if HWY_ARCH_X86
namespace {

struct Registers {
  std::uint32_t a, b, c, d;
};

Registers cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  Registers r{};
  __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
  return r;
}

constexpr bool has(std::uint32_t reg, int bit) { return (reg >> bit) & 1U; }

// The state the OS saves on a context switch: bit 1 XMM, 2 YMM, 5-7 the
// AVX-512 registers.
std::uint64_t saved_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

std::int64_t detect_cpu_targets() {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128;
  if (cpuid(0, 0).a < 7) return targets;
  const Registers one = cpuid(1, 0);
  const Registers seven = cpuid(7, 0);
  const Registers extended = cpuid(0x80000001U, 0);
  const bool sse4 = has(one.d, 25) && has(one.d, 26) && has(one.c, 0) &&
                    has(one.c, 9) && has(one.c, 19) && has(one.c, 20) &&
                    has(one.c, 1) && has(one.c, 25);
  if (!sse4) return targets;
  targets |= HWY_SSE4;
  // Without OSXSAVE the OS keeps no vector state beyond XMM.
  const std::uint64_t state = has(one.c, 27) ? saved_state() : 0;
  const bool avx2 = (state & 0x6) == 0x6 && has(one.c, 28) && has(seven.b, 5) &&
                    has(seven.b, 3) && has(seven.b, 8) && has(one.c, 12) &&
                    has(one.c, 29) && has(extended.c, 5);
  if (!avx2) return targets;
  targets |= HWY_AVX2;
  const bool avx3 = (state & 0xE6) == 0xE6 && has(seven.b, 16) &&
                    has(seven.b, 31) && has(seven.b, 17) && has(seven.b, 30) &&
                    has(seven.b, 28);
  if (!avx3) return targets;
  targets |= HWY_AVX3;
  // VBMI, VBMI2, GFNI, VAES, VPCLMULQDQ, VNNI, BITALG, VPOPCNTDQ.
  const bool avx3_dl = has(seven.c, 1) && has(seven.c, 6) && has(seven.c, 8) &&
                       has(seven.c, 9) && has(seven.c, 10) &&
                       has(seven.c, 11) && has(seven.c, 12) && has(seven.c, 14);
  if (avx3_dl) targets |= HWY_AVX3_DL;
  return targets;
}

#elif HWY_ARCH_ARM_A64

// Every 64-bit Arm CPU has NEON, but Highway's NEON target is compiled with
// the AES instructions too. SVE is not among the engine's targets.
std::int64_t detect_cpu_targets() {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128;
  if ((getauxval(AT_HWCAP) & HWCAP_AES) != 0) targets |= HWY_NEON;
  return targets;
}

#elif HWY_ARCH_WASM

// SIMD128 is a property of the module, not of the CPU: a browser without it
// refuses the whole module.
std::int64_t detect_cpu_targets() {
  return HWY_WASM | HWY_WASM_EMU256 | HWY_EMU128 | HWY_SCALAR;
}

#else

std::int64_t detect_cpu_targets() { return HWY_SCALAR | HWY_EMU128; }

#endif

}  // namespace dodudov::engine
