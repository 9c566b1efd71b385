#include <new>
#include <stdexcept>

#include "programs/common/common.h"
#include "programs/dodudov-synth/program.h"
#include "programs/dodudov-synth/run.h"

int main(int argc, char** argv) {
  // The output file is removed as the exception unwinds.
  try {
    return dodudov::synth::run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  dodudov::tools::complain(dodudov::synth::kProgram, "not enough memory");
  return dodudov::tools::kStatusFailure;
}
