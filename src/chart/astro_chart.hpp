// The astrological chart ring.
#pragma once

#include "py/ref.hpp"

namespace chart {

// The default colour list, built once while the module loads and shared by
// every call that leaves `colors` out (borrowed; NULL before it is built).
void buildDefaultColors();
PyObject* defaultColors() noexcept;

py::Ref astroChart(PyObject* lat, PyObject* lon, PyObject* epoch, PyObject* canvas,
                   PyObject* colors);

}  // namespace chart
