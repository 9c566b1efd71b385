// Programs from outside the project that some tests run. A developer without
// one gets those tests skipped; CI (CI set in the environment), which
// installs them all, fails instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dodudov::testing {

inline bool found(const std::string& path) {
  return !path.empty() && path.find("NOTFOUND") == std::string::npos;
}

}  // namespace dodudov::testing

// Use at the top of a test: DODUDOV_NEED_TOOL(DODUDOV_SOX);
#define DODUDOV_NEED_TOOL(path)                                       \
  do {                                                                \
    if (!::dodudov::testing::found(path)) {                           \
      if (std::getenv("CI") != nullptr) FAIL() << #path " not found"; \
      GTEST_SKIP() << #path " not found";                             \
    }                                                                 \
  } while (false)
