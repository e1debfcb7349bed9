// What the two sigil drawers share: the preamble that turns a code into its
// list of characters, the two markers with the stroke that carries them, and
// the walk that turns vertices into one path on the canvas.
#pragma once

#include "py/ref.hpp"

namespace sigils {

using py::Ref;

struct Vertex {
    Ref x;
    Ref y;
};

// The drawer-specific part: the vertex of the character at `position`.
// Throws py::Error for a character the drawer does not know.
using VertexOf = Vertex (*)(PyObject* character, Py_ssize_t position);

// Draws the sigil of `plusCode` onto `canvas` in `color`: the preamble, the
// markers and the stroke, one vertex per character, then the finished path.
void draw(PyObject* plusCode, PyObject* canvas, PyObject* color, VertexOf vertexOf);

}  // namespace sigils
