// The run sequence of one dodudov-partials invocation.
#pragma once

#include <string>
#include <vector>

#include "programs/common/standard_descriptors.h"

namespace dodudov::partials {

// Runs the program on its arguments (without argv[0]); returns the exit
// status: 0, 1 on failure, 2 on a usage error. started_without names the
// standard streams that were closed at start: input read from one, or output
// written to one, fails as it would have on the closed descriptor.
int run(const std::vector<std::string>& args,
        const StandardDescriptors& started_without = {});

}  // namespace dodudov::partials
