// Calls into Python with positional arguments and, where given, keywords in a
// fixed order. Every argument is borrowed; every result is a new reference.
#pragma once

#include <initializer_list>

#include "py/constant.hpp"
#include "py/ref.hpp"

namespace py {

using Args = std::initializer_list<PyObject*>;

// Keyword arguments: a tuple of names (a py::Names) and their values, in order.
struct Keywords {
    const Names* names = nullptr;
    Args values = {};
};

Ref call(PyObject* callable, Args positional = {}, const Keywords& keywords = {});

// Looks the attribute up on the object, then calls it.
Ref callMethod(PyObject* object, PyObject* name, Args positional = {},
               const Keywords& keywords = {});

// The host's print, looked up at the moment of use, given one object.
void print(PyObject* object);

// A new tuple of the given objects.
Ref tuple(Args items);

}  // namespace py
