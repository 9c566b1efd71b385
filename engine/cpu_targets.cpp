// Which of Highway's targets this CPU and its OS can run, found without
// Highway's runtime library, so that the programs need not load it (and the
// C++ runtime it brings) at every start. Each target asks for the features
// that Highway compiles it with; the tests hold the answer to Highway's own.
#include "engine/cpu_targets.h"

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

std::int64_t x86_targets(const CpuFeatures& cpu) {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128;
  if (cpu.max_leaf < 7) return targets;
  // SSE, SSE2; SSE3, PCLMULQDQ, SSSE3, SSE4.1, SSE4.2, AES.
  const bool sse4 = has(cpu.leaf1_edx, 25) && has(cpu.leaf1_edx, 26) &&
                    has(cpu.leaf1_ecx, 0) && has(cpu.leaf1_ecx, 1) &&
                    has(cpu.leaf1_ecx, 9) && has(cpu.leaf1_ecx, 19) &&
                    has(cpu.leaf1_ecx, 20) && has(cpu.leaf1_ecx, 25);
  if (!sse4) return targets;
  targets |= HWY_SSE4;
  // XMM and YMM state; AVX, FMA, F16C; BMI1, AVX2, BMI2; LZCNT.
  const bool avx2 = (cpu.saved_state & 0x6) == 0x6 && has(cpu.leaf1_ecx, 28) &&
                    has(cpu.leaf1_ecx, 12) && has(cpu.leaf1_ecx, 29) &&
                    has(cpu.leaf7_ebx, 3) && has(cpu.leaf7_ebx, 5) &&
                    has(cpu.leaf7_ebx, 8) && has(cpu.extended_ecx, 5);
  if (!avx2) return targets;
  targets |= HWY_AVX2;
  // Opmask and ZMM state; AVX512F, DQ, CD, BW, VL.
  const bool avx3 = (cpu.saved_state & 0xE0) == 0xE0 &&
                    has(cpu.leaf7_ebx, 16) && has(cpu.leaf7_ebx, 17) &&
                    has(cpu.leaf7_ebx, 28) && has(cpu.leaf7_ebx, 30) &&
                    has(cpu.leaf7_ebx, 31);
  if (!avx3) return targets;
  targets |= HWY_AVX3;
  // VBMI, VBMI2, GFNI, VAES, VPCLMULQDQ, VNNI, BITALG, VPOPCNTDQ.
  const bool avx3_dl = has(cpu.leaf7_ecx, 1) && has(cpu.leaf7_ecx, 6) &&
                       has(cpu.leaf7_ecx, 8) && has(cpu.leaf7_ecx, 9) &&
                       has(cpu.leaf7_ecx, 10) && has(cpu.leaf7_ecx, 11) &&
                       has(cpu.leaf7_ecx, 12) && has(cpu.leaf7_ecx, 14);
  if (avx3_dl) targets |= HWY_AVX3_DL;
  return targets;
}

std::int64_t detect_cpu_targets() {
  CpuFeatures cpu{};
  cpu.max_leaf = cpuid(0, 0).a;
  if (cpu.max_leaf >= 7) {
    const Registers one = cpuid(1, 0);
    const Registers seven = cpuid(7, 0);
    cpu.leaf1_ecx = one.c;
    cpu.leaf1_edx = one.d;
    cpu.leaf7_ebx = seven.b;
    cpu.leaf7_ecx = seven.c;
    cpu.extended_ecx = cpuid(0x80000001U, 0).c;
    // Without OSXSAVE the OS keeps no vector state beyond XMM.
    cpu.saved_state = has(one.c, 27) ? saved_state() : 0;
  }
  return x86_targets(cpu);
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
