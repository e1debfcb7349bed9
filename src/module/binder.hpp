// Argument binding for the functions that take positional or keyword arguments.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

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

// The signature of a function with the listed parameters, of which the first
// `required` have no default: the count comes from the list, and whether the
// last parameter is optional from whether a default is given (a function)
// or not (nullptr). A mismatch does not compile.
template <Py_ssize_t required, typename... Parameters>
constexpr Signature signatureOf(const char* name, std::nullptr_t, Parameters... parameters) {
    constexpr auto count = static_cast<Py_ssize_t>(sizeof...(Parameters));
    static_assert(count <= maxParameters, "more parameters than a signature holds");
    static_assert(required == count, "without a default, every parameter is required");
    return Signature{name, {parameters...}, count, required, nullptr};
}

template <Py_ssize_t required, typename... Parameters>
constexpr Signature signatureOf(const char* name, PyObject* (*optionalDefault)() noexcept,
                                Parameters... parameters) {
    constexpr auto count = static_cast<Py_ssize_t>(sizeof...(Parameters));
    static_assert(count <= maxParameters, "more parameters than a signature holds");
    static_assert(required == count - 1, "a default is for the one optional, last parameter");
    return Signature{name, {parameters...}, count, required, optionalDefault};
}

// The bound arguments, borrowed from the call.
using BoundArguments = std::array<PyObject*, maxParameters>;

// Binds a vectorcall's arguments to the signature; raises TypeError (and
// throws py::Error) with the host's texts for a call that does not fit.
BoundArguments bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
           PyObject* kwnames);

}  // namespace module
