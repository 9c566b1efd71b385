// Engine internals exposed for tests and benchmarks: which targets were
// compiled, and a way to run one of them with a given thread count.
#pragma once

#include <cstdint>
#include <vector>

namespace dodudov::engine {

enum class Target { kScalar, kAvx2 };

const char* target_name(Target target);

// Targets compiled into this build that the running CPU can execute, best
// last.
std::vector<Target> available_targets();

// The target compute_coefficients uses: DODUDOV_TARGET (scalar, avx2) when it
// names an available target, otherwise the best available one.
Target selected_target();

// compute_coefficients without progress reports, on a chosen target;
// threads = 0 uses the OpenMP default (OMP_NUM_THREADS, else all cores).
void compute(Target target, int threads, const std::int8_t* samples,
             std::int64_t n, std::int64_t* coefficients);

// The same, and when quadrature is not null also the quadrature coefficient
// of every frequency: the truncating accumulation against the quantised sine
// a quarter period on, entry (j*f + 5512) mod 22050 for f <= 5512 and
// (j*f + 5513) mod 22050 for f >= 5513.
void compute(Target target, int threads, const std::int8_t* samples,
             std::int64_t n, std::int64_t* sine, std::int64_t* quadrature);

}  // namespace dodudov::engine
