#include "sigils/sigil.hpp"

#include "drawing/drawing.hpp"
#include "py/call.hpp"
#include "py/constant.hpp"

namespace sigils {

namespace {

const py::Text replaceName{"replace"};
const py::Text plus{"+"};
const py::Text empty{""};
const py::Text glyphizing{"glyphizing"};

const py::Names markerOptions{"scale", "orient"};
const py::Int markerScale{5};
const py::Text markerOrient{"auto"};
const py::Float minusHalf{-0.5};
const py::Float half{0.5};
const py::Float minusZero{-0.0};
const py::Float zero{0.0};
const py::Float ringLeft{-0.8};
const py::Float ringCentre{-0.3};
const py::Float ringRadius{0.3};

const py::Names barStyle{"stroke_width", "stroke"};
const py::Names ringStyle{"stroke_width", "stroke", "fill"};
const py::Float markerStrokeWidth{0.2};
const py::Text none{"none"};

const py::Names strokeStyle{"stroke_width", "stroke", "fill", "marker_start", "marker_end"};
const py::Int strokeWidth{7};

// The sigil preamble: the characters of the code without its "+" signs,
// printed as ('glyphizing', [...]).
Ref codeListOf(PyObject* plusCode) {
    Ref stripped = py::callMethod(plusCode, replaceName, {plus, empty});
    Ref codeList = py::check(PySequence_List(stripped.get()));
    py::print(py::tuple({glyphizing, codeList.get()}).get());
    return codeList;
}

// The end marker (a cross-bar), the start marker (an open ring) and the thick
// path that carries them, all in `color`. Each marker's append is looked up
// before its shape is built.
Ref sigilStroke(PyObject* color) {
    Ref dash = drawing::marker({minusHalf, minusHalf, half, half},
                               {markerOptions, markerScale, markerOrient});
    drawing::BoundMethod addBar = drawing::appendTo(dash.get());
    addBar({drawing::line({minusZero, minusHalf, zero, half}, {barStyle, markerStrokeWidth, color})
                .get()});
    Ref dot = drawing::marker({ringLeft, minusHalf, half, half},
                              {markerOptions, markerScale, markerOrient});
    drawing::BoundMethod addRing = drawing::appendTo(dot.get());
    addRing({drawing::circle({ringCentre, zero, ringRadius},
                             {ringStyle, markerStrokeWidth, color, none})
                 .get()});
    return drawing::path({strokeStyle, strokeWidth, color, none, dot.get(), dash.get()});
}

}  // namespace

void draw(PyObject* plusCode, PyObject* canvas, PyObject* color, Step step) {
    Ref codeList = codeListOf(plusCode);
    const Py_ssize_t length = PyList_GET_SIZE(codeList.get());
    Ref path = sigilStroke(color);
    Origin origin;
    for (Py_ssize_t c = 0; c < length; ++c) {
        step(path.get(), codeList.get(), c, origin);
    }
    drawing::append(canvas, path.get());
}

}  // namespace sigils
