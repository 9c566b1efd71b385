#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "driver/run.h"

namespace {

// A stream the program was started without would hand its descriptor to
// the next file opened, and console messages would go into that file.
// Holding the three with /dev/null keeps them apart.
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
  return dodudov::run(argc, argv, stdout, stderr);
}
