// The engine's targets in one list: each as (Target, Highway's bits, the
// namespace its kernels are compiled into). Highway names each target's
// namespace N_<TARGET> in every version, while the layout of its dispatch
// tables is its own affair. The order is Highway's, best last, and the
// portable target comes first. Include after hwy/highway.h.
#pragma once

#if (HWY_TARGETS & HWY_EMU128) != 0
#define DODUDOV_PORTABLE_TARGET(X) X(Target::kScalar, HWY_EMU128, N_EMU128),
#else
#define DODUDOV_PORTABLE_TARGET(X) X(Target::kScalar, HWY_SCALAR, N_SCALAR),
#endif
#if (HWY_TARGETS & HWY_SSE4) != 0
#define DODUDOV_SSE4_TARGET(X) X(Target::kSse4, HWY_SSE4, N_SSE4),
#else
#define DODUDOV_SSE4_TARGET(X)
#endif
#if (HWY_TARGETS & HWY_AVX2) != 0
#define DODUDOV_AVX2_TARGET(X) X(Target::kAvx2, HWY_AVX2, N_AVX2),
#else
#define DODUDOV_AVX2_TARGET(X)
#endif
#if (HWY_TARGETS & HWY_AVX3) != 0
#define DODUDOV_AVX3_TARGET(X) X(Target::kAvx3, HWY_AVX3, N_AVX3),
#else
#define DODUDOV_AVX3_TARGET(X)
#endif
#if (HWY_TARGETS & HWY_AVX3_DL) != 0
#define DODUDOV_AVX3_DL_TARGET(X) X(Target::kAvx3Dl, HWY_AVX3_DL, N_AVX3_DL),
#else
#define DODUDOV_AVX3_DL_TARGET(X)
#endif
#if (HWY_TARGETS & HWY_NEON) != 0
#define DODUDOV_NEON_TARGET(X) X(Target::kNeon, HWY_NEON, N_NEON),
#else
#define DODUDOV_NEON_TARGET(X)
#endif
#if (HWY_TARGETS & HWY_WASM) != 0
#define DODUDOV_WASM_TARGET(X) X(Target::kWasm, HWY_WASM, N_WASM),
#else
#define DODUDOV_WASM_TARGET(X)
#endif

// X(target, bits, name) once for each compiled target, each followed by a
// comma: the entries of an array.
#define DODUDOV_FOR_EACH_TARGET(X)                                     \
  DODUDOV_PORTABLE_TARGET(X)                                           \
  DODUDOV_SSE4_TARGET(X) DODUDOV_AVX2_TARGET(X) DODUDOV_AVX3_TARGET(X) \
      DODUDOV_AVX3_DL_TARGET(X) DODUDOV_NEON_TARGET(X) DODUDOV_WASM_TARGET(X)

// A target that a newer Highway compiles the kernels for, but that has no
// entry above, would never run: name it first.
static_assert((HWY_TARGETS & ~(HWY_EMU128 | HWY_SCALAR | HWY_SSE4 | HWY_AVX2 |
                               HWY_AVX3 | HWY_AVX3_DL | HWY_NEON | HWY_WASM)) ==
                  0,
              "a compiled target without an entry in the target list");
