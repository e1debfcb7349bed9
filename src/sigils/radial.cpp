// The radial sigil: a character's alphabet index k sets the direction of its
// vertex, 18·k radians (never converted from degrees); its position c in the
// code sets the distance, 145 - 20·c, which turns negative from the ninth
// character on and so crosses the centre.
#include <utility>

#include "drawing/drawing.hpp"
#include "py/call.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"
#include "sigils/alphabet.hpp"
#include "sigils/sigil.hpp"
#include "sigils/sigils.hpp"

namespace sigils {

namespace {

const py::Text red{"red"};
const py::Text mathName{"math"};
const py::Text cosName{"cos"};
const py::Text sinName{"sin"};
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
    Ref module = py::global(mathName);
    Ref value = py::callMethod(module.get(), function, {angle});
    return py::check(PyNumber_Multiply(radius, value.get()));
}

// The vertex of codeList[c]; moves there for the first character, otherwise
// draws the offset from the previous vertex, then makes it the origin.
void radialStep(PyObject* path, PyObject* codeList, Py_ssize_t c, Origin& origin) {
    Ref character = py::check(PySequence_GetItem(codeList, c));
    Ref index = alphabetIndex(character.get());
    Ref radius = py::check(PyLong_FromSsize_t(firstRadius - radiusStep * c));
    Ref angle = py::check(PyNumber_Multiply(angleStep, index.get()));
    Ref x = scaled(radius.get(), cosName, angle.get());
    Ref y = scaled(radius.get(), sinName, angle.get());
    if (c == 0) {
        drawing::moveTo(path, x.get(), y.get());
    } else {
        // As in `p.l(x - originX, y - originY)` in radialSigil of
        // tests/support/plain_glyphize.py: the method before the offsets.
        drawing::BoundMethod lineBy = drawing::lineByOn(path);
        Ref dx = py::check(PyNumber_Subtract(x.get(), origin.x.get()));
        Ref dy = py::check(PyNumber_Subtract(y.get(), origin.y.get()));
        lineBy({dx.get(), dy.get()});
    }
    origin.x = std::move(x);
    origin.y = std::move(y);
}

}  // namespace

PyObject* radialDefaultColor() noexcept { return red; }

py::Ref radialSigil(PyObject* plusCode, PyObject* canvas, PyObject* color) {
    draw(plusCode, canvas, color, radialStep);
    return py::Ref::borrow(Py_None);
}

}  // namespace sigils
