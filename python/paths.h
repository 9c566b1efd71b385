// File names as Python's open() takes them, for the functions that read or
// write a file.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

namespace dodudov::python {

// A file name as open() takes it: os.fspath() of the argument, a str encoded
// as the file system encodes (so that surrogate escapes give back the bytes
// they stand for) or bytes as they are.
struct FilePath {
  std::string bytes;  // for the system
  pybind11::object
      name;  // os.fspath(argument): OSError's filename, as open()'s
};

}  // namespace dodudov::python

namespace pybind11::detail {

template <>
struct type_caster<dodudov::python::FilePath> {
  PYBIND11_TYPE_CASTER(dodudov::python::FilePath, const_name("os.PathLike"));

  bool load(handle source, bool /*convert*/) {
    PyObject* name = PyOS_FSPath(source.ptr());
    if (name == nullptr) {  // not a path: the next overload, or TypeError
      PyErr_Clear();
      return false;
    }
    value.name = reinterpret_steal<object>(name);
    PyObject* encoded = nullptr;
    // Refuses an embedded NUL with open()'s ValueError.
    if (PyUnicode_FSConverter(name, &encoded) == 0) throw error_already_set();
    const auto owner = reinterpret_steal<object>(encoded);
    value.bytes.assign(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    return true;
  }
};

}  // namespace pybind11::detail
