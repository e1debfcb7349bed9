// Argument binding for the functions that take positional or keyword arguments.
#pragma once

#include <Python.h>

#include <array>

namespace module {

constexpr Py_ssize_t maxParameters = 6;

struct Signature {
    const char* name;                                  // as the messages give it
    std::array<const char*, maxParameters> parameters;  // names, in order
    Py_ssize_t count;                                  // how many there are
    Py_ssize_t required;                               // the leading ones without default
    // The default of the one optional (last) parameter, borrowed; NULL if none.
    PyObject* (*optionalDefault)() noexcept;
};

// The bound arguments, borrowed from the call.
using BoundArguments = std::array<PyObject*, maxParameters>;

// Binds a vectorcall's arguments to the signature; raises TypeError (and
// throws py::Error) with the host's texts for a call that does not fit.
BoundArguments bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
           PyObject* kwnames);

}  // namespace module
