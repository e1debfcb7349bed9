#include "drawing/drawing.hpp"

#include "py/namespace.hpp"

namespace drawing {

namespace {

const py::Text svg{"svg"};
const py::Text Drawing{"Drawing"};
const py::Text RadialGradient{"RadialGradient"};
const py::Text Circle{"Circle"};
const py::Text Line{"Line"};
const py::Text Marker{"Marker"};
const py::Text Path{"Path"};
const py::Text ArcLine{"ArcLine"};
const py::Text addStopName{"addStop"};
const py::Text M{"M"};
const py::Text l{"l"};
const py::Text appendName{"append"};
const py::Text saveSvgName{"saveSvg"};

Ref make(PyObject* kind, Args positional, const Keywords& keywords) {
    Ref package = py::global(svg);
    return py::callMethod(package.get(), kind, positional, keywords);
}

}  // namespace

Ref drawingOf(Args size, const Keywords& options) { return make(Drawing, size, options); }
Ref radialGradient(Args centreAndRadius) { return make(RadialGradient, centreAndRadius, {}); }
Ref circle(Args centreAndRadius, const Keywords& style) { return make(Circle, centreAndRadius, style); }
Ref line(Args ends, const Keywords& style) { return make(Line, ends, style); }
Ref marker(Args box, const Keywords& options) { return make(Marker, box, options); }
Ref path(const Keywords& style) { return make(Path, {}, style); }
Ref arcLine(Args circleAndAngles, const Keywords& style) { return make(ArcLine, circleAndAngles, style); }

void addStop(PyObject* gradient, Args offsetColorOpacity) {
    py::callMethod(gradient, addStopName, offsetColorOpacity);
}
void moveTo(PyObject* path, PyObject* x, PyObject* y) { py::callMethod(path, M, {x, y}); }
void lineBy(PyObject* path, PyObject* dx, PyObject* dy) { py::callMethod(path, l, {dx, dy}); }
void append(PyObject* container, PyObject* element) {
    py::callMethod(container, appendName, {element});
}
void saveSvg(PyObject* drawing, PyObject* fileName) {
    py::callMethod(drawing, saveSvgName, {fileName});
}

void BoundMethod::operator()(Args arguments) const { py::call(method_.get(), arguments); }

BoundMethod appendTo(PyObject* container) {
    return BoundMethod{py::check(PyObject_GetAttr(container, appendName))};
}
BoundMethod lineByOn(PyObject* path) { return BoundMethod{py::check(PyObject_GetAttr(path, l))}; }

}  // namespace drawing
