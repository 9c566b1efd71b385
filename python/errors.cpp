#include "errors.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace dodudov::python {
namespace {

// A message of the library's, whose file names are the system's bytes,
// decoded as os.fsdecode() decodes them.
py::str decoded(const std::string& message) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefaultAndSize(
      message.data(), static_cast<py::ssize_t>(message.size())));
}

[[noreturn]] void raise_value_error(const std::string& message) {
  PyErr_SetObject(PyExc_ValueError, decoded(message).ptr());
  throw py::error_already_set();
}

}  // namespace

void raise(const api::Error& e, const py::object& filename) {
  switch (e.code) {
    case api::ErrorCode::kInvalidArgument:
    case api::ErrorCode::kBadFormat:
      raise_value_error(e.message);
    case api::ErrorCode::kOutOfMemory:
      throw std::bad_alloc();
    case api::ErrorCode::kCancelled:
      // Only a signal's exception cancels, and that is raised instead.
      throw std::runtime_error(e.message);
    case api::ErrorCode::kCannotOpen:
    case api::ErrorCode::kCannotRead:
    case api::ErrorCode::kCannotWrite:
      break;
  }
  // OSError(errno, strerror, filename) is raised as its subclass, such as
  // FileNotFoundError or PermissionError, as Python's own open() does.
  const py::object error =
      py::module_::import("builtins")
          .attr("OSError")(e.system_error,
                           decoded(std::strerror(e.system_error)), filename);
  PyErr_SetObject(error.get_type().ptr(), error.ptr());
  throw py::error_already_set();
}

}  // namespace dodudov::python
