// What both companion programs share: loading a list, reporting faults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/partial_list_reader.h"

namespace dodudov::tools {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailure = 1;
inline constexpr int kStatusUsage = 2;

// Prints "program: message" and a newline on standard error.
void complain(const char* program, const std::string& message);

// Reads the partial list at path; on any fault it says which file (and line)
// and why, and returns nothing.
std::optional<std::vector<Partial>> load_partial_list(const char* program,
                                                      const std::string& path);

}  // namespace dodudov::tools
