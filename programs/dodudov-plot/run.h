// The run sequence of one dodudov-plot invocation.
#pragma once

namespace dodudov::plot {

// Reads the input named on the command line and writes its picture; returns
// the exit status: 0, 1 on failure, 2 on a usage error.
int run(int argc, char** argv);

}  // namespace dodudov::plot
