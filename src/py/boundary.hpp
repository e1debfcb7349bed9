// The one boundary between the host and the module's C++ code: every entry
// the host calls (create, execute and the six functions) runs its body
// through `shielded`, so that no C++ exception reaches the host and every
// failure leaves a Python exception set.
#pragma once

#include <Python.h>

#include <new>

#include "py/compat.hpp"
#include "py/ref.hpp"

namespace py {

// Runs `body` and returns whether it completed. When it threw, a Python
// exception is set: the one already pending, MemoryError for bad_alloc,
// SystemError for any other C++ exception, else `fallbackType` with
// `fallbackText`.
//
// From 3.8 to 3.13 the host ends a daemon thread that wants the GIL back
// during shutdown with pthread_exit, which unwinds the thread's stack with a
// forced unwind. It must pass through untouched: that thread no longer holds
// the GIL, so nothing here may touch the host, and swallowing it aborts. It
// is told apart by that: every other exception is thrown under the GIL.
// (Catching abi::__forced_unwind by name would bind a reference to an object
// that does not exist.)
template <typename Body>
bool shielded(PyObject* fallbackType, const char* fallbackText, Body&& body) {
    try {
        body();
        return true;
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        if (!compat::holdsGil()) {
            throw;
        }
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    if (!PyErr_Occurred()) {
        PyErr_SetString(fallbackType, fallbackText);
    }
    return false;
}

}  // namespace py
