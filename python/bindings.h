#pragma once
// The module's functions, bound by what they bind: frames, the sky, databases
// and maps.
#include <pybind11/pybind11.h>

namespace py = pybind11;

void bind_frames(py::module_& m);
void bind_sky(py::module_& m);
void bind_databases(py::module_& m);
void bind_maps(py::module_& m);
