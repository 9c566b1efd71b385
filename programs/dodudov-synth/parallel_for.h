// Work shared out over threads, with the same result on any number of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dodudov::synth {

// Runs work(i) for every i in [0, count) on up to threads threads, the
// calling one among them (0: every core). Which thread takes which i
// changes nothing: each i's result is its own. Threads that cannot be
// started leave their share to the others. What work throws on any thread
// stops the others' next steps and is thrown again here, once all are done,
// so that a helper's bad_alloc is reported as the caller's would be.
template <class Work>
void parallel_for(int threads, std::int64_t count, const Work& work) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t wanted = std::min<std::int64_t>(
      count, threads > 0 ? threads : static_cast<std::int64_t>(cores));
  std::atomic<std::int64_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto run = [&] {
    try {
      for (std::int64_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  // Before any thread starts: a throw after would leave them unjoined.
  helpers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, wanted)));
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace dodudov::synth
