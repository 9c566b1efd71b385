#include <string>
#include <vector>

#include "driver/standard_descriptors.h"
#include "tools/partials/run.h"

int main(int argc, char** argv) {
  dodudov::hold_standard_descriptors();
  return dodudov::partials::run(
      std::vector<std::string>(argv + 1, argv + argc));
}
