// What the two sigil drawers share: the preamble that turns a code into its
// list of characters, the two markers with the stroke that carries them, and
// the walk over the characters that ends with the path on the canvas.
#pragma once

#include "py/ref.hpp"

namespace sigils {

using py::Ref;

// The point that the previous character reached; unset before the first.
struct Origin {
    Ref x;
    Ref y;
};

// The drawer-specific part: the steps for item `c` of `codeList`, which move
// the path to its point (c == 0) or draw a line to it, and update `origin`.
// Steps index `codeList` afresh at each use: print was handed the list and
// may have changed it.
// Throws py::Error for a character the drawer does not know.
using Step = void (*)(PyObject* path, PyObject* codeList, Py_ssize_t c, Origin& origin);

// Draws the sigil of `plusCode` onto `canvas` in `color`: the preamble, the
// markers and the stroke, one step per character, then the finished path.
void draw(PyObject* plusCode, PyObject* canvas, PyObject* color, Step step);

}  // namespace sigils
