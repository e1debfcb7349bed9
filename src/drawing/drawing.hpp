// Every call into the drawing package, bound to the module-level name `svg`
// and looked up there at each use. Arguments are borrowed; the objects made
// are returned as new references.
#pragma once

#include <utility>

#include "py/call.hpp"

namespace drawing {

using py::Args;
using py::Keywords;
using py::Ref;

Ref drawingOf(const Args& size, const Keywords& options);  // svg.Drawing
Ref radialGradient(const Args& centreAndRadius);           // svg.RadialGradient
Ref circle(const Args& centreAndRadius, const Keywords& style);
Ref line(const Args& ends, const Keywords& style);
Ref marker(const Args& box, const Keywords& options);
Ref path(const Keywords& style);
Ref arcLine(const Args& circleAndAngles, const Keywords& style);

void addStop(PyObject* gradient, const Args& offsetColorOpacity);
void moveTo(PyObject* path, PyObject* x, PyObject* y);  // the path's M
void lineBy(PyObject* path, PyObject* dx, PyObject* dy);  // the path's l
void append(PyObject* container, PyObject* element);     // drawing or marker
void saveSvg(PyObject* drawing, PyObject* fileName);

// A method of a drawing object, looked up when this is made and called later:
// for calls such as `marker.append(svg.Line(...))`, where the method is found
// before its arguments are built.
class BoundMethod {
public:
    explicit BoundMethod(Ref method) noexcept : method_(std::move(method)) {}
    void operator()(const Args& arguments) const;

private:
    Ref method_;
};

BoundMethod appendTo(PyObject* container);  // its append, for one element
BoundMethod lineByOn(PyObject* path);       // its l, for an offset

}  // namespace drawing
