// Helpers shared by the sources of the public interface; not installed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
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

// The engine target the options name, after checking the thread count.
Result<engine::Target> resolve(const Options& options);

Result<void> check_levels(std::span<const std::int8_t> levels);
// A threshold of the listed entries, -128..127.
Result<void> check_threshold(int threshold);

}  // namespace dodudov::api::internal
