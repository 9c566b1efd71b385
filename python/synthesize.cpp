// synthesize(): partial tracks played back, as dodudov-synth plays a
// tracks CSV, from the rows of tracks() or a pandas.DataFrame of them.
#include "docstrings/synthesize.h"

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "interrupt.h"

namespace dodudov::python {
namespace {

// One field of the rows, of numbers only (a string that numpy would parse
// is refused all the same).
py::array field_of(const py::array& rows, const char* name) {
  const py::object names = rows.dtype().attr("names");
  if (names.is_none() || !py::bool_(names.attr("__contains__")(name))) {
    throw py::value_error(
        std::string("tracks must have the fields of tracks()' rows: no '") +
        name + "'");
  }
  const py::array field = rows[py::str(name)];
  const std::string refused =
      std::string("tracks' field '") + name + "' must hold numbers, got ";
  const char kind = field.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f' && kind != 'O') {
    throw py::type_error(refused + "dtype " +
                         std::string(py::str(py::object(field.dtype()))));
  }
  // Objects (a DataFrame's column of strings, or of pandas' nullable
  // integers): numbers each, which numpy then converts.
  if (kind == 'O') {
    py::ssize_t row = 0;
    for (const py::handle item : field) {
      if (py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item)) {
        throw py::type_error(
            refused + "the " +
            std::string(py::str(item.get_type().attr("__name__"))) + " " +
            std::string(py::repr(item)) + " in row " + std::to_string(row));
      }
      ++row;
    }
  }
  return field;
}

using Reals = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A field's values as float64; numpy raises its own error for an object
// that is no number.
Reals reals_of(const py::array& rows, const char* name) {
  return Reals(field_of(rows, name));
}

// The track numbers: integers as they are, and reals (genfromtxt reads the
// CSV's so) where they are whole.
std::vector<std::int64_t> track_numbers(const py::array& rows) {
  const py::array field = field_of(rows, "track");
  const char kind = field.dtype().kind();
  std::vector<std::int64_t> numbers(static_cast<std::size_t>(field.size()));
  if (kind == 'i' || kind == 'u') {
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>
        whole(field);
    std::copy(whole.data(), whole.data() + whole.size(), numbers.begin());
    return numbers;
  }
  const Reals real(field);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const double k = real.data()[i];
    // Within int64, whose ends are powers of two.
    if (!(k == std::floor(k) && k >= -0x1p63 && k < 0x1p63)) {
      throw py::value_error("row " + std::to_string(i) + ": track " +
                            std::string(py::str(py::float_(k))) +
                            " is not a whole number");
    }
    numbers[i] = static_cast<std::int64_t>(k);
  }
  return numbers;
}

// The rows of tracks() (or a pandas.DataFrame of them) back into tracks:
// grouped by their track number in ascending order, each track's rows in
// ascending time_s, equal times in the order given (which the library then
// refuses: a track has one point per time).
api::Tracks tracks_of_rows(const py::object& given) {
  py::object rows = given;
  if (py::hasattr(rows, "to_records")) {  // a pandas.DataFrame
    rows = rows.attr("to_records")(py::arg("index") = false);
  }
  const py::array array = py::module_::import("numpy").attr("asarray")(rows);
  if (array.ndim() != 1) {
    throw py::value_error("tracks must be one-dimensional rows");
  }
  const std::vector<std::int64_t> number = track_numbers(array);
  const Reals time = reals_of(array, "time_s");
  const Reals frequency = reals_of(array, "frequency_hz");
  const Reals magnitude = reals_of(array, "magnitude");
  const Reals phase = reals_of(array, "phase_deg");
  const auto n = static_cast<std::size_t>(array.size());
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // A NaN time sorts last, as a number, so that the order stays strict; the
  // library then refuses it.
  const auto key = [&](std::size_t i) {
    const double t = time.data()[i];
    return std::tuple(number[i], std::isnan(t), std::isnan(t) ? 0 : t);
  };
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  api::Tracks t;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    if (k == 0 || number[i] != number[order[k - 1]]) {
      t.tracks.emplace_back();
    }
    api::TrackPoint p;
    p.time_s = time.data()[i];
    p.frequency_hz = frequency.data()[i];
    p.magnitude = magnitude.data()[i];
    p.phase_deg = phase.data()[i];
    t.tracks.back().points.push_back(p);
  }
  return t;
}

py::array synthesize(const py::object& rows, int rate, double time_scale,
                     double pitch_scale, const std::string& dtype) {
  if (dtype != "float32" && dtype != "int16") {
    throw py::value_error("dtype must be 'float32' or 'int16', got '" + dtype +
                          "'");
  }
  const api::Tracks t = tracks_of_rows(rows);
  const api::SynthOptions o = api::SynthOptions()
                                  .set_rate(rate)
                                  .set_time_scale(time_scale)
                                  .set_pitch_scale(pitch_scale);
  if (dtype == "int16") {
    return to_array(
        take(interruptible(api::Options(), [&](const api::Options& run) {
          return api::synthesize_pcm16(t, o, run);
        })));
  }
  const std::vector<double> samples =
      take(interruptible(api::Options(), [&](const api::Options& run) {
        return api::synthesize(t, o, run);
      }));
  py::array_t<float> out(static_cast<py::ssize_t>(samples.size()));
  std::transform(samples.begin(), samples.end(), out.mutable_data(),
                 [](double x) { return static_cast<float>(x); });
  return out;
}

}  // namespace

void bind_synthesize(py::module_& m) {
  m.def("synthesize", &synthesize, py::arg("tracks"), py::kw_only(),
        py::arg("rate") = 44100, py::arg("time_scale") = 1.0,
        py::arg("pitch_scale") = 1.0, py::arg("dtype") = "float32",
        kSynthesizeDoc);
}

}  // namespace dodudov::python
