// Helpers shared by the sources of the public interface; not installed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "dodudov/dodudov.h"
#include "engine/engine.h"

namespace dodudov::api::internal {

Error error(ErrorCode code, std::string message, int system_error = 0);
// "WHAT PATH: REASON" with the system's reason for errno number.
Error system_error(ErrorCode code, const char* what, const std::string& path,
                   int number);
Error out_of_memory();
// The Error of a call whose cancel flag was set.
Error cancelled();
// Whether options' cancel flag is set.
bool is_cancelled(const Options& options);

// The Error of an exception thrown inside the library: no exception leaves
// its interface, whatever the internal code throws (the buffers of an
// allocation, a container past its largest size, a thread the system
// refuses). Call only from inside a catch block.
Error thrown();

// What work returns, or the Error of what it throws.
template <class Work>
auto guarded(Work&& work) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return thrown();
  }
}

// The engine target the options name, after checking the thread count.
Result<engine::Target> resolve(const Options& options);

Result<void> check_levels(std::span<const std::int8_t> levels);
// A sample rate the magnitude analysis takes.
Result<void> check_sample_rate(int sample_rate);
// A threshold of the listed entries, -128..127.
Result<void> check_threshold(int threshold);

}  // namespace dodudov::api::internal
