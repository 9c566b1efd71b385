#include <cstdio>

#include "driver/run.h"
#include "driver/standard_descriptors.h"

int main(int argc, char** argv) {
  dodudov::hold_standard_descriptors();
  return dodudov::run(argc, argv, stdout, stderr);
}
