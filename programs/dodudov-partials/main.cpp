#include <string>
#include <vector>

#include "programs/common/standard_descriptors.h"
#include "programs/dodudov-partials/run.h"

int main(int argc, char** argv) {
  const dodudov::StandardDescriptors closed =
      dodudov::hold_standard_descriptors();
  return dodudov::partials::run(std::vector<std::string>(argv + 1, argv + argc),
                                closed);
}
