// The check that keeps every program from writing over its own input.
#pragma once

#include <string>

namespace dodudov::tools {

// What "-" names: standard input and output (dodudov-partials), or a file
// of that name like any other (dodudov-synth and dodudov-plot).
enum class Dash { kStandardStream, kFileName };

// Whether writing to output would replace the regular file open on
// input_fd, through whatever name, symlink or hard link. The input is also
// looked up again by input_path: on overlayfs, opening a lower-layer file
// for writing copies it up, and the descriptor may then show another device
// than the copy both names reach.
bool writes_over_input(int input_fd, const std::string& input_path,
                       const std::string& output, Dash dash);

// The refusal's text, the same in every program.
std::string input_file_refusal(const std::string& shown_output);

}  // namespace dodudov::tools
