// The two functions of Highway's runtime library that the engine's dispatch
// calls, for the programs and the browser page: the programs then start
// without loading libhwy and the C++ runtime it needs (about 1.5 ms of every
// run), and WebAssembly has no such library at all. libdodudov and the tests
// keep Highway's own, whose test hooks the tests use.
#include "engine/cpu_targets.h"
#include "hwy/targets.h"

namespace hwy {

std::int64_t SupportedTargets() {
  return dodudov::engine::detect_cpu_targets();
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

}  // namespace hwy
