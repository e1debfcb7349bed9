// One complete image, written to an SVG file.
#pragma once

#include "py/ref.hpp"

namespace compose {

py::Ref drawSigil(PyObject* lat, PyObject* lon, PyObject* epoch, PyObject* squareGlyphize,
                  PyObject* radialGlyphize, PyObject* fileName);

}  // namespace compose
