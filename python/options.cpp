#include "options.h"

#include <pybind11/pybind11.h>

namespace dodudov::python {

api::Options options(int threads, const std::optional<std::string>& target) {
  return api::Options().set_threads(threads).set_target(target.value_or(""));
}

api::Window window_of(const std::string& window) {
  if (window == "hann") return api::Window::kHann;
  if (window == "blackman-harris") return api::Window::kBlackmanHarris;
  if (window == "rect") return api::Window::kRect;
  throw pybind11::value_error(
      "window must be 'hann', 'blackman-harris' or 'rect', got '" + window +
      "'");
}

}  // namespace dodudov::python
