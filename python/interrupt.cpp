#include "interrupt.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace dodudov::python {
namespace {

namespace py = pybind11;

// How often a waiting call lets Python run its signal handlers: the work
// stops within a few milliseconds of its cancel flag, so the wait between
// two looks is most of the time a Ctrl-C takes.
constexpr std::chrono::milliseconds kSignalPoll{10};

}  // namespace

void run_interruptible(const api::Options& options,
                       const std::function<void(const api::Options&)>& work) {
  std::atomic<bool> cancel{false};
  const api::Options o = api::Options(options).set_cancel(&cancel);
  std::exception_ptr thrown;
  std::mutex m;
  std::condition_variable finished_cv;
  bool finished = false;
  std::thread worker;
  {
    py::gil_scoped_release unlocked;
    try {
      worker = std::thread([&] {
        std::exception_ptr e;
        try {
          work(o);
        } catch (...) {
          e = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(m);
        thrown = e;
        finished = true;
        finished_cv.notify_one();
      });
    } catch (const std::system_error&) {
      // No thread to spare: the work runs here, to its end.
      work(options);
      return;
    }
  }
  bool interrupted = false;
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(m);
      if (finished_cv.wait_for(lock, kSignalPoll, [&] { return finished; })) {
        break;
      }
    }
    if (PyErr_CheckSignals() != 0) {
      cancel = true;
      interrupted = true;
      break;
    }
  }
  {
    py::gil_scoped_release unlocked;
    worker.join();
  }
  // The handler's exception, still set.
  if (interrupted) throw py::error_already_set();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace dodudov::python
