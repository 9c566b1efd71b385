// Long computations without the GIL, stopped by a signal such as Ctrl-C's.
#pragma once

#include <dodudov/dodudov.h>

#include <functional>
#include <optional>
#include <utility>

namespace dodudov::python {

namespace api = dodudov::api;

// Runs work(options with a cancel flag) without the GIL, on a thread of its
// own, while the calling thread (which holds the GIL) runs Python's signal
// handlers: when one raises, such as KeyboardInterrupt for Ctrl-C, the work
// is cancelled, waited for, and the handler's exception raised. Only the
// main thread runs handlers, so calls from other threads run to their end,
// as Python's own blocking calls do. Whatever the work throws is raised
// here, on the calling thread, as if it had run there: an exception must
// not leave a thread's function, which would end the interpreter.
void run_interruptible(const api::Options& options,
                       const std::function<void(const api::Options&)>& work);

// compute(options) run so, its result returned.
template <class Compute>
auto interruptible(const api::Options& options, Compute compute)
    -> decltype(compute(options)) {
  std::optional<decltype(compute(options))> result;
  run_interruptible(options,
                    [&](const api::Options& o) { result.emplace(compute(o)); });
  return std::move(*result);
}

}  // namespace dodudov::python
