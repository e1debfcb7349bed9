// The magic-square sigil: each character has a fixed point on a grid of four
// columns and five rows, filled with the alphabet in order from the bottom row
// (y = -112) up, left to right.
#include <array>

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

Vertex gridPoint(PyObject* character, Py_ssize_t) {
    const int index = plainIndex(character);
    if (index >= 0) {
        return {py::check(PyLong_FromLong(columnOf(index))),
                py::check(PyLong_FromLong(rowOf(index)))};
    }
    if (index == notInAlphabet) {
        PyErr_SetObject(PyExc_KeyError, character);
        throw py::Error{};
    }
    Ref point = py::check(PyObject_GetItem(gridDict().get(), character));
    return {py::check(PySequence_GetItem(point.get(), 0)),
            py::check(PySequence_GetItem(point.get(), 1))};
}

}  // namespace

PyObject* magicSquareDefaultColor() noexcept { return white; }

py::Ref magicSquareSigil(PyObject* plusCode, PyObject* canvas, PyObject* color) {
    draw(plusCode, canvas, color, gridPoint);
    return py::Ref::borrow(Py_None);
}

}  // namespace sigils
