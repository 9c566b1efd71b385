// libdodudov's Errors as Python's exceptions.
#pragma once

#include <dodudov/dodudov.h>
#include <pybind11/pybind11.h>

#include <utility>

namespace dodudov::python {

namespace py = pybind11;
namespace api = dodudov::api;

// Raises e as the exception of its kind: ValueError, MemoryError, or an
// OSError naming filename.
[[noreturn]] void raise(const api::Error& e,
                        const py::object& filename = py::none());

template <class T>
T take(api::Result<T>&& result, const py::object& filename = py::none()) {
  if (!result) raise(result.error(), filename);
  return std::move(result).value();
}

}  // namespace dodudov::python
