// The radial sigil: a character's alphabet index k sets the direction of its
// vertex, 18·k radians (never converted from degrees); its position c in the
// code sets the distance, 145 - 20·c, which turns negative from the ninth
// character on and so crosses the centre.
#include "py/call.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"
#include "sigils/alphabet.hpp"
#include "sigils/sigil.hpp"
#include "sigils/sigils.hpp"

namespace sigils {

namespace {

const py::Text red{"red"};
const py::Text math{"math"};
const py::Text cos{"cos"};
const py::Text sin{"sin"};
const py::Text indexName{"index"};
const py::Int angleStep{18};

constexpr long firstRadius = 145;
constexpr long radiusStep = 20;

// The index as the host's list lookup gives it; for a character outside the
// alphabet this raises the host's own ValueError.
Ref alphabetIndex(PyObject* character) {
    const int index = plainIndex(character);
    if (index >= 0) {
        return py::check(PyLong_FromLong(index));
    }
    Ref decoder = py::check(alphabetList());
    return py::callMethod(decoder.get(), indexName, {character});
}

// radius × math.<function>(angle), with `math` looked up at this use.
Ref scaled(PyObject* radius, PyObject* function, PyObject* angle) {
    Ref module = py::global(math);
    Ref value = py::callMethod(module.get(), function, {angle});
    return py::check(PyNumber_Multiply(radius, value.get()));
}

Vertex radialPoint(PyObject* character, Py_ssize_t position) {
    Ref index = alphabetIndex(character);
    Ref radius = py::check(PyLong_FromSsize_t(firstRadius - radiusStep * position));
    Ref angle = py::check(PyNumber_Multiply(angleStep, index.get()));
    Ref x = scaled(radius.get(), cos, angle.get());
    Ref y = scaled(radius.get(), sin, angle.get());
    return {std::move(x), std::move(y)};
}

}  // namespace

PyObject* radialDefaultColor() noexcept { return red; }

py::Ref radialSigil(PyObject* plusCode, PyObject* canvas, PyObject* color) {
    draw(plusCode, canvas, color, radialPoint);
    return py::Ref::borrow(Py_None);
}

}  // namespace sigils
