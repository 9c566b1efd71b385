// The module's functions, area by area: each bind_* adds its area's
// functions and result types to the module, in the order help() lists them
// by source.
#pragma once

#include <pybind11/pybind11.h>

namespace dodudov::python {

// coefficients(), levels() and the partial list files.
void bind_classic(pybind11::module_& m);
// magnitude(), spectrum(), peaks() and frames(), with their result types.
void bind_spectrum(pybind11::module_& m);
// load(), with its result types.
void bind_sound(pybind11::module_& m);
// tracks().
void bind_tracks(pybind11::module_& m);
// synthesize().
void bind_synthesize(pybind11::module_& m);

}  // namespace dodudov::python
