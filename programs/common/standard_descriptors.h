// Shared by the programs' main functions.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace dodudov {

// Which standard streams the program was started without.
struct StandardDescriptors {
  bool input_closed = false;
  bool output_closed = false;
  bool error_closed = false;
};

// A standard stream the program was started without would hand its
// descriptor to the next file opened, and console messages or warnings
// would go into that file. Holding the three with /dev/null keeps them
// apart; a program whose data goes through one of them must still fail as
// the closed stream would have, hence the record of which were closed.
inline StandardDescriptors hold_standard_descriptors() {
  StandardDescriptors held;
  bool* const closed[] = {&held.input_closed, &held.output_closed,
                          &held.error_closed};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      *closed[fd] = true;
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd > 2) close(null_fd);
    }
  }
  return held;
}

}  // namespace dodudov
