#include "programs/common/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace dodudov::tools {
namespace {

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool writes_over_input(int input_fd, const std::string& input_path,
                       const std::string& output, Dash dash) {
  const bool standard = dash == Dash::kStandardStream;
  struct stat out {};
  const int got = standard && output == "-" ? ::fstat(STDOUT_FILENO, &out)
                                            : ::stat(output.c_str(), &out);
  if (got != 0 || !S_ISREG(out.st_mode)) return false;
  struct stat in {};
  if (::fstat(input_fd, &in) == 0 && S_ISREG(in.st_mode) && same(in, out)) {
    return true;
  }
  struct stat in_by_path {};
  return !(standard && input_path == "-") &&
         ::stat(input_path.c_str(), &in_by_path) == 0 &&
         S_ISREG(in_by_path.st_mode) && same(in_by_path, out);
}

std::string input_file_refusal(const std::string& shown_output) {
  return "cannot create " + shown_output + ": it is the input file";
}

}  // namespace dodudov::tools
