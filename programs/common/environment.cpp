#include "programs/common/environment.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace dodudov::programs {

int threads_from_environment() {
  if (const char* env = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long wanted = std::strtol(env, &end, 10);
    if (end != env && wanted > 0) {
      return static_cast<int>(std::min<long>(wanted, 1 << 20));
    }
  }
  return 0;
}

engine::Target target_from_environment() {
  if (const char* wanted = std::getenv("DODUDOV_TARGET")) {
    if (const std::optional<engine::Target> t = engine::find_target(wanted)) {
      return *t;
    }
  }
  return engine::best_target();
}

}  // namespace dodudov::programs
