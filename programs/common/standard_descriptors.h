// Shared by the programs' main functions.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace dodudov {

// A standard stream the program was started without would hand its
// descriptor to the next file opened, and console messages or warnings
// would go into that file. Holding the three with /dev/null keeps them
// apart.
inline void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd > 2) close(null_fd);
    }
  }
}

}  // namespace dodudov
