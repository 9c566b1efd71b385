// A team of threads over numbered pieces of work, shared by the engine's
// computations: the calling thread works too and alone reports progress,
// and a thread the system refuses leaves its share to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_detail.h"
#include "engine/progress.h"

namespace dodudov::engine {

// Starts one worker; past a start limit the start fails as the system's
// would.
inline std::thread start_worker(int started, int limit,
                                const std::function<void()>& work) {
  if (limit >= 0 && started >= limit) {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(work);
}

// A thread pays for itself from about this much work on, counted in steps
// of the classic kernel (about a millisecond of one core).
inline constexpr std::int64_t kWorkPerThread = 16'000'000;

// Runs group(index, scratch) for every group index on a team of workers and
// the calling thread, which alone reports progress. Each member owns one
// scratch buffer of scratch_size elements, allocated here so that a failure
// reaches the caller. Workers that cannot be started leave their share to
// the others, down to the calling thread alone. Once cancel is set no
// member takes another group (the groups under way stop themselves).
template <class Scratch = std::int8_t, class GroupFn>
void run_team(int threads, int start_limit, int groups, std::int64_t work,
              std::size_t scratch_size, ProgressSink* sink,
              const std::atomic<bool>* cancel, GroupFn group) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // WebAssembly without threads (the page's worker): the calling thread
  // alone, since no thread could start.
  constexpr int kMaxTeam = 1;
#else
  // Each member's scratch takes at most 265 KiB: more members than this gain
  // nothing and would only grow the memory held.
  constexpr int kMaxTeam = 64;
#endif
  const std::int64_t worth = std::max<std::int64_t>(1, work / kWorkPerThread);
  const int team = static_cast<int>(std::max<std::int64_t>(
      1, std::min<std::int64_t>({threads > 0 ? threads : available_cores(),
                                 groups, kMaxTeam, worth})));
  // Not cleared: every group writes its scratch before it reads it, and
  // each member touches its own pages first, in parallel.
  const std::unique_ptr<Scratch[]> scratch(
      new Scratch[scratch_size * static_cast<std::size_t>(team)]);
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  // Takes the next group, if any is left, and computes it.
  const auto take = [&](Scratch* own) {
    if (detail::cancelled(cancel)) return false;
    const int i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= groups) return false;
    group(i, own);
    // A cancelled group may have stopped part way: not done.
    if (detail::cancelled(cancel)) return false;
    done.fetch_add(1, std::memory_order_relaxed);
    return true;
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(team - 1));
  for (int k = 1; k < team; ++k) {
    Scratch* own = scratch.get() + scratch_size * static_cast<std::size_t>(k);
    try {
      workers.push_back(start_worker(k - 1, start_limit, [&take, own] {
        while (take(own)) {
        }
      }));
    } catch (const std::system_error&) {
      break;  // the threads started so far and this one share the work
    }
  }
  int reported = 0;
  if (sink != nullptr) sink->report(Progress::kComputing, 0);
  while (take(scratch.get())) {
    const int per_mille = static_cast<int>(
        std::int64_t{done.load(std::memory_order_relaxed)} * 1000 / groups);
    if (sink != nullptr && per_mille > reported && per_mille < 1000) {
      sink->report(Progress::kComputing, per_mille);
      reported = per_mille;
    }
  }
  for (std::thread& w : workers) w.join();
  if (sink != nullptr && !detail::cancelled(cancel)) {
    sink->report(Progress::kComputing, 1000);
  }
}

}  // namespace dodudov::engine
