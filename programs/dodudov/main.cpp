#include <cstdio>

#include "programs/common/standard_descriptors.h"
#include "programs/dodudov/run.h"

int main(int argc, char** argv) {
  dodudov::hold_standard_descriptors();
  return dodudov::run(argc, argv, stdout, stderr);
}
