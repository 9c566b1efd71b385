// The run sequence of one dodudov-partials invocation.
#pragma once

#include <string>
#include <vector>

namespace dodudov::partials {

// Runs the program on its arguments (without argv[0]); returns the exit
// status: 0, 1 on failure, 2 on a usage error.
int run(const std::vector<std::string>& args);

}  // namespace dodudov::partials
