#include <string>
#include <vector>

#include "tools/partials/run.h"

int main(int argc, char** argv) {
  return dodudov::partials::run(
      std::vector<std::string>(argv + 1, argv + argc));
}
