// The boundary between the interpreter and the function bodies: exceptions
// thrown inside become NULL with a traceback entry "glyphize.<name>".
//
// The entries are not noexcept: a thread that the host ends during its
// shutdown unwinds through them (see py::shielded).
#pragma once

#include <utility>

#include "module/binder.hpp"
#include "py/boundary.hpp"
#include "py/compat.hpp"
#include "py/ref.hpp"
#include "py/stack.hpp"
#include "py/traceback.hpp"

namespace module {

// Deep re-entry (a canvas whose append calls a function again) counts
// against the host's recursion limit, and stops while the C stack still has
// room, so that it raises RecursionError instead of overflowing. The host's
// text is raised where the module itself refuses.
template <typename Body>
PyObject* guarded(const char* tracebackName, Body&& body) {
    if (py::stackIsLow() || py::compat::recursionLimitReached()) {
        PyErr_SetString(PyExc_RecursionError,
                        "maximum recursion depth exceeded while calling a Python object");
        py::addTraceback(tracebackName);
        return nullptr;
    }
    if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
        py::addTraceback(tracebackName);
        return nullptr;
    }
    py::Ref result;
    const bool completed = py::shielded(PyExc_SystemError, "error return without exception set",
                                        [&] {
                                            result = body();
                                            if (!result) {
                                                throw py::Error{};
                                            }
                                        });
    Py_LeaveRecursiveCall();
    if (completed) {
        return result.release();
    }
    py::addTraceback(tracebackName);
    return nullptr;
}

template <typename... Parameters, size_t... I>
py::Ref applyBound(py::Ref (*body)(Parameters...), const BoundArguments& bound,
                   std::index_sequence<I...>) {
    return body(bound[I]...);
}

template <typename... Parameters>
py::Ref applyBound(py::Ref (*body)(Parameters...), const BoundArguments& bound) {
    return applyBound(body, bound, std::index_sequence_for<Parameters...>{});
}

// A function taking positional or keyword arguments (METH_FASTCALL | METH_KEYWORDS).
template <const Signature& signature, const char* const& tracebackName, auto body>
PyObject* keywordEntry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(tracebackName, [&] {
        const BoundArguments bound = bind(signature, args, nargs, kwnames);
        return applyBound(body, bound);
    });
}

// A function of exactly one positional argument (METH_O).
template <const char* const& tracebackName, py::Ref (*body)(PyObject*)>
PyObject* singleEntry(PyObject*, PyObject* argument) {
    return guarded(tracebackName, [&] { return body(argument); });
}

// A function of no arguments (METH_NOARGS).
template <const char* const& tracebackName, py::Ref (*body)()>
PyObject* noArgumentEntry(PyObject*, PyObject*) {
    return guarded(tracebackName, [&] { return body(); });
}

}  // namespace module
