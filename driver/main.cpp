#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) {
  return dodudov::run(argc, argv, stdout, stderr);
}
