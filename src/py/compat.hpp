// The few places where the C API differs between the supported hosts.
#pragma once

#include <Python.h>

#include <cstdint>

namespace py::compat {

// The identity of the interpreter the calling thread runs in, or -1 with an
// exception set. 3.8 has only the private lookup of the current interpreter.
inline int64_t currentInterpreterId() {
#if PY_VERSION_HEX >= 0x03090000
    return PyInterpreterState_GetID(PyInterpreterState_Get());
#else
    return PyInterpreterState_GetID(_PyInterpreterState_Get());
#endif
}

// Whether the calling thread may touch Python objects. The host ends a
// thread that wants the GIL back during its shutdown, and that thread
// unwinds through the module without the GIL. From 3.12 a thread has its
// own current thread state only while it holds the GIL, a cheap test. Before
// 3.12 the current thread state is the GIL holder's, so the costlier test of
// the thread's own state is made only once threads can be ended at all: when
// the runtime is finalising, the one condition those hosts end them on.
inline bool holdsGil() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    return !_Py_IsFinalizing() || PyGILState_Check();
#endif
}

// Whether the calling thread's recursion depth has reached the recursion
// limit where the host's own check may let the call through. Before 3.9,
// Py_EnterRecursiveCall raises RecursionError once and sets the thread's
// "overflowed" flag; while the flag is set it checks nothing up to the limit
// + 50, and there it aborts the process. A RecursionError swallowed by a gc
// callback or a finaliser leaves the flag set, and endless re-entry through
// the module would then run into the abort. So on those hosts the module
// refuses at the limit itself, whatever the flag says, and leaves the flag
// alone. From 3.9 on the check is the host's alone.
inline bool recursionLimitReached() noexcept {
#if PY_VERSION_HEX < 0x03090000
    return PyThreadState_Get()->recursion_depth >= Py_GetRecursionLimit();
#else
    return false;
#endif
}

// Whether a str of the exact type may be read with the canonical accessors
// (PyUnicode_GET_LENGTH, PyUnicode_READ_CHAR). Before 3.12 a text made by the
// legacy Py_UNICODE calls has no canonical form until the host is asked for
// one; such a text is left to the host's own methods, which make it.
inline bool isCanonicalText(PyObject* text) noexcept {
#if PY_VERSION_HEX < 0x030C0000
    return PyUnicode_IS_READY(text);
#else
    (void)text;
    return true;
#endif
}

// Calls the method `name` of args[0] with the other nargs - 1 arguments,
// without making a bound method object where the host can avoid it.
inline PyObject* vectorcallMethod(PyObject* name, PyObject* const* args, size_t nargs,
                                  PyObject* kwnames) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_VectorcallMethod(name, args, nargs, kwnames);
#else
    PyObject* method = PyObject_GetAttr(args[0], name);
    if (method == nullptr) {
        return nullptr;
    }
    PyObject* result = _PyObject_Vectorcall(method, args + 1, nargs - 1, kwnames);
    Py_DECREF(method);
    return result;
#endif
}

inline PyObject* vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_Vectorcall(callable, args, nargsf, kwnames);
#else
    return _PyObject_Vectorcall(callable, args, nargsf, kwnames);
#endif
}

// The pending exception, taken out of the thread state and put back unchanged.
class SavedException {
public:
    SavedException() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        exception_ = PyErr_GetRaisedException();
#else
        PyErr_Fetch(&type_, &value_, &traceback_);
#endif
    }
    SavedException(const SavedException&) = delete;
    SavedException& operator=(const SavedException&) = delete;
    // Restores the exception, dropping whatever was raised meanwhile; not on
    // a thread that the host ends without the GIL.
    ~SavedException() {
        if (!holdsGil()) {
            return;
        }
        PyErr_Clear();
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(exception_);
#else
        PyErr_Restore(type_, value_, traceback_);
#endif
    }

private:
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* exception_ = nullptr;
#else
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
};

}  // namespace py::compat
