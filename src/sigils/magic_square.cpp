// The magic-square sigil: each character has a fixed point on a grid of four
// columns and five rows, filled with the alphabet in order from the bottom row
// (y = -112) up, left to right.
#include <array>

#include "drawing/drawing.hpp"
#include "py/constant.hpp"
#include "sigils/alphabet.hpp"
#include "sigils/sigil.hpp"
#include "sigils/sigils.hpp"

namespace sigils {

namespace {

const py::Text white{"white"};

// Not evenly spaced: the outer columns sit 68 from their neighbours.
constexpr std::array<long, 4> columns{-103, -35, 35, 103};
constexpr long bottomRow = -112;
constexpr long rowStep = 56;

long columnOf(int index) { return columns[static_cast<size_t>(index % 4)]; }
long rowOf(int index) { return bottomRow + rowStep * (index / 4); }

// The grid as the dictionary {character: [x, y]}, for characters that are not
// plain one-character texts, whose lookup the host must decide.
Ref gridDict() {
    Ref grid = py::check(PyDict_New());
    for (int i = 0; i < alphabetSize; ++i) {
        Ref key = py::check(PyUnicode_FromStringAndSize(&alphabet[i], 1));
        Ref point = py::check(Py_BuildValue("[ll]", columnOf(i), rowOf(i)));
        py::checkStatus(PyDict_SetItem(grid.get(), key.get(), point.get()));
    }
    return grid;
}

// One coordinate of the point of codeList[c], `grid[codeList[c]][axis]`: each
// coordinate is a lookup of its own, and the item is fetched afresh for it.
Ref coordinate(PyObject* codeList, Py_ssize_t c, Py_ssize_t axis) {
    Ref character = py::check(PySequence_GetItem(codeList, c));
    const int index = plainIndex(character.get());
    if (index >= 0) {
        return py::check(PyLong_FromLong(axis == 0 ? columnOf(index) : rowOf(index)));
    }
    if (index == notInAlphabet) {
        PyErr_SetObject(PyExc_KeyError, character.get());
        throw py::Error{};
    }
    Ref point = py::check(PyObject_GetItem(gridDict().get(), character.get()));
    return py::check(PySequence_GetItem(point.get(), axis));
}

// Moves to the first point; from there on, draws the integer offset to each
// point and makes it the new origin.
void gridStep(PyObject* path, PyObject* codeList, Py_ssize_t c, Origin& origin) {
    if (c == 0) {
        origin.x = coordinate(codeList, c, 0);
        origin.y = coordinate(codeList, c, 1);
        drawing::moveTo(path, origin.x.get(), origin.y.get());
        return;
    }
    Ref x = py::check(PyNumber_Subtract(coordinate(codeList, c, 0).get(), origin.x.get()));
    Ref y = py::check(PyNumber_Subtract(coordinate(codeList, c, 1).get(), origin.y.get()));
    drawing::lineBy(path, x.get(), y.get());
    origin.x = coordinate(codeList, c, 0);
    origin.y = coordinate(codeList, c, 1);
}

}  // namespace

PyObject* magicSquareDefaultColor() noexcept { return white; }

py::Ref magicSquareSigil(PyObject* plusCode, PyObject* canvas, PyObject* color) {
    draw(plusCode, canvas, color, gridStep);
    return py::Ref::borrow(Py_None);
}

}  // namespace sigils
