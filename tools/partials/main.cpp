#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/partials/run.h"

namespace {

// A standard stream the program was started without would hand its
// descriptor to the next file opened, and a warning meant for standard error
// would land in the output. Holding the three with /dev/null keeps them
// apart.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd > 2) close(null_fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  return dodudov::partials::run(
      std::vector<std::string>(argv + 1, argv + argc));
}
