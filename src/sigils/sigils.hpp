// The two sigil drawers.
#pragma once

#include "py/ref.hpp"

namespace sigils {

PyObject* magicSquareDefaultColor() noexcept;  // "white", borrowed
PyObject* radialDefaultColor() noexcept;       // "red", borrowed

py::Ref magicSquareSigil(PyObject* plusCode, PyObject* canvas, PyObject* color);
py::Ref radialSigil(PyObject* plusCode, PyObject* canvas, PyObject* color);

}  // namespace sigils
