// Sound held in a numpy array, converted as load() converts it; tracks()
// converts its float samples so too.
#pragma once

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>

namespace dodudov::python {

namespace py = pybind11;
namespace api = dodudov::api;

// Samples as numpy holds them: float32 or float64, (frames,) mono or
// (frames, channels), as interleaved doubles (float32 widens exactly).
api::Result<api::Sound> convert_array(const py::array& samples, int rate,
                                      const api::LoadOptions& o);

}  // namespace dodudov::python
