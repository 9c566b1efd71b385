#include "records.h"

#include <vector>

namespace dodudov::python {
namespace {

py::handle recarray_type;

}  // namespace

py::handle named_tuple(const char* name, const char* fields, const char* doc) {
  py::object type =
      py::module_::import("collections").attr("namedtuple")(name, fields);
  type.attr("__doc__") = doc;
  type.attr("__module__") = "dodudov";
  return type.release();
}

py::dtype make_dtype(const py::list& fields) {
  return py::module_::import("numpy").attr("dtype")(fields).cast<py::dtype>();
}

py::ssize_t field_offset(const py::dtype& dtype, const char* name) {
  const py::dict fields = dtype.attr("fields");
  return fields[name].cast<py::tuple>()[1].cast<py::ssize_t>();
}

py::array empty_rows(const py::dtype& dtype, std::size_t count) {
  return py::array(dtype,
                   std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
}

void init_records() {
  recarray_type =
      py::object(py::module_::import("numpy").attr("recarray")).release();
}

py::object as_records(const py::array& rows) {
  return rows.attr("view")(recarray_type);
}

}  // namespace dodudov::python
