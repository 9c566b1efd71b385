// Python bindings of libdodudov. Samples come in through the buffer
// protocol, without a copy; results go out as numpy arrays; the work runs
// without the GIL; Errors become Python exceptions. This file makes the
// module: its own attributes, then each area's functions (bindings.h).
#include "docstrings/module.h"

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>

#include "arrays.h"
#include "bindings.h"
#include "records.h"

namespace py = pybind11;
namespace api = dodudov::api;

namespace {

// The whole frequencies of the entries at sample_rate, 20..sample_rate / 2.
py::array_t<std::int32_t> frequencies_at(int sample_rate) {
  dodudov::python::check_analysis_rate("sample_rate", sample_rate);
  const int count = api::entry_count(sample_rate);
  py::array_t<std::int32_t> f(count);
  for (int k = 0; k < count; ++k) {
    f.mutable_data()[k] = api::kLowestFrequency + k;
  }
  // A constant: numpy refuses writes into it.
  f.attr("flags").attr("writeable") = false;
  return f;
}

}  // namespace

PYBIND11_MODULE(dodudov, m) {
  namespace python = dodudov::python;
  m.doc() = python::kModuleDoc;
  m.attr("__version__") = api::version();
  m.attr("sample_rate") = api::kSampleRate;
  m.attr("frequencies") = frequencies_at(api::kSampleRate);
  m.def("frequencies_at", &frequencies_at, py::arg("sample_rate"),
        python::kFrequenciesAtDoc);
  m.def("targets", &api::targets, python::kTargetsDoc);
  python::init_records();
  python::bind_samples(m);
  python::bind_classic(m);
  python::bind_spectrum(m);
  python::bind_sound(m);
  python::bind_tracks(m);
  python::bind_synthesize(m);
}
