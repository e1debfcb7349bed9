// The boundary between the interpreter and the function bodies: exceptions
// thrown inside become NULL with a traceback entry "glyphize.<name>".
#pragma once

#include <new>
#include <utility>

#include "module/binder.hpp"
#include "py/ref.hpp"
#include "py/traceback.hpp"

namespace module {

template <typename Body>
PyObject* guarded(const char* tracebackName, Body&& body) noexcept {
    try {
        return body().release();
    } catch (const py::Error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    py::addTraceback(tracebackName);
    return nullptr;
}

template <typename... Parameters, size_t... I>
py::Ref applyBound(py::Ref (*body)(Parameters...), const Bound& bound,
                   std::index_sequence<I...>) {
    return body(bound[I]...);
}

template <typename... Parameters>
py::Ref applyBound(py::Ref (*body)(Parameters...), const Bound& bound) {
    return applyBound(body, bound, std::index_sequence_for<Parameters...>{});
}

// A function taking positional or keyword arguments (METH_FASTCALL | METH_KEYWORDS).
template <const Signature& signature, const char* const& tracebackName, auto body>
PyObject* keywordEntry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    return guarded(tracebackName, [&] {
        const Bound bound = bind(signature, args, nargs, kwnames);
        return applyBound(body, bound);
    });
}

// A function of exactly one positional argument (METH_O).
template <const char* const& tracebackName, py::Ref (*body)(PyObject*)>
PyObject* singleEntry(PyObject*, PyObject* argument) noexcept {
    return guarded(tracebackName, [&] { return body(argument); });
}

// A function of no arguments (METH_NOARGS).
template <const char* const& tracebackName, py::Ref (*body)()>
PyObject* noArgumentEntry(PyObject*, PyObject*) noexcept {
    return guarded(tracebackName, [&] { return body(); });
}

}  // namespace module
