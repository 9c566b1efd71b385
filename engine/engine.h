// The coefficient engine: which instruction sets this build carries, and a
// way to run one of them with a given thread count. Plain types only: the
// vector code stays inside engine/.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dodudov {
class ProgressSink;
}  // namespace dodudov

namespace dodudov::engine {

// The instruction sets the kernel is compiled for (Highway's targets), by
// the names DODUDOV_TARGET takes:
//   scalar   portable code, in every build (Highway's EMU128 or SCALAR)
//   sse4     x86 SSE4.2               avx2     x86 AVX2 (and FMA, BMI2)
//   avx3     x86 AVX-512 F/BW/DQ/VL   avx3_dl  AVX-512 with VNNI and VBMI2
//   neon     Arm NEON                 wasm     WebAssembly SIMD128
// Every target gives the same results, bit for bit.
enum class Target { kScalar, kSse4, kAvx2, kAvx3, kAvx3Dl, kNeon, kWasm };

// The lower-case name above.
const char* target_name(Target target);

// Targets compiled into this build that the running CPU can execute, best
// last.
std::vector<Target> available_targets();

// The same for a CPU that runs the targets cpu_targets (Highway's target
// bits): scalar always, then those compiled in, best last.
std::vector<Target> available_targets(std::int64_t cpu_targets);

// The available target of that name, if there is one.
std::optional<Target> find_target(std::string_view name);

// The best available target: the last of available_targets().
Target best_target();

// Highway's bits of every target compiled into the engine.
std::int64_t compiled_targets();

// The cores this process may run on: the team that threads = 0 asks for.
int available_cores();

// The samples are the analyser's bytes (128 the zero line): each enters the
// sums as x = byte - 128.
//
// compute_coefficients without progress reports, on a chosen target (one
// that is not available falls back to scalar), on at most threads threads
// (0: available_cores()). Short inputs get fewer, and if threads cannot be
// started the ones that can, down to the calling thread alone, do the work.
// Returns the target that ran, after any fallback.
Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* coefficients);

// The same, and when quadrature is not null also the quadrature coefficient
// of every frequency: the truncating accumulation against the quantised sine
// a quarter period on, entry (j*f + 5512) mod 22050 for f <= 5512 and
// (j*f + 5513) mod 22050 for f >= 5513.
Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* sine, std::int64_t* quadrature);

// The same, reporting Progress::kComputing (per mille done, from 0 to 1000)
// to sink, when not null, from the calling thread only. When cancel is not
// null, the work polls it between blocks of samples and stops soon after it
// is set (another thread sets it): the coefficients are then incomplete and
// the caller, which owns the flag, discards them; no 1000 is reported.
// With start_limit 0 or more, every worker start after the first
// start_limit fails as when the system refuses a thread (std::system_error),
// so that tests reach that path; -1 starts what the system allows.
Target compute(Target target, int threads, const std::uint8_t* samples,
               std::int64_t n, std::int64_t* sine, std::int64_t* quadrature,
               ProgressSink* sink, const std::atomic<bool>* cancel = nullptr,
               int start_limit = -1);

// The coefficients of count frames of length samples each, frame i being
// samples[starts[i], starts[i] + length): its sine coefficients go to
// sine[i * kEntryCount + k] (and its quadrature ones likewise when quadrature
// is not null), exactly what compute() gives for that frame alone. The rows
// that depend only on the frame length are laid out once and shared, and one
// team of threads takes pieces of frames by groups of frequencies. Progress,
// cancel and start_limit as compute(); once cancelled, the frames are
// incomplete and the caller discards them. Laying out the rows costs a
// few frames' work and memory of its own while the call runs: batches of a
// few hundred frames make that cost vanish and keep the results' memory
// (kEntryCount coefficients of 8 bytes per frame, twice that with the
// quadrature) small.
Target compute_frames(Target target, int threads, const std::uint8_t* samples,
                      const std::int64_t* starts, std::int64_t count,
                      std::int64_t length, std::int64_t* sine,
                      std::int64_t* quadrature, ProgressSink* sink,
                      const std::atomic<bool>* cancel = nullptr,
                      int start_limit = -1);

}  // namespace dodudov::engine
