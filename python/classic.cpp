// The classic analysis, as the dodudov program computes it, and its partial
// list files.
#include "docstrings/classic.h"

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "paths.h"

namespace dodudov::python {
namespace {

py::array_t<std::int64_t> coefficients(
    const py::buffer& samples, int threads,
    const std::optional<std::string>& target) {
  const SampleView view(samples);
  rate_of(samples, std::nullopt, false);
  return to_array(
      take(interruptible(options(threads, target), [&](const api::Options& o) {
        return api::coefficients(view.span(), o);
      })));
}

// Levels of samples (uint8) or of 11006 coefficients (int64).
py::array_t<std::int8_t> levels(const py::buffer& data, int threads,
                                const std::optional<std::string>& target) {
  const py::buffer_info info = data.request();
  const std::string item = SampleView::item_code(info.format);
  if (info.itemsize == 8 && (item == "l" || item == "q")) {
    const auto c = py::array_t<std::int64_t, py::array::c_style>::ensure(data);
    if (!c || c.ndim() != 1) {
      throw py::value_error("coefficients must be one-dimensional");
    }
    return to_array(take(api::levels(std::span<const std::int64_t>(
        c.data(), static_cast<std::size_t>(c.size())))));
  }
  if (!SampleView::is_uint8(info)) {
    throw py::type_error(
        "data must be uint8 samples or int64 coefficients, got items of "
        "type " +
        SampleView::describe(info));
  }
  const SampleView view(data);
  rate_of(data, std::nullopt, false);
  return to_array(
      take(interruptible(options(threads, target), [&](const api::Options& o) {
        return api::levels(view.span(), o);
      })));
}

// Integer levels in -127..127 (what a partial list holds), any integer
// dtype, kEntryCount of them.
std::vector<std::int8_t> level_values(const py::array& levels) {
  const py::dtype kind = levels.dtype();
  if (kind.kind() != 'i' && kind.kind() != 'u') {
    throw py::type_error("levels must be integers, got dtype " +
                         py::str(py::object(kind)).cast<std::string>());
  }
  const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>
      wide(levels);
  if (wide.ndim() != 1 || wide.size() != api::kEntryCount) {
    throw py::value_error("levels must be " + std::to_string(api::kEntryCount) +
                          " values, one per frequency, got shape " +
                          std::string(py::str(levels.attr("shape"))));
  }
  std::vector<std::int8_t> values(api::kEntryCount);
  for (int k = 0; k < api::kEntryCount; ++k) {
    const std::int64_t v = wide.data()[k];
    if (v < -127 || v > 127) {
      throw py::value_error("level " + std::to_string(v) + " of " +
                            std::to_string(api::kLowestFrequency + k) +
                            " Hz is not in -127..127");
    }
    values[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(v);
  }
  return values;
}

void write_partial_list(const FilePath& path, const py::array& levels,
                        int threshold) {
  const std::vector<std::int8_t> values = level_values(levels);
  api::Result<void> result;
  {
    py::gil_scoped_release unlocked;
    result = api::write_partial_list(path.bytes, values, threshold);
  }
  if (!result) raise(result.error(), path.name);
}

py::bytes format_partial_list(const py::array& levels, int threshold) {
  return py::bytes(
      take(api::format_partial_list(level_values(levels), threshold)));
}

py::tuple partials_to_arrays(const std::vector<api::Partial>& partials) {
  py::array_t<std::int32_t> frequencies(
      static_cast<py::ssize_t>(partials.size()));
  py::array_t<std::int8_t> levels(static_cast<py::ssize_t>(partials.size()));
  for (std::size_t i = 0; i < partials.size(); ++i) {
    frequencies.mutable_data()[i] = partials[i].frequency;
    levels.mutable_data()[i] = static_cast<std::int8_t>(partials[i].level);
  }
  return py::make_tuple(frequencies, levels);
}

py::tuple read_partial_list(const FilePath& path) {
  api::Result<std::vector<api::Partial>> result = api::Error{};
  {
    py::gil_scoped_release unlocked;
    result = api::read_partial_list(path.bytes);
  }
  return partials_to_arrays(take(std::move(result), path.name));
}

py::tuple parse_partial_list(const py::buffer& data) {
  const SampleView view(data, "data");
  const std::span<const std::uint8_t> bytes = view.span();
  return partials_to_arrays(take(api::parse_partial_list(
      {reinterpret_cast<const char*>(bytes.data()), bytes.size()})));
}

}  // namespace

void bind_classic(py::module_& m) {
  m.def("coefficients", &coefficients, py::arg("samples"), py::kw_only(),
        py::arg("threads") = 0, py::arg("target") = py::none(),
        kCoefficientsDoc);
  m.def("levels", &levels, py::arg("data"), py::kw_only(),
        py::arg("threads") = 0, py::arg("target") = py::none(), kLevelsDoc);
  m.def("write_partial_list", &write_partial_list, py::arg("path"),
        py::arg("levels"), py::arg("threshold") = 0, kWriteDoc);
  m.def("format_partial_list", &format_partial_list, py::arg("levels"),
        py::arg("threshold") = 0, kFormatDoc);
  m.def("read_partial_list", &read_partial_list, py::arg("path"), kReadDoc);
  m.def("parse_partial_list", &parse_partial_list, py::arg("data"), kParseDoc);
}

}  // namespace dodudov::python
