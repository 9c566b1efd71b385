// Highway is used header-only here: its runtime library is not built for
// WebAssembly, and these two functions are all the engine asks of it. In a
// module, SIMD128 is a property of the build (a browser without it refuses
// the whole module), so every WebAssembly target and the portable fallbacks
// are supported.
#include "hwy/targets.h"

namespace hwy {

std::int64_t SupportedTargets() {
  return HWY_WASM | HWY_WASM_EMU256 | HWY_EMU128 | HWY_SCALAR;
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

}  // namespace hwy
