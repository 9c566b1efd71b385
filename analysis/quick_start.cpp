// Linked into the programs (not the library): Highway 1.0.3's shared library
// measures the resolution of its benchmark timer in a static initialiser,
// about 5 ms of busy work at every program start, for a benchmark facility
// that dodudov never uses. The library reaches that function through its
// procedure linkage table, so this definition, exported by the program,
// takes its place and the start costs nothing. A later libhwy that no longer
// calls it simply ignores this one.
#include <cstdint>

namespace hwy::platform {

__attribute__((visibility("default"))) std::uint64_t TimerResolution() {
  return 1;
}

}  // namespace hwy::platform
