// From bottom to top: a dark disc, the chart ring stroked with an
// orange-to-brown gradient, the radial sigil and the magic-square sigil. The
// file is written last, so a failure on the way leaves no file behind.
#include "compose/draw_sigil.hpp"

#include "drawing/drawing.hpp"
#include "py/call.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"

namespace compose {

namespace {

using py::Ref;

const py::Int size{600};
const py::Names drawingOptions{"origin"};
const py::Text center{"center"};

const py::Int zero{0};
const py::Int one{1};
const py::Float half{0.5};
const py::Int discRadius{260};
const py::Text discInner{"#211d05"};
const py::Text discOuter{"black"};
const py::Text ringInner{"#d17b0a"};
const py::Text ringOuter{"#453905"};
const py::Names discStyle{"fill", "stroke_width"};

const py::Text astroChartName{"astroChart"};
const py::Text radialSigilName{"radialSigil"};
const py::Text magicSquareSigilName{"magicSquareSigil"};

constexpr Py_ssize_t chartArcs = 8;

// A gradient centred on the origin, out to the disc's edge, with two stops.
Ref gradientOf(PyObject* firstOffset, PyObject* firstColor, PyObject* lastColor) {
    Ref gradient = drawing::radialGradient({zero, zero, discRadius});
    drawing::addStop(gradient.get(), {firstOffset, firstColor, one});
    drawing::addStop(gradient.get(), {one, lastColor, one});
    return gradient;
}

// The same gradient object for every arc of the chart.
Ref chartColors(PyObject* gradient) {
    Ref colors = py::check(PyList_New(chartArcs));
    for (Py_ssize_t i = 0; i < chartArcs; ++i) {
        Py_INCREF(gradient);
        PyList_SET_ITEM(colors.get(), i, gradient);
    }
    return colors;
}

// Calls a module function through the namespace, where it may have been rebound.
void callModuleFunction(PyObject* name, const py::Args& arguments) {
    Ref function = py::global(name);
    py::call(function.get(), arguments);
}

}  // namespace

Ref drawSigil(PyObject* lat, PyObject* lon, PyObject* epoch, PyObject* squareGlyphize,
              PyObject* radialGlyphize, PyObject* fileName) {
    Ref d = drawing::drawingOf({size, size}, {drawingOptions, center});
    Ref gradient = gradientOf(zero, discInner, discOuter);
    Ref rusty = gradientOf(half, ringInner, ringOuter);
    Ref disc = drawing::circle({zero, zero, discRadius}, {discStyle, gradient.get(), zero});
    drawing::append(d.get(), disc.get());

    callModuleFunction(astroChartName, {lat, lon, epoch, d.get(), chartColors(rusty.get()).get()});
    callModuleFunction(radialSigilName, {radialGlyphize, d.get()});
    callModuleFunction(magicSquareSigilName, {squareGlyphize, d.get()});

    drawing::saveSvg(d.get(), fileName);
    return Ref::borrow(Py_None);
}

}  // namespace compose
