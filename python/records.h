// The result types: named tuples, so that they unpack and print plainly,
// and record arrays, whose fields read as attributes too. Made once at
// import and never freed, as the module lives as long as Python.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>

namespace dodudov::python {

namespace py = pybind11;

// collections.namedtuple(name, fields) of the module dodudov.
py::handle named_tuple(const char* name, const char* fields, const char* doc);

// numpy.dtype(fields), fields a list of (name, type) pairs.
py::dtype make_dtype(const py::list& fields);

// Where the field name lies in a row of dtype, as numpy packed it.
py::ssize_t field_offset(const py::dtype& dtype, const char* name);

// count rows of dtype, to be filled with put().
py::array empty_rows(const py::dtype& dtype, std::size_t count);

// A packed row's fields need not be aligned: copied in as bytes.
template <class T>
void put(char* row, py::ssize_t offset, T value) {
  std::memcpy(row + offset, &value, sizeof value);
}

// Looks numpy.recarray up, once, before as_records().
void init_records();

// rows as a numpy.recarray.
py::object as_records(const py::array& rows);

}  // namespace dodudov::python
