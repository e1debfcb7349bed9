/*
 * Turns each drawing operation into a Python call. Constructors share one helper that fetches the
 * package from the module namespace every time, so rebinding `svg` takes effect at the next object
 * made. Operations on an existing object look the method up on that object instead, and drop
 * whatever it returns.
 */
#include "drawing/drawing.hpp"

#include "py/namespace.hpp"

namespace drawing {

namespace {

const py::Text svgName{"svg"};
const py::Text drawingName{"Drawing"};
const py::Text radialGradientName{"RadialGradient"};
const py::Text circleName{"Circle"};
const py::Text lineName{"Line"};
const py::Text markerName{"Marker"};
const py::Text pathName{"Path"};
const py::Text arcLineName{"ArcLine"};
const py::Text addStopName{"addStop"};
const py::Text mName{"M"};
const py::Text lName{"l"};
const py::Text appendName{"append"};
const py::Text saveSvgName{"saveSvg"};

Ref make(PyObject* kind, const Args& positional, const Keywords& keywords) {
    Ref package = py::global(svgName);
    return py::callMethod(package.get(), kind, positional, keywords);
}

}  // namespace

Ref drawingOf(const Args& size, const Keywords& options) { return make(drawingName, size, options); }
Ref radialGradient(const Args& centreAndRadius) { return make(radialGradientName, centreAndRadius, {}); }
Ref circle(const Args& centreAndRadius, const Keywords& style) { return make(circleName, centreAndRadius, style); }
Ref line(const Args& ends, const Keywords& style) { return make(lineName, ends, style); }
Ref marker(const Args& box, const Keywords& options) { return make(markerName, box, options); }
Ref path(const Keywords& style) { return make(pathName, {}, style); }
Ref arcLine(const Args& circleAndAngles, const Keywords& style) { return make(arcLineName, circleAndAngles, style); }

void addStop(PyObject* gradient, const Args& offsetColorOpacity) {
    py::callMethod(gradient, addStopName, offsetColorOpacity);
}
// M is SVG's absolute move and l its relative line: after moveTo to (10, 10), lineBy with (5, 0)
// ends at (15, 10).
void moveTo(PyObject* path, PyObject* x, PyObject* y) { py::callMethod(path, mName, {x, y}); }
void lineBy(PyObject* path, PyObject* dx, PyObject* dy) { py::callMethod(path, lName, {dx, dy}); }
void append(PyObject* container, PyObject* element) {
    py::callMethod(container, appendName, {element});
}
void saveSvg(PyObject* drawing, PyObject* fileName) {
    py::callMethod(drawing, saveSvgName, {fileName});
}

void BoundMethod::operator()(const Args& arguments) const { py::call(method_.get(), arguments); }

// PyObject_GetAttr yields a new reference, which the BoundMethod then owns. A container without
// `append` therefore fails here, before the caller has built the element; calling append() instead
// would look the method up only after the element exists.
BoundMethod appendTo(PyObject* container) {
    return BoundMethod{py::check(PyObject_GetAttr(container, appendName))};
}
BoundMethod lineByOn(PyObject* path) { return BoundMethod{py::check(PyObject_GetAttr(path, lName))}; }

}  // namespace drawing
