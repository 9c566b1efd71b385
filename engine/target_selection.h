// Which of Highway's targets both kernels are compiled for. Included before
// hwy/foreach_target.h by each kernel's source, so that every target one
// kernel names has the other's kernel too.
#pragma once

// Targets left out: SSSE3 has no 32-bit multiply (Highway emulates it, slower
// than the scalar target); SVE's and RVV's vectors have no size at compile
// time, so they cannot be held in the kernels' arrays of registers.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS \
  (HWY_SSSE3 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
// Build the portable fallback beside the vector targets on every
// architecture, so that "scalar" can always be chosen.
#ifndef HWY_COMPILE_ALL_ATTAINABLE
#define HWY_COMPILE_ALL_ATTAINABLE
#endif
